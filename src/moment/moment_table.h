// The .moment tables of the DAVARI runs: one line per tested probe (or
// SNP), tab-separated, with a header. Effects and standard errors in
// default stream formatting, p-values in scientific notation; a probe that
// was not tested (p above 1.5) has "NA" for all three.
#pragma once

#include <string>

#include "base/output_files.h"
#include "omics/data/result_records.h"

namespace EFILE {

constexpr char kMomentProbeHeader[] = "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\n";
constexpr char kMomentSnpHeader[] = "Chr\tSNP\tbp\tA1\tA2\tFreq\tb\tse\tp\n";

// Open, row and header failures of a .moment table.
inline constexpr OutputErrors kMomentErrors{"ERROR: open error %s\n", "ERROR: in writing file %s .\n",
                                            "ERROR: error in writing file %s .\n"};

// "\tb\tse\tp\n", or "\tNA\tNA\tNA\n" for a test that was not made.
std::string moment_stats(double b, double se, double p);

// The line of a probe's result row with the given statistics.
std::string moment_probe_line(const ASSOCRLT& row, double b, double se, double p);

// The line of a SNP: chromosome, ID, position, the two alleles, the
// frequency ("NA" for exactly -9), then the statistics.
std::string moment_snp_line(int chr, const std::string& id, int bp, const std::string& a1,
                            const std::string& a2, double freq, double b, double se, double p);

}  // namespace EFILE
