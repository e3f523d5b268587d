#include "reml/probe_mixed_model_stats.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/parallel_errors.h"
#include "base/pvalues.h"
#include "base/threads.h"
#include "omics/data/standardisation.h"
#include "stats/eigen_inverse.h"

namespace EFILE {

namespace probe_stats {

namespace {

constexpr double kMinVariance = 1e-30;
// Below this many entries a fill or copy is not worth waking the team.
constexpr uint64_t kParallelEntries = uint64_t{1} << 16;

void prepare_outputs(uint64_t m, Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p) {
  beta.resize(static_cast<Eigen::Index>(m));
  se.setZero(static_cast<Eigen::Index>(m));
  p.setConstant(static_cast<Eigen::Index>(m), 2.0);
}

// Stores probe j's result from the variance term s = 1 / x'Px and the effect
// b. A probe that cannot be tested, or whose s or b is not finite, keeps
// beta = se = 0 and p = 2; a finite s not above 1e-30 leaves se at s, p at 2.
void store(uint64_t j, bool testable, double s, double b, Eigen::VectorXd& beta,
           Eigen::VectorXd& se, Eigen::VectorXd& p) {
  const Eigen::Index k = static_cast<Eigen::Index>(j);
  if (!testable || !std::isfinite(s) || !std::isfinite(b)) {
    beta(k) = 0.0;
    se(k) = 0.0;
    p(k) = 2.0;
    return;
  }
  beta(k) = b;
  se(k) = s;
  if (s > kMinVariance) {
    se(k) = std::sqrt(s);
    const double z = b / se(k);
    p(k) = pchisq(z * z, 1);
  }
}

// Runs body(first, count, x, w) for the consecutive chunks of `chunk` probes
// on the OpenMP team (static schedule), with BLAS and the matrix library
// single-threaded inside: every chunk is computed the same way whatever the
// thread count. A data set too small to wake the team runs its chunks on the
// calling thread, with OpenMP too set to one thread (in a region that is not
// active, the OpenMP build of BLAS would still split each product over the
// whole team, with bits that follow it). x (n x chunk, probes filled in,
// `testable` set) and w are the calling thread's work matrices. An error
// raised by a fill or a body (a kernel's VarnError inside the team, a value
// a data set's stream refuses) ends the run after the loop with the message
// of the earliest chunk that failed.
template <class T, class Body>
void for_probe_chunks(const ProbeFill& fill, uint64_t n, uint64_t m, uint64_t chunk,
                      std::vector<char>& testable, const Body& body) {
  using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
  const int64_t chunks = static_cast<int64_t>((m + chunk - 1) / chunk);
  ParallelErrors errors;
  const bool on_team = n * m >= kParallelEntries;
  {
    std::unique_ptr<SerialAlgebra> serial;
    if (!on_team) serial = std::make_unique<SerialAlgebra>();
    SingleThreadedAlgebra single_threaded;
#pragma omp parallel if (on_team)
    {
      Matrix x(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(chunk));
      Matrix w(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(chunk));
      std::vector<double> scratch(n);
#pragma omp for schedule(static)
      for (int64_t k = 0; k < chunks; ++k) {
        if (errors.failed_before(k)) continue;
        try {
          const uint64_t first = static_cast<uint64_t>(k) * chunk;
          const uint64_t count = std::min(chunk, m - first);
          for (uint64_t c = 0; c < count; ++c) {
            testable[first + c] = fill(first + c, scratch.data()) ? 1 : 0;
            for (uint64_t i = 0; i < n; ++i)
              x(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(c)) =
                  static_cast<T>(scratch[i]);
          }
          body(first, count, x, w);
        } catch (const std::exception& e) {
          errors.record_at(k, e.what());
        }
      }
    }
  }
  errors.terminate_if_failed();
}

}  // namespace

uint64_t block_columns(uint64_t) { return 256; }

void single_precision(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, uint64_t m,
                      const ProbeFill& fill, uint64_t block, Eigen::VectorXd& beta,
                      Eigen::VectorXd& se, Eigen::VectorXd& p) {
  prepare_outputs(m, beta, se, p);
  const uint64_t n = static_cast<uint64_t>(y.size());
  if (m == 0 || n == 0) {
    for (uint64_t j = 0; j < m; ++j) store(j, false, 0, 0, beta, se, p);
    return;
  }
  block = std::max<uint64_t>(1, std::min(block, m));

  // Single-precision copies of Vi (column by column on the team) and y.
  Eigen::MatrixXf vi(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
#pragma omp parallel for schedule(static) if (n * n >= kParallelEntries)
  for (int64_t c = 0; c < static_cast<int64_t>(n); ++c) vi.col(c) = Vi.col(c).cast<float>();
  const Eigen::VectorXf yf = y.cast<float>();

  std::vector<char> testable(m);
  const int ni = static_cast<int>(n);
  for_probe_chunks<float>(fill, n, m, block, testable,
                          [&](uint64_t first, uint64_t count, Eigen::MatrixXf& x, Eigen::MatrixXf& w) {
    const int ci = static_cast<int>(count);
    // W = Vi X for the whole chunk: one single-precision product.
    cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, ni, ci, ni, 1.0f, vi.data(), ni, x.data(),
                ni, 0.0f, w.data(), ni);
    for (uint64_t c = 0; c < count; ++c) {
      const Eigen::Index k = static_cast<Eigen::Index>(c);
      const float q = x.col(k).dot(w.col(k));  // x'Vi x
      const float r = yf.dot(w.col(k));        // y'Vi x
      const double s = 1.0 / static_cast<double>(q);
      store(first + c, testable[first + c] != 0, s, static_cast<double>(r) * s, beta, se, p);
    }
  });
}

void covariates_kept(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& C,
                     uint64_t m, const ProbeFill& fill, uint64_t block, Eigen::VectorXd& beta,
                     Eigen::VectorXd& se, Eigen::VectorXd& p) {
  prepare_outputs(m, beta, se, p);
  const uint64_t n = static_cast<uint64_t>(y.size());

  // Once per call: Vi C, (C'Vi C)^-1 and C'Vi y. The products are the matrix
  // library's own coefficient-wise ones (k is small), not BLAS calls, so that
  // no number depends on the thread count.
  const Eigen::MatrixXd vic = Vi.lazyProduct(C);
  Eigen::MatrixXd inv_cvic = C.transpose().lazyProduct(vic);
  bool singular = false;
  inverse_V(inv_cvic, singular);
  if (singular) fatal("The matrix is not invertible.\n");
  const Eigen::VectorXd cviy = vic.transpose().lazyProduct(y);
  if (m == 0) return;
  block = std::max<uint64_t>(1, std::min(block, m));

  std::vector<char> testable(m);
  for_probe_chunks<double>(fill, n, m, block, testable,
                           [&](uint64_t first, uint64_t count, Eigen::MatrixXd& xm, Eigen::MatrixXd& wm) {
    const Eigen::Index ci = static_cast<Eigen::Index>(count);
    const auto x = xm.leftCols(ci);
    auto w = wm.leftCols(ci);
    w.noalias() = Vi * x;                           // Vi X
    const Eigen::MatrixXd u = vic.transpose() * x;  // C'Vi X
    const Eigen::MatrixXd t = inv_cvic * u;         // (C'Vi C)^-1 C'Vi X
    for (uint64_t c = 0; c < count; ++c) {
      const Eigen::Index k = static_cast<Eigen::Index>(c);
      const double q = x.col(k).dot(w.col(k));
      const double r = y.dot(w.col(k));
      const double h = u.col(k).dot(t.col(k));
      const double s = 1.0 / (q - h);
      store(first + c, testable[first + c] != 0, s, s * r - s * cviy.dot(t.col(k)), beta, se, p);
    }
  });
}

bool centred_probe(const eInfo& info, uint64_t j, double* x) {
  const std::size_t n = info.indi_keep.size();
  // The values as loaded, or as the data set's stream reads them.
  gather_probe(&info, info.probe_keep[j], x);
  double sum = 0.0;
  uint64_t count = 0;
  double lo = 0.0, hi = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double value = x[i];
    if (!is_present(value)) continue;
    if (count == 0) lo = hi = value;
    lo = std::min(lo, value);
    hi = std::max(hi, value);
    sum += value;
    ++count;
  }
  const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
  for (std::size_t i = 0; i < n; ++i) x[i] = is_present(x[i]) ? x[i] - mean : 0.0;
  return count > 0 && lo != hi;
}

bool probe_is_constant(const eInfo& info, uint64_t j) {
  std::vector<double> x(info.indi_keep.size());
  return !centred_probe(info, j, x.data());
}

}  // namespace probe_stats

namespace {

probe_stats::ProbeFill data_set_fill(const eInfo* info) {
  return [info](uint64_t j, double* x) { return probe_stats::centred_probe(*info, j, x); };
}

probe_stats::ProbeFill raw_block_fill(const double* values, uint64_t n, uint64_t m) {
  return [values, n, m](uint64_t j, double* x) {
    for (uint64_t i = 0; i < n; ++i) x[i] = values[i * m + j];
    return true;
  };
}

void log_probe_count(uint64_t m) {
  logprintf("\nRunning association tests for %llu probes ...\n", static_cast<unsigned long long>(m));
}

}  // namespace

void mlma_calcu_stat(const Eigen::VectorXd& y, eInfo* info, const Eigen::MatrixXd& Vi,
                     Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p) {
  const uint64_t m = info->probe_keep.size();
  const uint64_t n = info->indi_keep.size();
  log_probe_count(m);
  probe_stats::single_precision(y, Vi, m, data_set_fill(info), probe_stats::block_columns(n), beta,
                                se, p);
}

void mlma_calcu_stat(const Eigen::VectorXd& y, const double* values, uint64_t n, uint64_t m,
                     const Eigen::MatrixXd& Vi, Eigen::VectorXd& beta, Eigen::VectorXd& se,
                     Eigen::VectorXd& p) {
  log_probe_count(m);
  probe_stats::single_precision(y, Vi, m, raw_block_fill(values, n, m),
                                probe_stats::block_columns(n), beta, se, p);
}

void mlma_calcu_stat_covar(const Eigen::VectorXd& y, eInfo* info, int, const Eigen::MatrixXd& Vi,
                           const Eigen::MatrixXd& C, Eigen::VectorXd& beta, Eigen::VectorXd& se,
                           Eigen::VectorXd& p) {
  const uint64_t m = info->probe_keep.size();
  const uint64_t n = info->indi_keep.size();
  log_probe_count(m);
  probe_stats::covariates_kept(y, Vi, C, m, data_set_fill(info), probe_stats::block_columns(n),
                               beta, se, p);
}

void mlma_calcu_stat_covar(const Eigen::VectorXd& y, const double* values, uint64_t n, uint64_t m,
                           int, const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& C,
                           Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p) {
  log_probe_count(m);
  probe_stats::covariates_kept(y, Vi, C, m, raw_block_fill(values, n, m),
                               probe_stats::block_columns(n), beta, se, p);
}

}  // namespace EFILE
