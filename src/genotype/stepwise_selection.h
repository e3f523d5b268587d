// Stepwise selection of SNPs that jointly explain the trait of a genotype
// data set (the least-squares engine and its rules, including the handling
// of tests that fail: stats/stepwise_regression.h). The trait is used as
// stored (the caller has already regressed the covariates out of it); the
// candidates are the centred genotypes. The R-squared the backward step
// compares with the bound is the multiple R-squared.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "genotype/binfo.h"
#include "genotype/snp_assoc_tests.h"

namespace BFILE {

// `candidates` are positions into `results` (the marginal scan's records,
// whose snp_id and pval are read), in ascending order of p-value; it must
// not be empty, and `removed` must be empty. On return `selected` and
// `removed` hold the positions of the selected and dropped candidates, in
// `candidates` order; with replace_candidates `candidates` becomes
// `selected`. When the seed fails its entry test nothing is changed.
// rsq_bound stops the selection once the model explains more of the trait.
void stepwise_slct(bInfo* data, std::vector<int32_t>& candidates, std::vector<int32_t>& selected,
                   std::vector<int32_t>& removed, std::vector<ASSOCRLT>& results, double p_thresh,
                   double fdr_thresh, bool replace_candidates, bool forward_only, double rsq_bound);

// One forward step over candidate indices (columns of `geno`, the centred
// genotypes of all candidates). True when the best pool candidate entered
// `chosen`; false when none passed (the whole pool then moves to `removed`),
// when the current model's adjusted R-squared is above rsq_bound (lists
// untouched), or when the current model is singular (its last chosen index
// moves to `removed`).
bool forward_slct(bInfo* data, std::vector<int32_t>& chosen, std::vector<int32_t>& pool,
                  Eigen::MatrixXd& geno, double p_thresh, double fdr_thresh,
                  std::vector<int32_t>& removed, double rsq_bound);

// Drops the least significant chosen index while it fails the threshold and
// at least two are chosen; writes the multiple R-squared of the last fitted
// model to rsq_out (untouched with fewer than two chosen).
void backward_elimn(bInfo* data, std::vector<int32_t>& chosen, Eigen::MatrixXd& geno,
                    double p_thresh, double fdr_thresh, std::vector<int32_t>& removed,
                    double& rsq_out);

}  // namespace BFILE
