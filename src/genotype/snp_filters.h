// SNP and individual selections of a genotype data set. They narrow the keep
// lists and name maps (keep lists stay ascending) and never touch the
// tables. List and chromosome selections run before the .bed reader; the
// call-rate and MAF filters after it.
#pragma once

#include <string>
#include <vector>

#include "genotype/binfo.h"

namespace BFILE {

// --extract / --exclude SNP lists (first word of each line).
void extract_snp(bInfo* info, std::string path);
void exclude_snp(bInfo* info, std::string path);
// Keeps the included SNPs on chromosome `chr`; none ends the run.
void extract_snp(bInfo* info, int chr);

// Keys "FID:IID" of the first two words of each line, in file order.
void read_indi_list(std::string path, std::vector<std::string>& out);
void keep_indi(bInfo* info, std::string path);
void remove_indi(bInfo* info, std::string path);

// Remove the included SNPs whose call rate, or whose minor allele frequency,
// is below the threshold; an empty result ends the run.
void filter_snp_call(bInfo* info, double min_call_rate);
void filter_snp_maf(bInfo* info, double min_maf);

// Ends the run when an included SNP is not on an autosome.
void check_autosome(bInfo* info);

}  // namespace BFILE
