// --meta and --mecs over GWAS (--gwas-flist) or EWAS (--ewas-flist)
// summary files, one per cohort: the union of the cohorts' rows
// (summary_union.h), one estimate per SNP or probe by inverse-variance
// weighting (this file) or by MeCS (gwas_mecs.h), and one text table
// written to the --out path itself, with <out>.failed.snp.list for GWAS.
//
// Result table, tab-separated:
//   GWAS: SNP A1 A2 freq b se p n
//   EWAS: Chr Probe BP Gene Orien b se p n
// b and se are the combined estimate, p the 1-df chi-square p-value of
// (b/se)^2 (%e), n the summed sample size of the cohorts that count;
// "NA" marks a missing value (b, se and p of a SNP without any usable
// standard error).
#pragma once

#include <string>
#include <vector>

#include "summary/gwas_mecs.h"
#include "summary/summary_union.h"

namespace QPX {

// The inverse-variance pass over `records` of `cohorts` cohorts: entry 0
// of each record with a usable standard error in at least one cohort
// receives the combined effect and standard error. `at_least_two` and
// `every` (emptied first) receive, in record order, the indices of the
// records usable in two or more cohorts and in every cohort. With `loud`
// the cohorts' effects and the combined one go to <out>.betas, the lines
// chosen by the two switches: into `side` when it is given, else committed
// at once.
void meta_gwas_fun(std::vector<gwasinfo>& records, long cohorts, std::vector<int>& at_least_two,
                   std::vector<int>& every, bool pairwise_common, bool all_common,
                   SideOutputs* side = nullptr);

// One line of the result table (with its line end) from entry 0 of `r`.
std::string meta_gwas_line(const gwasinfo& r, bool ewas);

}  // namespace QPX
