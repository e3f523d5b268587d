#include "omics/analyses/probe_blocks.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <exception>

#include "base/log.h"
#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/threads.h"
#include "omics/data/covariates.h"
#include "omics/data/standardisation.h"
#include "stats/eigen_inverse.h"

namespace EFILE {

Eigen::MatrixXd scan_design(const eInfo& info, const Eigen::MatrixXd& extra) {
  Eigen::MatrixXd X;
  // construct_X only reads the data set.
  construct_X(const_cast<eInfo*>(&info), X);
  if (extra.cols() == 0) return X;
  logprintf("Adding additional covariates...\n");
  if (extra.rows() != X.rows())
    fatal("ERROR: the row number of the additional covariates matrix %ld is not identical with the "
          "individual number %ld.\n",
          static_cast<long>(extra.rows()), static_cast<long>(X.rows()));
  Eigen::MatrixXd design(X.rows(), X.cols() + extra.cols());
  design << X, extra;
  return design;
}

Eigen::MatrixXd design_cross_product_inverse(const eInfo& info, const Eigen::MatrixXd& X) {
  const int64_t n = kept_individuals(info);
  if (X.rows() != n || n == 0) fatal("Error: The row number of C and the length of y not match.\n");
  Eigen::MatrixXd inverse = X.transpose() * X;
  bool singular = false;
  inverse_V(inverse, singular);
  if (singular)
    fatal("ERROR: The matrix is not invertible. please check the correlation of the covariates.\n");
  return inverse;
}

Eigen::VectorXd kept_trait(const eInfo& info) {
  const int64_t n = kept_individuals(info);
  Eigen::VectorXd y(n);
  for (int64_t i = 0; i < n; ++i) y(i) = info.indi_pheno[info.indi_keep[i]];
  return y;
}

void gather_probe_block(const eInfo& info, int64_t first, int64_t count, Eigen::MatrixXd& block) {
  block.resize(kept_individuals(info), count);
  for (int64_t j = 0; j < count; ++j) gather_probe(&info, info.probe_keep[first + j], block.col(j).data());
}

bool all_present(const double* x, int64_t n, double& lo, double& hi) {
  if (n <= 0) return false;
  const Eigen::Map<const Eigen::VectorXd> v(x, n);
  // A NaN makes the sum NaN; without one, the largest value decides.
  if (std::isnan(v.sum())) return false;
  hi = v.maxCoeff();
  if (!is_present(hi)) return false;
  lo = v.minCoeff();
  return true;
}

void ScanProgress::advance(int64_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  for (int64_t k = 0; k < count && done_ < total_; ++k, ++done_) {
    if (style_ == Style::kMilestones) {
      // The serial loop shows nothing for a single probe (0 / 0 is no fraction).
      if (total_ < 2) continue;
      int i = static_cast<int>(done_);
      progress(i, next_, static_cast<int>(total_));
    } else {
      // The text ("%3.0f%%") changes only with the whole percentage, which
      // the conversion rounds to nearest, ties to even, as nearbyint does.
      const double percent = 100.0 * static_cast<double>(done_) / static_cast<double>(total_);
      const double whole = std::nearbyint(percent);
      if (!shown_any_ || whole != shown_) {
        shown_any_ = true;
        shown_ = whole;
        progress_printf("%3.0f%%\r", percent);
      }
    }
  }
}

void for_probe_blocks(int64_t n_probes, int64_t block_size, ScanProgress& progress,
                      const std::function<void(int64_t first, int64_t count)>& body) {
  if (n_probes <= 0) return;
  const int64_t n_blocks = (n_probes + block_size - 1) / block_size;
  ParallelErrors errors;
  {
    // Taken before the matrix library is made single-threaded: with the
    // OpenMP build of OpenBLAS, setting its thread count also sets the
    // OpenMP team size of later regions.
    const int team = omp_get_max_threads();
    SingleThreadedAlgebra single;
#pragma omp parallel for schedule(static) num_threads(team)
    for (int64_t b = 0; b < n_blocks; ++b) {
      if (errors.failed_before(b)) continue;
      const int64_t first = b * block_size;
      const int64_t count = std::min(block_size, n_probes - first);
      try {
        body(first, count);
      } catch (const std::exception& e) {
        errors.record_at(b, e.what());
      }
      progress.advance(count);
    }
  }
  errors.terminate_if_failed();
}

}  // namespace EFILE
