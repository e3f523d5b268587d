// Mixed-model association statistics of SNPs under a fitted covariance: with
// Vi the inverse of the phenotypic covariance V over the n included
// individuals, each SNP's centred dosage x is tested as one extra fixed
// effect by generalised least squares with V held fixed,
//
//   beta = x'Vi y / x'Vi x,   se = sqrt(1 / x'Vi x),   p = P(chi2_1 > (beta/se)^2),
//
// or, in the covariate forms, as the last column of the full fit of y on
// [C, x] (C the design of the REML fit): beta and se^2 from (X'Vi X)^-1 X'Vi y.
//
// The data-set forms form Vi X for many SNPs in one matrix product. The plain
// data-set form runs the probe statistics' single-precision engine on the
// SNPs' centred dosages; the covariate data-set form walks the included SNPs
// in blocks of 10000 (the centred dosages of one block at a time) and
// assembles and inverts X'Vi X per SNP, in double precision, as do the
// one-SNP forms.
//
// A SNP is tested only when the variance term s (1 / x'Vi x, or the last
// diagonal entry of (X'Vi X)^-1) is above 1e-30; otherwise se holds s
// unrooted and p is left as it was (2 in the data-set forms, which preset
// beta, se, p to m entries with se 0 and p 2). A SNP that is monomorphic
// among the individuals with a genotype (one-SNP forms: an x whose entries
// are all equal), or whose s or beta is not a finite number, is left
// untested with beta = se = 0 and p as it was.
//
// Sizes that do not match end the run: y against the individuals (or x),
// the rows and columns of Vi, and the rows of C. A singular X'Vi X of a
// polymorphic SNP in the covariate forms ends the run too.
#pragma once

#include <Eigen/Dense>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"

namespace BFILE {

// Every included SNP (snp_keep order) over the included individuals
// (indi_keep order, the order of y and Vi); y already has the fixed effects
// removed. Prints "\nRunning association tests for <m> SNPs ...\n" to
// standard output.
void mlm_cal_stat(Eigen::VectorXd& y, bInfo* info, Eigen::MatrixXd& Vi, Eigen::VectorXd& beta,
                  Eigen::VectorXd& se, Eigen::VectorXd& p);

// One SNP's vector x, used as passed.
void mlm_cal_stat(Eigen::VectorXd& y, Eigen::VectorXd& x, Eigen::MatrixXd& Vi, double& beta,
                  double& se, double& p);

// The same with the covariates C (n x k) kept in every SNP's model and y
// unadjusted.
void mlm_cal_stat_covar(Eigen::VectorXd& y, bInfo* info, Eigen::MatrixXd& Vi, Eigen::MatrixXd& C,
                        Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p);
void mlm_cal_stat_covar(Eigen::VectorXd& y, Eigen::VectorXd& x, Eigen::MatrixXd& Vi,
                        Eigen::MatrixXd& C, double& beta, double& se, double& p);

// Copies into the omics data set the included individuals and the REML
// settings and results of the genotype data set (reml_settings but its
// allow_no_converge, v_inverse_method, ai_singular, reml_p,
// reml_components, var_names, var_estimates, hsq_names, within_family,
// sparse_a, pheno_var1, fixed_rg, fixed_effects,
// fixed_effect_vars); the destination's model is univariate.
void cast(EFILE::eInfo* dst, bInfo* src);

}  // namespace BFILE
