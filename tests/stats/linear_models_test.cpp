/*
 * Checks lin, lin2 and LR, which fit the slope, standard error and p-value of one tested variable.
 * Expected values come from statsmodels, from a five-point example worked by hand and from lin
 * itself, which is the yardstick for the rows LR drops. The remaining cases pin the edges: a
 * singular cross-product, no residual degrees of freedom, and mismatched or empty inputs that end
 * the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/log.h"
#include "stats/kernel_fixtures.h"
#include "stats/linear_models.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Needs the temporary output prefix because lin leaves a .H.mat dump there when the cross-product
// is singular.
class LinearModels : public KernelOutputTest {};

struct Fit {
  double b, se, p;
};
// The size is asserted first so that the indexing below stays in range.
void expect_fit(const std::vector<double>& rst, const Fit& want, double tol) {
  ASSERT_EQ(rst.size(), 3u);
  EXPECT_TRUE(close_rel(rst[0], want.b, tol)) << rst[0];
  EXPECT_TRUE(close_rel(rst[1], want.se, tol)) << rst[1];
  EXPECT_TRUE(close_rel(rst[2], want.p, tol)) << rst[2];
}

}  // namespace

TEST_F(LinearModels, MatchStatsmodelsOlsWithChiSquarePValue) {
  const OlsData d = ols_data();
  // Pinned from: /usr/bin/python3 tests/tools/stats_kernel_refs.py
  // (statsmodels OLS params[-1], bse[-1]; p = scipy chi2.sf((b/se)^2, 1))
  const Fit want = {0.16389819946967474, 0.051027454832663098, 0.0013183222896078451};
  // Four stale values on entry show that lin leaves exactly three results, whatever the vector
  // held.
  std::vector<double> rst = {7, 7, 7, 7};
  EXPECT_FALSE(lin(d.y, d.C, d.x, rst));
  expect_fit(rst, want, 1e-10);

  Eigen::MatrixXd X(100, 5);
  // x goes last because lin2 reports the fit of the last column.
  X << d.C, d.x;
  std::vector<double> rst2;
  lin2(d.y, X, rst2);
  expect_fit(rst2, want, 1e-10);
}

TEST_F(LinearModels, HandWorkedSlope) {
  // The means are 3 and 4, so the slope is 6 / 10; the residual sum 6 - 3.6 = 2.4 over 3 degrees
  // of freedom gives 0.8, and se^2 = 0.8 / 10.
  Eigen::VectorXd x(5), y(5);
  x << 1, 2, 3, 4, 5;
  y << 2, 4, 5, 4, 5;
  const Eigen::MatrixXd C = Eigen::MatrixXd::Ones(5, 1);
  // b = 0.6, se = sqrt(0.08), t^2 = 4.5; chi2.sf(4.5, 1) from scipy.
  const Fit want = {0.6, 0.28284271247461901, 0.033894853524689295};
  std::vector<double> rst;
  EXPECT_FALSE(lin(y, C, x, rst));
  expect_fit(rst, want, 1e-12);
  Eigen::MatrixXd X(5, 2);
  X << C, x;
  lin2(y, X, rst);
  expect_fit(rst, want, 1e-12);
}

TEST_F(LinearModels, SingularCrossProductIsReportedAndLrStops) {
  Eigen::VectorXd x(5), y(5);
  x << 1, 2, 3, 4, 5;
  y << 2, 4, 5, 4, 5;
  const Eigen::MatrixXd C = Eigen::MatrixXd::Ones(5, 2);  // the intercept twice
  std::vector<double> rst;
  EXPECT_TRUE(lin(y, C, x, rst));
  ASSERT_EQ(rst.size(), 3u);
  EXPECT_NEAR(rst[0], 0.6, 1e-9);  // the generalised inverse still fits the slope
  EXPECT_TRUE(file_exists(dump_path()));
  double b, se, p;
  // The same data that lin fits while returning true ends the run in LR.
  VARN_EXPECT_FATAL(LR(y, x, C, b, se, p),
                    "ERROR: the X\u2019X matrix is not invertible likely because of the "
                    "multicollinearity in the covariates\\.");
}

TEST_F(LinearModels, LrDropsMissingTestedValues) {
  OlsData d = ols_data();
  // Values of 1e9 and above in x stand for missing, so LR must match lin on the other 98 rows.
  d.x(10) = 1e9;
  d.x(55) = 1e10;
  std::vector<Eigen::Index> kept;
  for (Eigen::Index i = 0; i < 100; ++i)
    if (i != 10 && i != 55) kept.push_back(i);
  std::vector<double> reduced, as_values;
  lin(d.y(kept), d.C(kept, Eigen::all), d.x(kept), reduced);
  double b, se, p;
  LR(d.y, d.x, d.C, b, se, p);
  EXPECT_DOUBLE_EQ(b, reduced[0]);
  EXPECT_DOUBLE_EQ(se, reduced[1]);
  EXPECT_DOUBLE_EQ(p, reduced[2]);
  // lin itself takes 1e9 as a value.
  lin(d.y, d.C, d.x, as_values);
  EXPECT_GT(std::fabs(as_values[0] - b), 1e-3);
}

TEST_F(LinearModels, NoResidualDegreesOfFreedomGiveFailedSentinels) {
  Eigen::VectorXd x(2), y(2);
  x << 1, 2;
  y << 3, 5;
  std::vector<double> rst;
  // Two points and two coefficients leave zero degrees of freedom: the slope (5 - 3) / (2 - 1) is
  // exact, but se and p become -9.
  EXPECT_FALSE(lin(y, Eigen::MatrixXd::Ones(2, 1), x, rst));
  ASSERT_EQ(rst.size(), 3u);
  EXPECT_NEAR(rst[0], 2.0, 1e-12);
  EXPECT_EQ(rst[1], -9.0);
  EXPECT_EQ(rst[2], -9.0);
}

TEST_F(LinearModels, SizeMismatchesEndTheRun) {
  const Eigen::VectorXd y3 = Eigen::VectorXd::Ones(3), y4 = Eigen::VectorXd::Ones(4), none(0);
  const Eigen::MatrixXd C3 = Eigen::MatrixXd::Ones(3, 1), C4 = Eigen::MatrixXd::Ones(4, 1);
  std::vector<double> rst;
  double b, se, p;
  const char* lengths = "Error: The lengths of x and y do not match\\.";
  const char* rows = "Error: The row number of C and the length of y do not match\\.";
  VARN_EXPECT_FATAL(lin(y3, C3, y4, rst), lengths);
  VARN_EXPECT_FATAL(lin(none, C3, none, rst), lengths);
  VARN_EXPECT_FATAL(lin(y3, C4, y3, rst), rows);
  VARN_EXPECT_FATAL(lin2(y3, C4, rst), rows);
  // Both row counts are 0 here, so an empty y is refused even when the sizes agree.
  VARN_EXPECT_FATAL(lin2(none, Eigen::MatrixXd(0, 1), rst), rows);
  VARN_EXPECT_FATAL(LR(y3, y4, C3, b, se, p), lengths);
  VARN_EXPECT_FATAL(LR(y3, y3, C4, b, se, p), rows);
}
