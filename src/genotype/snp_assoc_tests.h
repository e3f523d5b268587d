// Marginal association tests of the included SNPs with the first trait of a
// genotype data set, adjusted for its covariates: least squares for a
// quantitative trait, logistic regression for a 0/1 trait. Each SNP gives one
// result record; the records can be sorted by p-value and are released by
// free_assoclist.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "genotype/binfo.h"

namespace BFILE {

// One SNP's result. The three strings are new[]-allocated copies owned by the
// list that holds the record (copying a record copies the pointers);
// free_assoclist releases them.
struct ASSOCRLT {
  char* snp_id = nullptr;
  char* a1 = nullptr;
  char* a2 = nullptr;
  double freq = 0;   // frequency of the counted allele (snp_mu / 2)
  double beta = 0;   // linear: coefficient; logistic: odds ratio e^b
  double se = 0;     // of the coefficient (logistic: of b); -9 for a failed logistic fit
  double pval = 0;
  double nmiss = 0;  // individuals used in the SNP's test
  int32_t bp = 0;
  int32_t chr = 0;
};

// Three-way comparison for qsort that puts the largest p-value first: -1 when
// a's p is greater than b's, 1 when it is smaller, 0 when they are equal. A
// p-value that is not a number sorts after every number (and equal to
// another NaN), so the comparison is a consistent ordering.
int comp_assoc(const void* a, const void* b);

// Stable sort by descending p-value with comp_assoc's ordering (NaN last).
void sort_assoc_descending(std::vector<ASSOCRLT>& list);

// The first trait of each included individual (indi_keep order).
Eigen::VectorXd included_trait(const bInfo& info);

// Releases the three strings of every record and nulls the pointers; the
// records stay in the list.
void free_assoclist(std::vector<ASSOCRLT>& list);

// Least-squares test of every included SNP (snp_keep order) after the design
// of construct_X and the columns of extra_covariates (one row per included
// individual; zero columns for none). An individual without a genotype is
// left out of that SNP's test only. b, se and the Wald p-value of (b/se)^2 on
// one degree of freedom. `results` is emptied (its strings are not released)
// and filled with one record per SNP; with an out_name the table
// out_name + ".linear" is also written. A SNP whose genotype does not vary
// among the individuals who have one (or that nobody has) is not tested: b
// 0, se -9, p 2 in its record, "NA" in the table, and the scan goes on. A
// singular design for any other SNP ends the run.
void testLinear(std::vector<ASSOCRLT>& results, const char* out_name, bInfo* data,
                Eigen::MatrixXd& extra_covariates);

// Logistic regression of the trait (truncated to an integer, coded 0/1) on
// the same design and each SNP, on the OpenMP team. With an out_name writes
// out_name + ".logistic" and leaves `results` as it was; otherwise empties
// and fills `results` (beta the odds ratio). A failed fit, and a fit that
// separates the classes or does not converge (counted in a warning), gives
// odds ratio 1, se -9 and p 1 ("NA" in the table). A SNP whose genotype
// does not vary among the individuals who have one (or that nobody has) is
// not tested: odds ratio 1, se -9, p 2 in its record, "NA" in the table.
void testLogit(std::vector<ASSOCRLT>& results, const char* out_name, bInfo* data,
               Eigen::MatrixXd& extra_covariates);

}  // namespace BFILE
