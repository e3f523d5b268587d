// Deterministic fixture data for the kernel tests: a 64-bit linear
// congruential generator whose draws tests/tools/stats_kernel_refs.py
// reproduces exactly, so that the reference numbers pinned in the tests come
// from numpy/statsmodels on the very same data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <Eigen/Dense>

#include "base/log.h"
#include "base/threads.h"
#include "support/test_support.h"

// Kernel tests run with the program's default of one thread, as a run does
// unless --thread-num is given; tests of parallel callers open their own
// teams explicitly.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { apply_thread_count(1); }
};

// A kernel test whose output prefix (outfileName, where inverse_V dumps a
// singular matrix) points into a fresh temporary directory.
class KernelOutputTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    dir_ = testing_support::make_temp_dir("kernels");
    prefix_ = dir_ + "/run";
    saved_ = outfileName;
    outfileName = &prefix_[0];
  }
  void TearDown() override {
    outfileName = saved_;
    testing_support::remove_tree(dir_);
  }
  std::string dump_path() const { return prefix_ + ".H.mat"; }
  std::string dir_, prefix_;
  char* saved_ = nullptr;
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

// Symmetric indefinite 6 x 6 matrix M + M' from Lcg(21), and its inverse
// pinned from: /usr/bin/python3 tests/tools/stats_kernel_refs.py (numpy.linalg.pinv)
inline Eigen::MatrixXd sym6() {
  Eigen::MatrixXd m = Lcg(21).matrix(6, 6);
  return m + m.transpose();
}
inline constexpr double kPinv6[36] = {
    -0.38145956241200246, 0.016263214223823468, 0.098280125750905237, -0.060467094997977255,
    -0.065813091170891569, -0.54782454367023703, 0.01626321422382369,  -0.4293330872055709,
    0.053033704277758449,  -0.096361752334638173, 0.60681863828600613, -0.3192181002799282,
    0.098280125750905237,  0.053033704277758428, 0.42272587498498176,  0.30404083669820609,
    0.17790441044804986,   -0.33313592521584712, -0.060467094997977297, -0.096361752334638007,
    0.30404083669820609,   0.25645890328723681,  -0.50339818229878852, 0.45735463163676826,
    -0.065813091170891694, 0.60681863828600602,  0.17790441044804992,  -0.50339818229878808,
    -0.84545917251735725,  0.64275617998947177,  -0.54782454367023692, -0.31921810027992786,
    -0.3331359252158469,   0.45735463163676759,  0.64275617998947143,  -0.22002295165768482};

// n = 100: intercept and three covariates, tested x, from Lcg(31) in the
// order of tests/tools/stats_kernel_refs.py.
struct OlsData {
  Eigen::MatrixXd C;
  Eigen::VectorXd x, y;
};
inline OlsData ols_data() {
  Lcg g(31);
  const int n = 100;
  OlsData d;
  d.C.resize(n, 4);
  d.C.col(0).setOnes();
  for (int j = 1; j < 4; ++j) d.C.col(j) = g.vector(n);
  d.x = g.vector(n);
  const Eigen::ArrayXd e = g.vector(n).array();
  d.y = (0.5 + 0.3 * d.C.col(1).array() - 0.2 * d.C.col(2).array() + 0.1 * d.C.col(3).array() +
         0.25 * d.x.array() + 0.5 * e)
            .matrix();
  return d;
}
