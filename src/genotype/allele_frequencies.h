// Allele frequencies and call rates of the included SNPs, over the included
// individuals, with haploid weights on the sex chromosomes.
#pragma once

#include <vector>

#include "genotype/binfo.h"

namespace BFILE {

// Fills snp_mu (mean dosage of the counted allele, twice its frequency) and
// snp_call_rate for every included SNP; both get snp_count entries, rows
// that are not included hold 0. The flag is not used.
void calcu_mu(bInfo* info, bool unused = false);

// The two values of the j-th included SNP (row snp_keep[j]): snp_mu is the
// weighted mean dosage over the individuals with a genotype (0 when their
// weights sum to 0) and the call rate their share of the included
// individuals. `weights` has one entry per included individual.
void mu_func(bInfo* info, int j, std::vector<double>& weights);

}  // namespace BFILE
