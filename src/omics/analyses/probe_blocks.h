// What the probe scans share for reading their input: the design, the values
// and the trait seen through the keep lists, blocks of consecutive probes run on the
// OpenMP team, and the percentage display.
//
// Every block holds the same probes whatever the thread count, and a block's
// numbers depend on its probes only, so a scan's results are the same on one
// thread and on many.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <omp.h>

#include "omics/data/einfo.h"

namespace EFILE {

// Number of kept individuals and kept probes.
inline int64_t kept_individuals(const eInfo& info) { return static_cast<int64_t>(info.indi_keep.size()); }
inline int64_t kept_probes(const eInfo& info) { return static_cast<int64_t>(info.probe_keep.size()); }

// Value of kept probe `pos` (position in probe_keep) for kept individual `i`
// (position in indi_keep); 1e9 or more is missing.
inline double kept_value(const eInfo& info, int64_t pos, int64_t i) {
  return info.values[static_cast<uint64_t>(info.probe_keep[pos]) * info.indi_count +
                     static_cast<uint64_t>(info.indi_keep[i])];
}

// The design of the linear and logistic scans: the covariate design of
// construct_X (intercept, quantitative covariates, discrete-covariate
// indicators) with the columns of `extra` appended when it has any ("Adding
// additional covariates...\n" is logged; `extra` must have one row per kept
// individual, else the run ends).
Eigen::MatrixXd scan_design(const eInfo& info, const Eigen::MatrixXd& extra);

// (X'X)^-1 of a scan's design. X without one row per kept individual (or no
// kept individual) ends the run, and so does a singular X'X (collinear
// covariates), after the inversion has written X'X to <out>.H.mat.
Eigen::MatrixXd design_cross_product_inverse(const eInfo& info, const Eigen::MatrixXd& X);

// Whether a trait value is not the missing-value marker 1e10.
inline bool trait_present(double y) { return std::fabs(y - MISSING_VALUE) > 1e-8; }

// The first trait of every kept individual, in indi_keep order.
Eigen::VectorXd kept_trait(const eInfo& info);

// Columns 0 .. count-1 of `block` (resized to n x count) receive kept probes
// first .. first+count-1, missing values as stored (read from the data set's
// stream when its values were left in the file).
void gather_probe_block(const eInfo& info, int64_t first, int64_t count, Eigen::MatrixXd& block);

// Whether all n values of x are present (none is NaN or at or above the
// missing-value marker), decided in three vectorised passes; `lo` and `hi`
// then hold the smallest and the largest. False (also for n = 0) leaves
// them unset.
bool all_present(const double* x, int64_t n, double& lo, double& hi);

// The percentage display of a scan, on standard output only. `advance` may
// be called from any thread; the display is the one a loop over the probes
// in order would give, whatever order the probes finish in.
class ScanProgress {
 public:
  enum class Style {
    kMilestones,  // 100 i/(n-1) at 0, 0.05, 0.25, 0.75, then every further 0.25
    kEveryProbe,  // 100 i/n at every probe (shown when the text changes)
  };
  ScanProgress(Style style, int64_t total) : style_(style), total_(total) {}
  // Records that `count` more probes are done.
  void advance(int64_t count);

 private:
  Style style_;
  int64_t total_;
  int64_t done_ = 0;
  double next_ = 0;
  bool shown_any_ = false;
  double shown_ = 0;  // the whole percentage last shown
  std::mutex lock_;
};

// Calls body(first, count) for the consecutive blocks of `block_size` kept
// probes, on the OpenMP team with a static schedule and the matrix library
// single-threaded inside, advancing `progress` after each block. An
// exception thrown by a body (a kernel's error inside the team, a value the
// stream refuses) ends the run after the loop with the message of the
// earliest block that failed, whatever the thread count.
void for_probe_blocks(int64_t n_probes, int64_t block_size, ScanProgress& progress,
                      const std::function<void(int64_t first, int64_t count)>& body);

// One `Work` per thread of the team for the bodies of a for_probe_blocks
// loop, so that work space is taken once per thread and reused from block
// to block. Made before the loop; local() is called inside a body.
template <class Work>
class PerThread {
 public:
  PerThread() : slots_(static_cast<std::size_t>(std::max(1, omp_get_max_threads()))) {}
  Work& local() { return slots_.at(static_cast<std::size_t>(omp_get_thread_num())); }

 private:
  std::vector<Work> slots_;
};

}  // namespace EFILE
