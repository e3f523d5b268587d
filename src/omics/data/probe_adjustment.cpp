#include "omics/data/probe_adjustment.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/threads.h"
#include "omics/data/covariates.h"
#include "omics/data/probe_stream.h"
#include "omics/data/standardisation.h"
#include "stats/eigen_inverse.h"

namespace EFILE {

namespace {

constexpr const char* kRowMismatch = "Error: The row number of C and the length of y do not match.\n";
constexpr const char* kMulticollinearity = "ERROR: Maybe there is multicollinearity in the covariates.\n";

enum class FitStatus : char { ok, no_values, singular };

// Inverse of C'C; false when it is singular.
bool cross_product_inverse(const Eigen::MatrixXd& C, Eigen::MatrixXd& inverse) {
  inverse = C.transpose() * C;
  bool singular = false;
  inverse_V(inverse, singular);
  return !singular;
}

// Writes the values of included probe j (probe_keep order) from y.
void scatter_probe(eInfo* info, int64_t j, const Eigen::VectorXd& y) {
  double* row = info->values.data() + static_cast<uint64_t>(info->probe_keep[j]) * info->indi_count;
  for (Eigen::Index i = 0; i < y.size(); ++i) row[info->indi_keep[i]] = y[i];
}

// Regresses X out of a probe's values y (kept individuals), in place: on the
// shared design when the probe is complete, else on the rows where it has
// values.
FitStatus adjust_values(Eigen::VectorXd& y, const Eigen::MatrixXd& X, bool complete,
                        const Eigen::MatrixXd& full_inverse, bool full_ok) {
  const Eigen::Index n = X.rows();
  if (complete) {
    if (!full_ok) return FitStatus::singular;
    const Eigen::VectorXd b = full_inverse * (X.transpose() * y);
    y -= X * b;
    return FitStatus::ok;
  }
  std::vector<Eigen::Index> rows;
  for (Eigen::Index i = 0; i < n; ++i)
    if (is_present(y[i])) rows.push_back(i);
  if (rows.empty()) return FitStatus::no_values;
  const Eigen::Index k = static_cast<Eigen::Index>(rows.size());
  Eigen::MatrixXd C(k, X.cols());
  Eigen::VectorXd y_obs(k);
  for (Eigen::Index r = 0; r < k; ++r) {
    C.row(r) = X.row(rows[r]);
    y_obs[r] = y[rows[r]];
  }
  Eigen::MatrixXd inverse;
  if (!cross_product_inverse(C, inverse)) return FitStatus::singular;
  const Eigen::VectorXd b = inverse * (C.transpose() * y_obs);
  y_obs -= C * b;
  for (Eigen::Index r = 0; r < k; ++r) y[rows[r]] = y_obs[r];
  return FitStatus::ok;
}

// Regresses X out of included probe j (probe_keep order) of the loaded
// values.
FitStatus adjust_probe(eInfo* info, int64_t j, const Eigen::MatrixXd& X, bool complete,
                       const Eigen::MatrixXd& full_inverse, bool full_ok) {
  Eigen::VectorXd y(X.rows());
  gather_probe(info, info->probe_keep[j], y.data());
  const FitStatus status = adjust_values(y, X, complete, full_inverse, full_ok);
  if (status == FitStatus::ok) scatter_probe(info, j, y);
  return status;
}

// The run's end for a probe whose adjustment failed.
void refuse_failed_adjustment(FitStatus s) {
  if (s == FitStatus::no_values) fatal("%s", kRowMismatch);
  if (s == FitStatus::singular) fatal("%s", kMulticollinearity);
}

// Values left in the file: the included probes are adjusted as the stream
// reads them, with the shared inverse computed here (as below, on one
// thread). A probe whose fit fails ends the run where it is read.
void adjust_streamed_probes(eInfo* info, const Eigen::MatrixXd& X) {
  auto full_inverse = std::make_shared<Eigen::MatrixXd>();
  bool full_ok = false;
  {
    SerialAlgebra serial;
    full_ok = cross_product_inverse(X, *full_inverse);
  }
  auto adjusted = std::make_shared<std::vector<char>>(info->probe_count, 0);
  for (int32_t row : info->probe_keep) (*adjusted)[row] = 1;
  info->stream->add_step([X, full_inverse, full_ok, adjusted](int32_t row, double* v, int64_t n) {
    if (!(*adjusted)[row]) return;
    Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(v, n);
    bool complete = n > 0;
    for (int64_t i = 0; i < n && complete; ++i) complete = is_present(y[i]);
    refuse_failed_adjustment(adjust_values(y, X, complete, *full_inverse, full_ok));
    Eigen::Map<Eigen::VectorXd>(v, n) = y;
  });
}

}  // namespace

void adjprobe(eInfo* info) {
  Eigen::MatrixXd X;
  construct_X(info, X);
  if (loud) logprintf("\nAdjusting probes...\n");
  const int64_t n = X.rows();
  const int64_t m = static_cast<int64_t>(info->probe_keep.size());
  if (info->stream) {
    adjust_streamed_probes(info, X);
    if (loud) logprintf("%ld probes have been adjusted.\n", static_cast<long>(m));
    return;
  }

  // Probes measured in every included individual share one design; its
  // inverse is computed once, and only when such a probe exists.
  std::vector<char> complete(static_cast<std::size_t>(m), 0);
#pragma omp parallel for schedule(static)
  for (int64_t j = 0; j < m; ++j) {
    const double* row = info->values.data() + static_cast<uint64_t>(info->probe_keep[j]) * info->indi_count;
    bool all = n > 0;
    for (int64_t i = 0; i < n && all; ++i) all = is_present(row[info->indi_keep[i]]);
    complete[j] = all;
  }
  Eigen::MatrixXd full_inverse;
  bool full_ok = false;
  if (std::find(complete.begin(), complete.end(), 1) != complete.end()) {
    // On one thread, as every probe's own fit in the loop below: the shared
    // inverse then has the same bits at any thread count.
    SerialAlgebra serial;
    full_ok = cross_product_inverse(X, full_inverse);
  }

  std::vector<FitStatus> status(static_cast<std::size_t>(m), FitStatus::ok);
  // A kernel that fails inside the loop (the dump of a singular C'C that
  // cannot be written, say) throws: the first message ends the run after it.
  ParallelErrors errors;
  {
    SingleThreadedAlgebra single;
#pragma omp parallel for schedule(static)
    for (int64_t j = 0; j < m; ++j) {
      if (errors.failed()) continue;
      try {
        status[j] = adjust_probe(info, j, X, complete[j] != 0, full_inverse, full_ok);
      } catch (const std::exception& e) {
        errors.record(e.what());
      }
    }
  }
  errors.terminate_if_failed();
  for (FitStatus s : status) refuse_failed_adjustment(s);
  if (loud) logprintf("%ld probes have been adjusted.\n", static_cast<long>(m));
}

namespace {

// Both fast forms: fill missing values with the probe mean, then replace
// every value by its residual y - X H y, H = (X'X)^-1 X'.
void project_out(eInfo* info, const Eigen::MatrixXd& X, const Eigen::MatrixXd& XtX_inverse,
                 bool show_progress) {
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());
  const int64_t m = static_cast<int64_t>(info->probe_keep.size());
  const Eigen::MatrixXd H = XtX_inverse * X.transpose();
  constexpr int64_t kBlock = 1024;
  Eigen::MatrixXd Y;
  for (int64_t j0 = 0; j0 < m; j0 += kBlock) {
    const int64_t b = std::min(kBlock, m - j0);
    Y.resize(n, b);
    for (int64_t jj = 0; jj < b; ++jj) {
      const int64_t j = j0 + jj;
      if (show_progress) {
        progress_printf("%3.0f%%\r", 100.0 * static_cast<double>(j) / static_cast<double>(m));
      }
      double* y = Y.data() + jj * n;
      gather_probe(info, info->probe_keep[j], y);
      int64_t missing = 0;
      double sum = 0;
      for (int64_t i = 0; i < n; ++i) {
        if (is_present(y[i]))
          sum += y[i];
        else
          ++missing;
      }
      const double share = n > 0 ? static_cast<double>(missing) / static_cast<double>(n) : 0;
      if (share > 0.2) {
        screen_printf("WARNING: %f %% of the values in probe %s are missing.\n", share * 100,
                    info->probe_id[info->probe_keep[j]].c_str());
        std::fflush(stdout);
      }
      if (missing > 0) {
        const double fill = missing < n ? sum / static_cast<double>(n - missing) : 0.0;
        for (int64_t i = 0; i < n; ++i)
          if (!is_present(y[i])) y[i] = fill;
      }
      if (X.rows() != n || n == 0) fatal("Error: The row number of C and the length of y not match.\n");
    }
    Y -= X * (H * Y);
    for (int64_t jj = 0; jj < b; ++jj) scatter_probe(info, j0 + jj, Y.col(jj));
  }
}

}  // namespace

void fast_adjprobe(eInfo* info, const Eigen::MatrixXd& X, const Eigen::MatrixXd& XtX_inverse) {
  project_out(info, X, XtX_inverse, false);
}

void fast_adjprobe(eInfo* info) {
  Eigen::MatrixXd X;
  construct_X(info, X);
  Eigen::MatrixXd inverse;
  if (!cross_product_inverse(X, inverse)) fatal("%s", kMulticollinearity);
  project_out(info, X, inverse, true);
}

}  // namespace EFILE
