// MeCS of the BESD sets of one probe: the combination used by --mecs when
// the cohorts may share individuals, so that their estimates are
// correlated.
//
// Input and output are the work buffers of the probe (besd_meta.h): K rows
// (the sets holding the probe, in list order) of S floats, betas and SEs
// indexed by combined SNP index; an SE of -9 marks an empty slot.
//
// First the K x K correlation R of the cohorts' estimates: for each pair,
// the Pearson correlation of the betas of the SNPs present in both and null
// in both (z^2 below the 1-df chi-square quantile C of the threshold), when
// there are at least minSnps of them; a pair with fewer gets the mean of the
// estimated pairs, and without any estimated pair the probe cannot be
// combined. Then every SNP is combined over the cohorts present (SE below
// 1e10) by generalised least squares with V_ab = R_ab se_a se_b
// (meta_kernels.h): one cohort passes through; W = 1'V^-1 1 not positive
// leaves the SNP missing.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

namespace QPX {

// R of the probe in the buffers (K x K, resized), from the SNPs `snps`
// (ascending combined indices; the other slots are empty). False when no
// pair could be estimated. A pair without any common null SNP under a
// minSnps of 0 or less ends the run: its correlation does not exist.
bool pcc(Eigen::MatrixXd& R, const float* beta, const float* se, uint64_t snpCount,
         int cohortCount, double pThreshold, int minSnps, const std::vector<uint32_t>& snps);
// The same over every SNP.
bool pcc(Eigen::MatrixXd& R, const float* beta, const float* se, uint64_t snpCount,
         int cohortCount, double pThreshold, int minSnps);

// Estimates R and combines the SNPs `snps`: each SNP's slots of rows 0 to
// K-1 are read and emptied, and row 0 receives its result (or stays
// empty). `nonInvertible` and `negative` (emptied first) receive the SNPs
// whose V had an eigenvalue zeroed in the inversion (they are still
// combined when W > 0) and those whose W was not positive (left missing).
// False, with both buffers unchanged, when R could not be estimated.
bool mecs_per_prob(float* beta, float* se, uint64_t snpCount, int cohortCount,
                   double pThreshold, std::vector<int>& nonInvertible, std::vector<int>& negative,
                   int minSnps, const std::vector<uint32_t>& snps);
// The same over every SNP.
bool mecs_per_prob(float* beta, float* se, uint64_t snpCount, int cohortCount,
                   double pThreshold, std::vector<int>& nonInvertible, std::vector<int>& negative,
                   int minSnps);

}  // namespace QPX
