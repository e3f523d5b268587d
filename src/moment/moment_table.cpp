/*
 * Builds the text of .moment rows. Both line builders end with moment_stats, which supplies the
 * leading tab and the closing newline, so callers add neither.
 */
#include "moment/moment_table.h"

#include "base/chromosome_codes.h"
#include "base/text_utils.h"
#include "omics/analyses/assoc_results.h"

namespace EFILE {

std::string moment_stats(double b, double se, double p) {
  // The negated comparison also catches a NaN p, which a plain p > UNTESTED_P_LIMIT would let
  // through as a number.
  if (!(p <= UNTESTED_P_LIMIT)) return "\tNA\tNA\tNA\n";
  return '\t' + atos(b) + '\t' + atos(se) + '\t' + dtos(p) + '\n';
}

std::string moment_probe_line(const ASSOCRLT& row, double b, double se, double p) {
  return chromosome_text(row.chr) + '\t' + row.probe_id + '\t' + atosm(row.bp) + '\t' + row.gene + '\t' +
         std::string(1, row.strand) + moment_stats(b, se, p);
}

std::string moment_snp_line(int chr, const std::string& id, int bp, const std::string& a1,
                            const std::string& a2, double freq, double b, double se, double p) {
  return chromosome_text(chr) + '\t' + id + '\t' + atosm(bp) + '\t' + a1 + '\t' + a2 + '\t' + atosm(freq) +
         moment_stats(b, se, p);
}

}  // namespace EFILE
