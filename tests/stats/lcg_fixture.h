// Deterministic fixture data for the kernel tests: a 64-bit linear
// congruential generator whose draws tests/tools/stats_kernel_refs.py
// reproduces exactly, so that the reference numbers pinned in the tests come
// from numpy/statsmodels on the very same data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include <Eigen/Dense>

#include "base/threads.h"

// Kernel tests run with the program's default of one thread, as a run does
// unless --thread-num is given; tests of parallel callers open their own
// teams explicitly.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { apply_thread_count(1); }
};

class Lcg {
 public:
  explicit Lcg(uint64_t seed) : s_(seed) {}
  // Uniform on [0, 1) with 53 random bits.
  double uniform() {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s_ >> 11) / 9007199254740992.0;
  }
  // Uniform on [-1, 1).
  double symmetric() { return 2.0 * uniform() - 1.0; }
  // Filled row by row.
  Eigen::MatrixXd matrix(Eigen::Index rows, Eigen::Index cols) {
    Eigen::MatrixXd m(rows, cols);
    for (Eigen::Index i = 0; i < rows; ++i)
      for (Eigen::Index j = 0; j < cols; ++j) m(i, j) = symmetric();
    return m;
  }
  Eigen::VectorXd vector(Eigen::Index n) {
    Eigen::VectorXd v(n);
    for (Eigen::Index i = 0; i < n; ++i) v(i) = symmetric();
    return v;
  }

 private:
  uint64_t s_;
};

// B B' / n + ridge I for an n x n B drawn from Lcg(seed); exactly symmetric.
inline Eigen::MatrixXd lcg_spd(uint64_t seed, Eigen::Index n, double ridge) {
  Eigen::MatrixXd b = Lcg(seed).matrix(n, n);
  Eigen::MatrixXd lower = Eigen::MatrixXd::Zero(n, n);
  lower.selfadjointView<Eigen::Lower>().rankUpdate(b, 1.0 / static_cast<double>(n));
  Eigen::MatrixXd a = lower.selfadjointView<Eigen::Lower>();
  a.diagonal().array() += ridge;
  return a;
}

// |got - want| <= tol * |want| (or tol when want is 0).
inline bool close_rel(double got, double want, double tol) {
  const double scale = want == 0.0 ? 1.0 : (want < 0 ? -want : want);
  const double d = got - want;
  return (d < 0 ? -d : d) <= tol * scale;
}
