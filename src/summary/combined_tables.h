// The probe and SNP tables that cover several BESD sets (one per cohort),
// for their meta-analysis: the union of each set's selected probes and
// SNPs, with, for every entry, its row in each set's table.
//
// A probe must have one position in every set that holds it. A SNP must
// have one chromosome and position everywhere; its alleles are those of the
// first set that holds it, a set giving them in the reverse order is
// marked as flipped (its effects are negated when combined), and a SNP with
// any other allele pair in some set is dropped from every set and listed
// as failed. Records come in order of first appearance (sets in list order,
// entries in each set's table order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/analysis_args.h"

namespace QPX {

struct qpx_probeinfo {
  std::vector<int32_t> file_rows;  // row in each set's .epi, -9 when absent or not selected
  std::string probe_id;
  std::string gene;  // from the first set holding the probe, as the rest below
  int32_t chr = -9;
  int32_t gd = 0;
  int32_t bp = -9;
  char orientation = '*';
};

struct qpx_snpinfo {
  std::vector<int32_t> file_rows;  // row in each set's .esi, -9 when absent or not selected
  std::vector<uint8_t> flipped;    // 1 when the set gives the alleles as (a2, a1)
  std::string snp_id;
  std::string a1;  // alleles of the first set holding the SNP
  std::string a2;
  int32_t chr = -9;
  int32_t gd = 0;
  int32_t bp = -9;
  float freq = -9;  // frequency of a1 in that set, -9 missing
};

// The union of the probes of the sets `names` (prefixes) selected by the
// probe options of `q`; `probe_counts` receives each set's .epi row count.
// A probe at two positions ends the run.
void combine_epi(std::vector<qpx_probeinfo>& probes, const std::vector<std::string>& names,
                 std::vector<uint64_t>& probe_counts, const SummaryQuery& q);

// The union of the SNPs selected by the SNP options of `q` (without the cis
// window) with the allele check; `snp_counts` receives each set's .esi row
// count and `failed` the SNPs that failed the check, in record order. A SNP
// on two chromosomes or at two positions ends the run.
void combine_esi(std::vector<qpx_snpinfo>& snps, const std::vector<std::string>& names,
                 std::vector<uint64_t>& snp_counts, const SummaryQuery& q,
                 std::vector<std::string>& failed);

}  // namespace QPX
