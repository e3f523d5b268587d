// The union of the GWAS (or EWAS) summaries of several cohorts: every SNP
// (probe) of any cohort once, with each cohort's effect and standard error
// side by side. Cohort k is the k-th file of the list, from 0.
//
// GWAS files are matched by SNP name with an allele check: alleles in the
// record's order are taken as they stand, swapped alleles turn the sign of
// the effect, and any other pair drops the SNP from the whole union (its
// rows in later cohorts are skipped). EWAS files are matched by probe name
// only. Records keep the order of first appearance.
#pragma once

#include <string>
#include <vector>

#include "summary/eqtl_info.h"  // besd_present: a standard error that counts

namespace QPX {

struct gwasinfo {
  std::string snp_id;  // SNP (probe) name
  std::string a1;      // GWAS: allele 1 of the first cohort holding the SNP; EWAS: gene
  std::string a2;      // GWAS: allele 2; EWAS: orientation
  // Per cohort, aligned to a1: the effect (0 where the cohort lacks the row)
  // and the standard error (-9 there or when missing). After an analysis
  // entry 0 holds the combined effect and standard error.
  std::vector<float> cohort_beta;
  std::vector<float> cohort_se;
  float freq = -9;     // GWAS: frequency of a1 in the first cohort; EWAS: chromosome code
  float total_n = -9;  // summed sample size of the cohorts that count, -9 when none gave one
  int bp = -9;         // EWAS: probe position from the first cohort; GWAS: -9
};

// Builds the GWAS union of `files` into `records` (emptied first), with the
// rows of each file narrowed to the SNPs of `snp_list` when it is given.
// `failed` receives the names of the SNPs that failed the allele check, in
// record order; their records are not in `records`.
void combine_gwas(std::vector<gwasinfo>& records, const std::vector<std::string>& files,
                  const char* snp_list, std::vector<std::string>& failed);

// The same for EWAS files, matched by probe name, with an optional probe list.
void combine_ewas(std::vector<gwasinfo>& records, const std::vector<std::string>& files,
                  const char* probe_list);

}  // namespace QPX
