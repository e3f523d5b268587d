// The steps that the summary-data analyses share before they touch the
// values of a BESD set: the check of --chr against --probe-chr/--snp-chr,
// and the tables read and narrowed by the selection options.
#pragma once

#include <string>

#include "base/analysis_args.h"
#include "summary/eqtl_info.h"

namespace QPX {

// With --chr and --probe-chr or --snp-chr given, warns and returns the
// query with --chr disabled (-9); otherwise returns it unchanged.
SummaryQuery without_conflicting_chr(SummaryQuery q);

// Reads <prefix>.epi and applies the probe options, then <prefix>.esi and
// the SNP options (with the cis window around --probe); ends the run with
// "Error: no probe included." or "Error: no SNP included." when a table is
// left empty.
void load_selected_tables(eqtlInfo* info, const SummaryQuery& q);

// <prefix><suffix> of the input set.
inline std::string input_file(const SummaryQuery& q, const char* suffix) {
  return std::string(q.beqtl_summary) + suffix;
}

}  // namespace QPX
