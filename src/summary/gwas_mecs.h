// MeCS of the union of GWAS or EWAS summaries: the cohorts' effects of each
// SNP combined by generalised least squares under a cohort-by-cohort
// correlation R of their sampling errors (shared individuals, say).
//
// R is read from a file (--cor-mat) or estimated from the summaries: by
// the Pearson correlation of the effects (or z scores) of the SNPs that are
// null (z^2 below the chi-square quantile of --pmecs) in both cohorts of a
// pair, or by the moment estimate (--mecs-mth 1). It is written to
// <out>.cor.mat. Then, for every SNP, over the I cohorts whose standard
// error is usable: I = 1 keeps that cohort's estimate; I >= 2 forms
// S_ab = R_ab se_a se_b, inverts it, and sets beta = (1'S^-1 b)/(1'S^-1 1),
// se = 1/sqrt(1'S^-1 1). A SNP whose S is not invertible, or whose
// 1'S^-1 1 is not positive, is reported, listed and left missing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/output_files.h"
#include "summary/summary_union.h"

namespace QPX {

// Side files of a summary-text analysis (<out>.cor.mat, <out>.betas),
// written but not committed, so that the driver renames them into place
// together with its result table; `messages` announce them once it has.
struct SideOutputs {
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<std::string> messages;
};

// The MeCS pass over `records` of `cohorts` cohorts: R from `cor_mat` when
// given, else by `method` (1 the moment estimate, any other the Pearson
// method with threshold `pmecs` and z scores under `pcc_z`). Entry 0 of
// each record receives the result; every other cohort_se entry becomes -9.
// `non_invertible` and `negative` receive the indices of the SNPs left
// missing, in record order. R goes to <out>.cor.mat: into `side` when it is
// given, else committed at once.
void mecs_gwas_fun(std::vector<gwasinfo>& records, long cohorts, double pmecs,
                   std::vector<int>& non_invertible, std::vector<int>& negative, int method,
                   const char* cor_mat, bool pcc_z, SideOutputs* side = nullptr);

// Reads a cohorts-by-cohorts correlation matrix: line i holds row i, one
// number per cohort. Too many or too few lines, a line of another length, a
// field that is not a finite number, and a matrix that is not a correlation
// matrix (not symmetric, a diagonal entry other than 1, an entry outside
// [-1, 1]) end the run.
void read_cor_mat(Eigen::MatrixXd& R, const char* path, long cohorts);

// The Pearson method: R(i, j) the correlation of the effects (z scores
// with `pcc_z`) of the SNPs usable and null in both cohorts; a pair without
// any such SNP gets the mean of the other pairs; no pair with one ends the
// run. R must be cohorts x cohorts; its diagonal is set to 1.
void pcc(Eigen::MatrixXd& R, const std::vector<gwasinfo>& records, long cohorts, double pmecs,
         bool pcc_z);

// The moment estimate over the SNPs usable in both cohorts of a pair:
// R(i, j) = (m_i + m_j - cov(d, b_i) + cov(d, b_j)) / (2 sqrt(m_i m_j)),
// m the mean squared standard error and d = b_i - b_j. A pair without a
// common SNP gets a value that is not a number. The threshold is not used.
void est_cor(Eigen::MatrixXd& R, const std::vector<gwasinfo>& records, long cohorts,
             double threshold);
// The same on flat arrays of n SNPs for each of m cohorts (entry k n + r is
// SNP r of cohort k), counting a SNP for a pair only when both its standard
// errors are usable and both z^2 are below the chi-square quantile of
// `threshold`.
void est_cor(Eigen::MatrixXd& R, const float* beta, const float* se, long n, long m,
             double threshold);

}  // namespace QPX
