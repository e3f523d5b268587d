#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "base/parallel_errors.h"
#include "stats/simple_regression.h"
#include "support/test_support.h"

namespace {

Eigen::VectorXd eig(const std::vector<double>& v) {
  return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// The 20-point data set of tests/tools/small_stats_reference.py.
void regression_data(std::vector<double>& y, std::vector<double>& x) {
  y.clear();
  x.clear();
  for (int i = 1; i <= 20; ++i) {
    const double xi = ((i * i) % 23) / 4.0 + 0.5 * ((i * 31) % 17) / 8.0;
    x.push_back(xi);
    y.push_back(((i * 7919) % 101) / 16.0 + 0.25 * xi);
  }
}

}  // namespace

// scipy.stats.linregress (SciPy 1.10.1), from
// /usr/bin/python3 tests/tools/small_stats_reference.py:
//   worked example: x = 1..5, y = (2, 4, 5, 4, 5)
//   n20: the data set above
TEST(SimpleRegression, ArrayFormMatchesLinregress) {
  struct Case {
    std::vector<double> y, x;
    double b, se, p, r, a, se_a;
  };
  std::vector<Case> cases{{{2, 4, 5, 4, 5}, {1, 2, 3, 4, 5}, 0.6000000000000001,
                           0.28284271247461895, 0.12402706265755442, 0.7745966692414835,
                           2.1999999999999997, 0.9380831519646857}};
  Case n20{{}, {}, 0.30831354869688166, 0.3083998905648884, 0.3306967596505693,
           0.22935488410251342, 2.7574765918851867, 0.9495061969629368};
  regression_data(n20.y, n20.x);
  cases.push_back(n20);
  for (const auto& c : cases) {
    std::vector<double> rst{7, 7, 7, 7, 7, 7, 7};  // emptied first
    Eigen::MatrixXd table = reg(c.y, c.x, rst, true);
    ASSERT_EQ(rst.size(), 5u);
    EXPECT_NEAR(rst[0], c.b, 1e-12);
    EXPECT_NEAR(rst[1], c.se, 1e-12);
    EXPECT_NEAR(rst[2], c.p, 1e-9);
    EXPECT_NEAR(rst[3], c.r * c.r, 1e-12);
    EXPECT_NEAR(rst[4], c.r, 1e-12);
    EXPECT_NEAR(table(0, 0), c.a, 1e-12);
    EXPECT_NEAR(table(0, 1), c.se_a, 1e-12);
    EXPECT_NEAR(table(1, 0), c.b, 1e-12);
    EXPECT_NEAR(table(1, 1), c.se, 1e-12);
    EXPECT_NEAR(table(1, 2), c.p, 1e-9);
    EXPECT_NEAR(table(2, 0), c.r * c.r, 1e-12);

    // The Eigen form gives the same slope test.
    std::vector<double> e{1, 2, 3, 4};
    reg(eig(c.y), eig(c.x), e);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_NEAR(e[0], c.b, 1e-12);
    EXPECT_NEAR(e[1], c.se, 1e-12);
    EXPECT_NEAR(e[2], c.p, 1e-9);
  }
  // The worked example by hand: SE_b = sqrt(0.08), SE_a = sqrt(0.88).
  std::vector<double> rst;
  Eigen::MatrixXd t = reg({2, 4, 5, 4, 5}, {1, 2, 3, 4, 5}, rst, true);
  EXPECT_NEAR(rst[1], std::sqrt(0.08), 1e-14);
  EXPECT_NEAR(t(0, 1), std::sqrt(0.88), 1e-14);
  // Without the table request nothing is filled in.
  EXPECT_TRUE(reg({2, 4, 5, 4, 5}, {1, 2, 3, 4, 5}, rst, false).isZero(0));
}

TEST(SimpleRegression, ArrayFormPerfectFitReportsPZeroNotOne) {
  std::vector<double> rst;
  Eigen::MatrixXd t = reg({1, 3, 5, 7}, {0, 1, 2, 3}, rst, true);
  EXPECT_EQ(rst[0], 2.0);
  EXPECT_EQ(rst[1], 0.0);
  EXPECT_EQ(rst[2], 0.0);
  EXPECT_EQ(rst[3], 1.0);
  EXPECT_EQ(rst[4], 1.0);
  EXPECT_EQ(t(0, 0), 1.0);  // intercept, also exact
  EXPECT_EQ(t(0, 2), 0.0);

  // A constant y is a perfect fit with slope 0: nothing to reject.
  reg({4, 4, 4, 4}, {0, 1, 2, 3}, rst, false);
  EXPECT_EQ(rst, (std::vector<double>{0, 0, 1, 0, 0}));
}

TEST(SimpleRegression, EigenFormsPerfectFitGiveFailedP) {
  std::vector<double> rst;
  reg(eig({1, 3, 5, 7}), eig({0, 1, 2, 3}), rst);
  EXPECT_EQ(rst, (std::vector<double>{2, 0, -9}));
  adjusted_reg(eig({2, 4, 6}), eig({1, 2, 3}), rst, 0);
  EXPECT_EQ(rst, (std::vector<double>{2, 0, -9}));
}

TEST(SimpleRegression, ConstantXGivesTheNoVariationSentinels) {
  std::vector<double> rst;
  reg(eig({1, 2, 3}), eig({5, 5, 5}), rst);
  EXPECT_EQ(rst, (std::vector<double>{0, -9, 1}));
  adjusted_reg(eig({1, 2, 3}), eig({0, 0, 0}), rst, 0);
  EXPECT_EQ(rst, (std::vector<double>{0, -9, 1}));
  Eigen::MatrixXd t = reg({1, 2, 3}, {5, 5, 5}, rst, true);
  EXPECT_EQ(rst, (std::vector<double>{0, 0, 1, 0, 0}));
  EXPECT_EQ(t(0, 0), 2.0);  // intercept is the mean of y
  EXPECT_EQ(t(0, 2), 1.0);
  // A single point does not vary either.
  reg(eig({3}), eig({1}), rst);
  EXPECT_EQ(rst, (std::vector<double>{0, -9, 1}));
  reg({3}, {1}, rst, false);
  EXPECT_EQ(rst, (std::vector<double>{0, 0, 1, 0, 0}));
  // Two points: a line through them, with no residual degrees of freedom.
  reg({1, 5}, {0, 2}, rst, false);
  EXPECT_EQ(rst[0], 2.0);
  EXPECT_EQ(rst[2], 1.0);
}

TEST(AdjustedRegression, RawSumsAndCovariateDegreesOfFreedom) {
  // Raw sums on the worked example: b = 66/55, SE = sqrt(6.8 / (3 * 55)).
  std::vector<double> rst;
  adjusted_reg(eig({2, 4, 5, 4, 5}), eig({1, 2, 3, 4, 5}), rst, 0);
  EXPECT_NEAR(rst[0], 1.2, 1e-15);
  EXPECT_NEAR(rst[1], std::sqrt(6.8 / (3 * 55)), 1e-15);

  // Centred vectors with k = 0 give the plain regression.
  Eigen::VectorXd y = eig({2, 4, 5, 4, 5}), x = eig({1, 2, 3, 4, 5});
  y.array() -= y.mean();
  x.array() -= x.mean();
  std::vector<double> plain;
  reg(y, x, plain);
  adjusted_reg(y, x, rst, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rst[i], plain[i], 1e-14);

  // No residual degrees of freedom left.
  adjusted_reg(y, x, rst, 3);
  EXPECT_EQ(rst[2], -9.0);
}

// statsmodels 0.13.5 OLS of y on [1, c1, c2, x], coefficient of x, from
// /usr/bin/python3 tests/tools/small_stats_reference.py ("adjusted b se p").
TEST(AdjustedRegression, ResidualisedVectorsMatchOlsCoefficient) {
  const int n = 15;
  Eigen::MatrixXd C(n, 3);
  Eigen::VectorXd y(n), x(n);
  for (int i = 1; i <= n; ++i) {
    const double c1 = ((i * 31) % 17) / 8.0, c2 = (i % 5) - 2.0;
    const double xi = ((i * i) % 23) / 4.0 + 0.5 * c1;
    C.row(i - 1) << 1.0, c1, c2;
    x[i - 1] = xi;
    y[i - 1] = ((i * 7919) % 101) / 16.0 + 0.25 * xi - 0.125 * c2;
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(C);
  const Eigen::VectorXd ry = y - C * qr.solve(y);
  const Eigen::VectorXd rx = x - C * qr.solve(x);
  std::vector<double> rst;
  adjusted_reg(ry, rx, rst, 2);
  EXPECT_NEAR(rst[0], -0.19578537500447368, 1e-12);
  EXPECT_NEAR(rst[1], 0.3020914609102689, 1e-12);
  EXPECT_NEAR(rst[2], 0.5302160649488459, 1e-9);
}

TEST(SimpleRegression, LengthErrorsEndTheRun) {
  std::vector<double> rst;
  VARN_EXPECT_FATAL(reg(eig({1, 2}), eig({1, 2, 3}), rst), "ERROR: y has different size from x\\.");
  VARN_EXPECT_FATAL(reg(Eigen::VectorXd(), Eigen::VectorXd(), rst), "ERROR: the lenght of y <1\\.");
  VARN_EXPECT_FATAL(adjusted_reg(eig({1}), eig({1, 2}), rst, 0),
                    "ERROR: y has different size from x\\.");
  VARN_EXPECT_FATAL(reg({1, 2}, {1, 2, 3}, rst, false),
                    "Error: The lengths of x and y do not match\\.");
  VARN_EXPECT_FATAL(reg(std::vector<double>{}, std::vector<double>{}, rst, false),
                    "Error: The lengths of x and y do not match\\.");
}

// The sQTL tests call reg on arrays from their parallel loops: a length error
// on a worker thread is raised for the loop to record, not taken there.
TEST(SimpleRegression, LengthErrorOnAWorkerThreadIsRaisedForTheLoop) {
  ParallelErrors errors;
#pragma omp parallel num_threads(4)
  {
    std::vector<double> rst;
    try {
      reg({1, 2}, {1, 2, 3}, rst, false);
    } catch (const VarnError& e) {
      errors.record(e.what());
    }
  }
  ASSERT_TRUE(errors.failed());
  EXPECT_EQ(errors.message(), "Error: The lengths of x and y do not match.\n");
}
