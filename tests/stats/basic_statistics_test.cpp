#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/vector_utils.h"
#include "stats/basic_statistics.h"

// Hand-worked cases.

TEST(KernelArrayStats, VarianceHasNoSmallSampleGuard) {
  std::vector<double> x{2, 4, 4, 4, 5, 5, 7, 9};
  EXPECT_DOUBLE_EQ(kernel_stats::var(x), 32.0 / 7.0);
  EXPECT_DOUBLE_EQ(kernel_stats::mean(x), 5.0);
  EXPECT_EQ(x, (std::vector<double>{2, 4, 4, 4, 5, 5, 7, 9}));  // not changed

  std::vector<double> one{5};
  EXPECT_TRUE(std::isnan(kernel_stats::var(one)));
  std::vector<double> none;
  const double v = kernel_stats::var(none);
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(std::signbit(v));  // 0 divided by -1
  EXPECT_TRUE(std::isnan(kernel_stats::mean(none)));
}

// Both array variances are visible together; an unqualified call on a
// modifiable vector must still reach the base utility (0 for one value), and
// the kernel one must be asked for by name.
TEST(KernelArrayStats, UnqualifiedCallReachesTheBaseVariance) {
  std::vector<double> one{5};
  EXPECT_EQ(var(one), 0.0);
  EXPECT_TRUE(std::isnan(kernel_stats::var(one)));
}

TEST(EigenStats, VarianceCentresTheVector) {
  Eigen::VectorXd x(3);
  x << 1, 2, 3;
  EXPECT_DOUBLE_EQ(var(x), 1.0);
  EXPECT_DOUBLE_EQ(x[0], -1.0);
  EXPECT_DOUBLE_EQ(x[1], 0.0);
  EXPECT_DOUBLE_EQ(x[2], 1.0);
}

TEST(EigenStats, StandardisationSkipsMissingEntries) {
  struct Case {
    std::vector<double> in, out;
  };
  const double r = 1.0 / std::sqrt(2.0);
  const std::vector<Case> cases{
      {{1, 1e10, 3}, {-r, 1e10, r}},       // mean 2, s = sqrt(2)
      {{5, 1e9}, {0, 1e9}},                // one present value: centred only
      {{2, 2, 2}, {0, 0, 0}},              // s = 0: centred only
      {{1e10, 2e10}, {1e10, 2e10}},        // nothing present: unchanged
      {{4, 8, 1e12, 6}, {-1, 1, 1e12, 0}},  // mean 6, s = 2
  };
  for (const auto& c : cases) {
    Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(c.in.data(), c.in.size());
    getStd(x);
    for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(x[i], c.out[i], 1e-15) << i;
  }
}

TEST(EigenStats, CovarianceOfColumns) {
  Eigen::MatrixXd X(3, 2);
  X << 1, 2, 2, 4, 3, 6;
  const Eigen::MatrixXd before = X;
  Eigen::MatrixXd S(5, 5);
  cov(X, S);
  ASSERT_EQ(S.rows(), 2);
  ASSERT_EQ(S.cols(), 2);
  EXPECT_DOUBLE_EQ(S(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(S(0, 1), 2.0);
  EXPECT_DOUBLE_EQ(S(1, 0), 2.0);
  EXPECT_DOUBLE_EQ(S(1, 1), 4.0);
  EXPECT_EQ(X, before);
}

// The sampling stub of the interface leaves its arguments as they were.
TEST(KernelArrayStats, SampleNorepTouchesNothing) {
  std::vector<int32_t> a = {5, 3, 9, 1};
  sample_norep(a, 4, 2);
  EXPECT_EQ(a, (std::vector<int32_t>{5, 3, 9, 1}));
  std::vector<int32_t> empty;
  sample_norep(empty, 0, 3);
  EXPECT_TRUE(empty.empty());
}
