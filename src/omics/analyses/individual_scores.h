// Individual scores: the weighted average of each individual's probe values,
// with per-probe weights (effect sizes, say) read from a score file.
#pragma once

#include <string>
#include <vector>

#include "omics/data/einfo.h"

namespace EFILE {

// Reads the score file: blank- or tab-separated columns, an optional header
// line, one probe per line; `probe_col` and `score_col` are 1-based. A score
// of "NA" (any case) is a missing weight; any other score is read by its
// leading numeric part. `weights` receives one weight per probe-table row
// (0 where none is given), and only the included probes that the file names
// with a weight stay included; when that leaves fewer probes than the table
// holds, `weights` is reduced to the included probes in table order. A probe
// listed more than once is matched once and takes the weight of its last
// line. Reports the counts read, missing, matched and unmatched, naming the
// data type by info->file_type.
void read_eff(const char* path, int probe_col, int score_col, bool has_header, eInfo* info,
              std::vector<double>& weights);

// Scores of the included individuals (indi_keep order). `weights[r]` is the
// weight of probe-table row r. Without `impute_mean` an individual's score
// is sum(w_k x_k) / CNT over the included probes whose value is present, CNT
// their number; with it a missing value is replaced by the probe's mean over
// the included individuals and every included probe that has a present value
// at all counts (a probe without any is left out). `counts[i]` is CNT; a
// score with CNT 0 is undefined (scores[i] is then 0).
void calculateProfile(eInfo* info, const std::vector<double>& weights, std::vector<double>& scores,
                      std::vector<int>& counts, bool impute_mean);

}  // namespace EFILE
