// Two views of the probes of an omics data set side by side: the
// correlation of one probe with every included probe, and the values of a
// list of named probes as one matrix. Both only read the data set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// r[j] = sum_i v_i u_ji / (n - 1) over the n included individuals, for every
// included probe j (probe_keep order; on a data set as loaded, table row j),
// v the values of table row `row` and u those of probe j, each cell above
// 1e9 taken as 0. On standardised probes (mean 0, variance 1 over the
// present values) this is Pearson's r with a missing value standing for the
// probe's mean. Rows are shared out over the OpenMP team.
void cal_cor(const eInfo& info, int32_t row, std::vector<double>& r);

// X (n x L, n included individuals in indi_keep order) holds in column l
// the values of the probe named ids[l]; a cell of 1e9 or more is replaced by
// the mean of the probe's present cells (0 when it has none). A probe with
// more than 10% of its cells missing draws "WARNING: %f %% of the values in
// probe %s are missing.\n" on standard output. A name that is not an
// included probe ends the run with "ERROR: probe %s can't be found.\n".
void MakeX(const eInfo& info, const std::vector<std::string>& ids, Eigen::MatrixXd& X);

}  // namespace EFILE
