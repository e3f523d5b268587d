/*
 * Reads probe values straight from the data set's table, where the cells of a probe lie together,
 * indi_count to a row. Both functions pick cells through indi_keep, so excluded individuals do not
 * enter the results. They treat gaps differently: cal_cor lets a missing cell add nothing to the
 * sum, while MakeX fills it with the probe's mean.
 */
#include "moment/probe_correlation.h"

#include <cstdio>

#include "base/log.h"
#include "base/progress.h"

namespace EFILE {

namespace {

// Cells above this are missing for the correlations (a cell of exactly 1e9
// counts as a value there, unlike in MakeX).
constexpr double kCorrelationMissing = 1e9;

}  // namespace

void cal_cor(const eInfo& info, int32_t row, std::vector<double>& r) {
  const std::size_t n = info.indi_keep.size();
  const std::size_t m = info.probe_keep.size();
  r.assign(m, 0.0);
  std::vector<double> v(n);
  const double* own = info.values.data() + static_cast<std::size_t>(row) * info.indi_count;
  for (std::size_t i = 0; i < n; ++i) {
    const double value = own[info.indi_keep[i]];
    v[i] = value > kCorrelationMissing ? 0.0 : value;
  }
  // The divisor stays n - 1 even when cells are missing, for example a scale of 1/4 for five
  // individuals. With a single individual the scale of 0 avoids a division by zero.
  const double scale = n > 1 ? 1.0 / static_cast<double>(n - 1) : 0.0;
#pragma omp parallel for schedule(static)
  // Each pass writes only its own r[j] and otherwise reads shared data, so the threads need no
  // locking.
  for (int64_t j = 0; j < static_cast<int64_t>(m); ++j) {
    const double* u = info.values.data() + static_cast<std::size_t>(info.probe_keep[j]) * info.indi_count;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double value = u[info.indi_keep[i]];
      if (!(value > kCorrelationMissing)) sum += v[i] * value;
    }
    r[j] = sum * scale;
  }
}

void MakeX(const eInfo& info, const std::vector<std::string>& ids, Eigen::MatrixXd& X) {
  const Eigen::Index n = static_cast<Eigen::Index>(info.indi_keep.size());
  X.resize(n, static_cast<Eigen::Index>(ids.size()));
  std::vector<Eigen::Index> missing;
  for (std::size_t l = 0; l < ids.size(); ++l) {
    const auto found = info.probe_index.find(ids[l]);
    if (found == info.probe_index.end()) fatal("ERROR: probe %s can't be found.\n", ids[l].c_str());
    const int32_t row = found->second;
    const double* cells = info.values.data() + static_cast<std::size_t>(row) * info.indi_count;
    const Eigen::Index col = static_cast<Eigen::Index>(l);
    double sum = 0.0;
    missing.clear();
    for (Eigen::Index i = 0; i < n; ++i) {
      const double value = cells[info.indi_keep[i]];
      if (is_present(value)) {
        X(i, col) = value;
        sum += value;
      } else {
        missing.push_back(i);
      }
    }
    if (missing.empty()) continue;
    const double share = static_cast<double>(missing.size()) / static_cast<double>(n);
    // One missing cell in 10 gives exactly 0.1 and draws no warning; 2 in 10 do.
    if (share > 0.1) {
      screen_printf("WARNING: %f %% of the values in probe %s are missing.\n", share * 100,
                  info.probe_id[row].c_str());
      std::fflush(stdout);
    }
    const std::size_t present = static_cast<std::size_t>(n) - missing.size();
    // Cells 1, missing, 3 give a sum of 4 over 2 present, so the gap becomes 2 and the column's
    // mean is unchanged.
    const double fill = present > 0 ? sum / static_cast<double>(present) : 0.0;
    for (Eigen::Index i : missing) X(i, col) = fill;
  }
}

}  // namespace EFILE
