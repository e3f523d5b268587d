// Mixed-model statistics of probes: pinned numbers of a small case, the block
// engines against the per-probe double-precision kernels, the untested
// probes, and the independence from the block size and the thread count.
#include "reml/probe_mixed_model_stats.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "omics/data/omics_test_util.h"
#include "stats/mixed_model_kernels.h"
#include "support/test_support.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using EFILE::MISSING_VALUE;
namespace ps = EFILE::probe_stats;

constexpr int kN = 8;

// The case of tests/tools/probe_stats_reference.py: V = 0.6 A + 0.4 I with
// A(i, j) = 0.5^|i-j|, five probes (two missing values in the second, a
// constant third, an all-missing fourth).
struct SmallCase {
  MatrixXd Vi;
  VectorXd y;
  MatrixXd C;
  EFILE::eInfo info;

  SmallCase() {
    MatrixXd V(kN, kN);
    for (int i = 0; i < kN; ++i)
      for (int j = 0; j < kN; ++j) V(i, j) = 0.6 * std::pow(0.5, std::abs(i - j)) + (i == j ? 0.4 : 0);
    Vi = V.inverse();
    y.resize(kN);
    y << 0.3, -1.2, 0.8, 2.1, -0.4, 0.0, 1.5, -0.9;
    C.resize(kN, 2);
    C.col(0).setOnes();
    C.col(1) << 1.0, 0.5, -0.3, 2.0, 1.1, -1.4, 0.2, 0.7;
    const std::vector<std::vector<double>> probes = {
        {1.0, 2.0, 0.5, 3.2, -0.7, 1.1, 0.0, 2.4},
        {0.4, MISSING_VALUE, 1.9, -0.2, 1e9, 0.8, 1.3, -1.1},
        std::vector<double>(kN, 2.5),
        std::vector<double>(kN, MISSING_VALUE),
        {-3.0, 1.0, 0.2, 0.9, 4.4, -2.1, 0.6, 1.7},
    };
    omics_test::make_tables(&info, kN, static_cast<uint32_t>(probes.size()));
    for (const auto& p : probes) info.values.insert(info.values.end(), p.begin(), p.end());
  }
};

struct Expected {
  int probe;
  double b, se, p;
};

void expect_close(const Expected& e, const VectorXd& b, const VectorXd& se, const VectorXd& p,
                  double rel) {
  SCOPED_TRACE("probe " + std::to_string(e.probe));
  EXPECT_NEAR(b(e.probe), e.b, rel * std::fabs(e.b));
  EXPECT_NEAR(se(e.probe), e.se, rel * e.se);
  EXPECT_NEAR(p(e.probe), e.p, rel * e.p);
}

void expect_untested(int j, const VectorXd& b, const VectorXd& se, const VectorXd& p) {
  SCOPED_TRACE("probe " + std::to_string(j));
  EXPECT_EQ(p(j), 2.0);
  EXPECT_EQ(b(j), 0.0);
  EXPECT_EQ(se(j), 0.0);
}

TEST(ProbeMixedModelStats, SmallCaseMatchesNumpyInSingleAndDoublePrecision) {
  SmallCase c;
  VectorXd b, se, p;
  // /usr/bin/python3 tests/tools/probe_stats_reference.py, "plain statistics"
  EFILE::mlma_calcu_stat(c.y, &c.info, c.Vi, b, se, p);
  ASSERT_EQ(p.size(), 5);
  for (const Expected& e : {Expected{0, 0.0510897967971, 0.23934686356, 0.830972045816},
                            Expected{1, 0.376599392306, 0.354654692506, 0.288291871631},
                            Expected{4, -0.154074789236, 0.143493359142, 0.282938510293}})
    expect_close(e, b, se, p, 1e-5);
  // Constant and all-missing probes are left untested, with no NaN or inf.
  expect_untested(2, b, se, p);
  expect_untested(3, b, se, p);

  // The same script, "covariates kept, C = [1, c1]"
  EFILE::mlma_calcu_stat_covar(c.y, &c.info, 2, c.Vi, c.C, b, se, p);
  for (const Expected& e : {Expected{0, -0.00918812871204, 0.250208068518, 0.970706705186},
                            Expected{1, 0.781352175593, 0.424729732468, 0.0658202877777},
                            Expected{4, -0.253581507306, 0.160126190466, 0.113276708115}})
    expect_close(e, b, se, p, 1e-10);
  expect_untested(2, b, se, p);
  expect_untested(3, b, se, p);
}

TEST(ProbeMixedModelStats, ValueOfOneBillionIsMissingAndJustBelowIsPresent) {
  SmallCase c;
  VectorXd b1, se1, p1, b2, se2, p2;
  EFILE::mlma_calcu_stat_covar(c.y, &c.info, 2, c.Vi, c.C, b1, se1, p1);
  c.info.values[1 * kN + 4] = MISSING_VALUE;  // 1e9 -> 1e10: no change
  EFILE::mlma_calcu_stat_covar(c.y, &c.info, 2, c.Vi, c.C, b2, se2, p2);
  EXPECT_EQ(b1(1), b2(1));
  c.info.values[1 * kN + 4] = 999999999.0;  // present now: a huge value
  EFILE::mlma_calcu_stat_covar(c.y, &c.info, 2, c.Vi, c.C, b2, se2, p2);
  EXPECT_LT(se2(1), 1e-6);
}

TEST(ProbeMixedModelStats, NoProbeGivesEmptyOutputsAndTheProgressLine) {
  SmallCase c;
  c.info.probe_keep.clear();
  VectorXd b(3), se(3), p(3);
  testing::internal::CaptureStdout();
  EFILE::mlma_calcu_stat(c.y, &c.info, c.Vi, b, se, p);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nRunning association tests for 0 probes ...\n");
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(se.size(), 0);
  EXPECT_EQ(p.size(), 0);
}

TEST(ProbeMixedModelStats, SingularCovariateCrossProductEndsTheRunEvenWithoutProbes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  omics_test::InTempDir dir("probe_stats_singular");
  SmallCase c;
  c.info.probe_keep.clear();
  MatrixXd C(kN, 2);
  C.col(0).setOnes();
  C.col(1) = 2.0 * C.col(0);
  VectorXd b, se, p;
  VARN_EXPECT_FATAL(EFILE::mlma_calcu_stat_covar(c.y, &c.info, 2, c.Vi, C, b, se, p),
                    "The matrix is not invertible\\.");
}

TEST(ProbeMixedModelStats, VarianceNotAboveTheCutKeepsItUnrootedAndUntested) {
  SmallCase c;
  const MatrixXd huge = c.Vi * 1e33;  // 1 / x'Vi x is then about 1e-33
  VectorXd b, se, p;
  EFILE::mlma_calcu_stat_covar(c.y, &c.info, 2, huge, c.C, b, se, p);
  EXPECT_EQ(p(0), 2.0);
  EXPECT_GT(se(0), 0.0);
  EXPECT_LT(se(0), 1e-30);
  EFILE::mlma_calcu_stat(c.y, &c.info, huge, b, se, p);
  EXPECT_EQ(p(0), 2.0);
  EXPECT_LT(se(0), 1e-30);
}

// A random positive-definite Vi and m probes with a few missing values.
struct RandomCase {
  MatrixXd Vi;
  VectorXd y;
  MatrixXd C;
  EFILE::eInfo info;
  RandomCase(int n, int m, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    MatrixXd L(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) L(i, j) = g(rng) / std::sqrt(double(n));
    Vi = L * L.transpose() + MatrixXd::Identity(n, n);
    y.resize(n);
    for (int i = 0; i < n; ++i) y(i) = g(rng);
    C.resize(n, 3);
    C.col(0).setOnes();
    for (int i = 0; i < n; ++i) C(i, 1) = g(rng), C(i, 2) = g(rng);
    omics_test::make_tables(&info, n, m);
    std::uniform_real_distribution<double> u;
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i) info.values.push_back(u(rng) < 0.03 ? MISSING_VALUE : g(rng) + j);
  }
};

VectorXd column_of(const EFILE::eInfo& info, int j) {
  const int n = static_cast<int>(info.indi_count);
  VectorXd x(n);
  for (int i = 0; i < n; ++i) x(i) = info.values[j * n + i];
  return x;
}

TEST(ProbeMixedModelStats, BlocksAgreeWithThePerProbeDoubleKernels) {
  const int n = 60, m = 37;
  RandomCase r(n, m, 7);
  ps::ProbeFill fill = [&](uint64_t j, double* x) { return ps::centred_probe(r.info, j, x); };
  for (uint64_t block : {uint64_t(1), uint64_t(5), uint64_t(64)}) {
    SCOPED_TRACE("block " + std::to_string(block));
    VectorXd b, se, p, bc, sec, pc;
    ps::single_precision(r.y, r.Vi, m, fill, block, b, se, p);
    ps::covariates_kept(r.y, r.Vi, r.C, m, fill, block, bc, sec, pc);
    for (int j = 0; j < m; ++j) {
      double kb, kse, kp, cb, cse, cp;
      const VectorXd x = column_of(r.info, j);
      mlma_cal_stat(r.y, x, r.Vi, kb, kse, kp);
      mlma_cal_stat_covar(r.y, x, r.Vi, r.C, cb, cse, cp);
      EXPECT_NEAR(b(j), kb, 2e-5 * (std::fabs(kb) + kse));
      EXPECT_NEAR(se(j), kse, 2e-5 * kse);
      EXPECT_NEAR(bc(j), cb, 1e-9 * (std::fabs(cb) + cse));
      EXPECT_NEAR(sec(j), cse, 1e-9 * cse);
      EXPECT_NEAR(pc(j), cp, 1e-8);
    }
  }
}

TEST(ProbeMixedModelStats, RawBlockIsUsedAsGiven) {
  const int n = 20, m = 6;
  RandomCase r(n, m, 3);
  // Individual-major copy of the probe values, without missing values.
  std::vector<double> raw(n * m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) raw[i * m + j] = std::fmod(r.info.values[j * n + i], 1e9) + 0.1 * i;
  VectorXd b, se, p, bc, sec, pc;
  EFILE::mlma_calcu_stat(r.y, raw.data(), n, m, r.Vi, b, se, p);
  EFILE::mlma_calcu_stat_covar(r.y, raw.data(), n, m, 3, r.Vi, r.C, bc, sec, pc);
  for (int j = 0; j < m; ++j) {
    VectorXd x(n);
    for (int i = 0; i < n; ++i) x(i) = raw[i * m + j];
    double kb, kse, kp, cb, cse, cp;
    mlm_stat(r.y, r.Vi, x, kb, kse, kp);  // no centring
    MatrixXd X(n, 4);
    X << r.C, x;
    mlm_stat_covar(r.y, r.Vi, X, cb, cse, cp);
    EXPECT_NEAR(b(j), kb, 2e-5 * (std::fabs(kb) + kse));
    EXPECT_NEAR(bc(j), cb, 1e-9 * (std::fabs(cb) + cse));
    EXPECT_NEAR(sec(j), cse, 1e-9 * cse);
  }
}

// Chunks of fixed width, each with single-threaded BLAS: the same bits at
// any thread count, also for a data set too small to wake the team (150 x
// 300), whose chunks run on the calling thread.
TEST(ProbeMixedModelStats, SameBitsOnOneAndOnEightThreads) {
  for (const auto& [n, m] : {std::pair<int, int>{300, 500}, {150, 300}}) {
    SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(m));
    RandomCase r(n, m, 11);
    VectorXd b1, se1, p1, b8, se8, p8, c1, c8, s1, s8, q1, q8;
    apply_thread_count(1);
    EFILE::mlma_calcu_stat(r.y, &r.info, r.Vi, b1, se1, p1);
    EFILE::mlma_calcu_stat_covar(r.y, &r.info, 3, r.Vi, r.C, c1, s1, q1);
    apply_thread_count(8);
    EFILE::mlma_calcu_stat(r.y, &r.info, r.Vi, b8, se8, p8);
    EFILE::mlma_calcu_stat_covar(r.y, &r.info, 3, r.Vi, r.C, c8, s8, q8);
    EXPECT_EQ(omp_get_max_threads(), 8);
    apply_thread_count(1);
    EXPECT_EQ(b1, b8);
    EXPECT_EQ(se1, se8);
    EXPECT_EQ(p1, p8);
    EXPECT_EQ(c1, c8);
    EXPECT_EQ(s1, s8);
    EXPECT_EQ(q1, q8);
  }
}

// A probe source that fails inside the team (a kernel's VarnError on a
// worker) ends the run after the loop with its message, in both engines,
// instead of escaping the parallel region.
TEST(ProbeMixedModelStats, ErrorOfAWorkerEndsTheRunAfterTheLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uint64_t n = 16, m = 4200;  // n m above the size that wakes the team
  const MatrixXd Vi = MatrixXd::Identity(n, n);
  const VectorXd y = VectorXd::LinSpaced(n, -1.0, 1.0);
  const MatrixXd C = MatrixXd::Ones(n, 1);
  const ps::ProbeFill fill = [](uint64_t j, double* x) {
    if (j == 3000) throw VarnError("Error: probe 3000 could not be read.\n");
    for (uint64_t i = 0; i < 16; ++i) x[i] = std::sin(0.7 * static_cast<double>(i + j));
    return true;
  };
  VectorXd b, se, p;
  apply_thread_count(4);
  VARN_EXPECT_FATAL(ps::single_precision(y, Vi, m, fill, 64, b, se, p),
                    "Error: probe 3000 could not be read\\.");
  VARN_EXPECT_FATAL(ps::covariates_kept(y, Vi, C, m, fill, 64, b, se, p),
                    "Error: probe 3000 could not be read\\.");
  apply_thread_count(1);
}

}  // namespace
