#include "omics/analyses/probe_blocks.h"

#include <omp.h>

#include <cstdio>
#include <exception>

#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/threads.h"

namespace EFILE {

Eigen::VectorXd kept_trait(const eInfo& info) {
  const int64_t n = kept_individuals(info);
  Eigen::VectorXd y(n);
  for (int64_t i = 0; i < n; ++i) y(i) = info.indi_pheno[info.indi_keep[i]];
  return y;
}

void gather_probe_block(const eInfo& info, int64_t first, int64_t count, Eigen::MatrixXd& block) {
  const int64_t n = kept_individuals(info);
  block.resize(n, count);
  for (int64_t j = 0; j < count; ++j)
    for (int64_t i = 0; i < n; ++i) block(i, j) = kept_value(info, first + j, i);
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
      char text[32];
      std::snprintf(text, sizeof text, "%3.0f%%\r",
                    100.0 * static_cast<double>(done_) / static_cast<double>(total_));
      if (shown_ != text) {
        shown_ = text;
        std::fputs(text, stdout);
        std::fflush(stdout);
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
    SingleThreadedAlgebra single;
#pragma omp parallel for schedule(static)
    for (int64_t b = 0; b < n_blocks; ++b) {
      if (errors.failed()) continue;
      const int64_t first = b * block_size;
      const int64_t count = std::min(block_size, n_probes - first);
      try {
        body(first, count);
      } catch (const std::exception& e) {
        errors.record(e.what());
      }
      progress.advance(count);
    }
  }
  errors.terminate_if_failed();
}

}  // namespace EFILE
