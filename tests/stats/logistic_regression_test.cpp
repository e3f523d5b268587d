/*
 * Checks LogisticReg and logistic_fit, which estimate the last column's coefficient, standard
 * error and p-value for a 0/1 response. Two fixtures, a small one written out and a larger
 * simulated one, are compared with statsmodels and then altered to reach the edge cases: one class
 * absent, separated classes, surplus design rows and a NaN. LogisticReg signals failure through
 * sentinel values, while logistic_fit also returns an outcome. A last group of fits is run
 * serially and in parallel and must agree exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stats/kernel_fixtures.h"
#include "stats/logistic_regression.h"

namespace {

class LogisticRegression : public KernelTest {};

struct Data {
  Eigen::VectorXi y;
  Eigen::MatrixXd X;
};

// Controls sit at x = 1, 2, 4, 7 and cases at 3, 5, 6, 8; this overlap keeps the slope estimate
// finite.
Data eight_points() {
  Data d;
  d.y.resize(8);
  d.y << 0, 0, 1, 0, 1, 1, 0, 1;
  d.X.resize(8, 2);
  d.X.col(0).setOnes();
  d.X.col(1) = Eigen::VectorXd::LinSpaced(8, 1, 8);
  return d;
}

// n = 500, X = [1, c1, x], y drawn from the logistic model, all from Lcg(41)
// in the order of tests/tools/stats_kernel_refs.py.
Data five_hundred() {
  Lcg g(41);
  const int n = 500;
  Data d;
  d.X.resize(n, 3);
  d.X.col(0).setOnes();
  // Draw order matters: both covariate columns come first, then one uniform per row, or the data
  // no longer match the pinned numbers.
  d.X.col(1) = 2 * g.vector(n);
  d.X.col(2) = 2 * g.vector(n);
  d.y.resize(n);
  for (int i = 0; i < n; ++i) {
    const double eta = -0.3 + 0.8 * d.X(i, 1) + 1.2 * d.X(i, 2);
    // With both covariates at 0, eta is -0.3 and the row becomes a case when the draw is below
    // about 0.426.
    d.y(i) = g.uniform() < 1 / (1 + std::exp(-eta)) ? 1 : 0;
  }
  return d;
}

}  // namespace

TEST_F(LogisticRegression, MatchesStatsmodelsLogit) {
  // Pinned from: /usr/bin/python3 tests/tools/stats_kernel_refs.py
  // (statsmodels Logit params[-1], bse[-1]; p = scipy chi2.sf((b/se)^2, 1))
  struct Case {
    Data d;
    double b, se, p;
  } cases[] = {
      {eight_points(), 0.43320147666001252, 0.37486570655293894, 0.24783753098237229},
      {five_hundred(), 1.2280590581695516, 0.12457236846387641, 6.3173015022881546e-23},
  };
  EXPECT_EQ(cases[1].d.y.sum(), 218);  // the fixture itself matches the script's
  for (const Case& c : cases) {
    double b, se, p;
    LogisticReg(c.d.y, c.d.X, b, se, p);
    EXPECT_NEAR(b, c.b, 1e-6);
    EXPECT_NEAR(se, c.se, 1e-6);
    // The p-value is compared relatively, since an absolute 1e-6 would accept almost anything near
    // 6e-23.
    EXPECT_TRUE(close_rel(p, c.p, 1e-6)) << p;
  }
}

TEST_F(LogisticRegression, AllControlsStopAfterTwentyStepsWithANullSlope) {
  Data d = eight_points();
  // With no cases the intercept has no finite estimate, yet the slope must stay near 0 with a
  // positive se, which puts p close to 1.
  d.y.setZero();
  double b, se, p;
  LogisticReg(d.y, d.X, b, se, p);
  EXPECT_LT(std::fabs(b), 1e-6);
  EXPECT_GT(se, 0);
  EXPECT_GT(p, 0.99);
}

TEST_F(LogisticRegression, ExtraRowsOfTheDesignAreIgnored) {
  const Data d = eight_points();
  Eigen::MatrixXd longer(10, 2);
  // y has 8 entries, so the two added rows of 50 must not change a single bit of the results.
  longer << d.X, Eigen::MatrixXd::Constant(2, 2, 50.0);
  double b1, se1, p1, b2, se2, p2;
  LogisticReg(d.y, d.X, b1, se1, p1);
  LogisticReg(d.y, longer, b2, se2, p2);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(se1, se2);
  EXPECT_EQ(p1, p2);
}

TEST_F(LogisticRegression, FailedDecompositionGivesTheSentinel) {
  Data d = eight_points();
  d.X(3, 1) = std::numeric_limits<double>::quiet_NaN();
  // Starting from 1 proves that all three outputs are written on failure.
  double b = 1, se = 1, p = 1;
  LogisticReg(d.y, d.X, b, se, p);
  EXPECT_EQ(b, 0.0);
  EXPECT_EQ(se, -9.0);
  EXPECT_EQ(p, -9.0);
}

TEST_F(LogisticRegression, ParallelCallsGiveTheSerialResult) {
  const Data d = five_hundred();
  const int kFits = 32;
  std::vector<Eigen::MatrixXd> designs;
  for (int k = 0; k < kFits; ++k) {
    Eigen::MatrixXd X = d.X;
    // Each fit gets its own tested column, so a result stored in the wrong slot or mixed between
    // threads would show up.
    X.col(2) = Lcg(500 + k).vector(500);
    designs.push_back(X);
  }
  std::vector<double> serial(3 * kFits), parallel(3 * kFits);
  for (int k = 0; k < kFits; ++k) LogisticReg(d.y, designs[k], serial[3 * k], serial[3 * k + 1], serial[3 * k + 2]);
  {
    // Must stay in scope around the parallel loop, so that the algebra inside each of the 8
    // threads does not open a team of its own.
    SingleThreadedAlgebra single;
#pragma omp parallel for num_threads(8) schedule(static)
    // Fit k writes slots 3k to 3k + 2 only, for example 15 to 17 for k = 5, so threads share no
    // output element.
    for (int k = 0; k < kFits; ++k)
      LogisticReg(d.y, designs[k], parallel[3 * k], parallel[3 * k + 1], parallel[3 * k + 2]);
  }
  EXPECT_EQ(parallel, serial);
}

// Fault mended: a fit that separates the classes used to give a huge odds
// ratio with a finite p; the outcome now says the fit cannot be trusted.
TEST_F(LogisticRegression, OutcomeTellsSeparatedAndUnsettledFitsFromConvergedOnes) {
  double b, se, p;
  EXPECT_EQ(logistic_fit(eight_points().y, eight_points().X, b, se, p), LogisticOutcome::converged);
  EXPECT_EQ(logistic_fit(five_hundred().y, five_hundred().X, b, se, p), LogisticOutcome::converged);

  Data separated = eight_points();
  separated.y << 0, 0, 0, 0, 1, 1, 1, 1;  // x = 1..8: every case above every control
  EXPECT_EQ(logistic_fit(separated.y, separated.X, b, se, p), LogisticOutcome::separated);

  Data one_class = eight_points();
  one_class.y.setZero();  // the intercept runs off towards minus infinity
  // Only convergence is ruled out; the test does not fix which other outcome is reported.
  EXPECT_NE(logistic_fit(one_class.y, one_class.X, b, se, p), LogisticOutcome::converged);

  Data broken = eight_points();
  broken.X(3, 1) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(logistic_fit(broken.y, broken.X, b, se, p), LogisticOutcome::failed);
}
