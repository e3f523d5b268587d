/*
 * Checks the routines that replace y, or each column of Y, by its residuals after regression on
 * the covariates C. The getResidual forms fit the regression themselves and leave missing entries
 * as they were, while the fast_getResidual forms apply a projection supplied by the caller.
 * Results are written over the input, so the tests copy whatever they need again beforehand.
 * Values are compared with statsmodels or hand calculation, and unusable input must end the run
 * with one of three messages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "stats/kernel_fixtures.h"
#include "stats/residuals.h"
#include "support/test_support.h"

namespace {

class Residuals : public KernelOutputTest {};

// The vector and matrix forms word a row mismatch differently, so the tests also pin which form
// reports which text.
const char kMulticollinear[] = "ERROR: Maybe there is multicollinearity in the covariates\\.";
const char kRowsDiffer[] = "Error: The row number of C and the length of y do not match\\.";
const char kYRowsDiffer[] = "Error: The row number of C and Y not match\\.";

}  // namespace

TEST_F(Residuals, VectorMatchesStatsmodelsAndKeepsMissingEntries) {
  OlsData d = ols_data();
  const Eigen::MatrixXd& C = d.C;
  Eigen::VectorXd& y = d.y;
  const int n = 100;
  // The entries are marked missing before the fit, so these rows must drop out of both y and C.
  y(3) = y(50) = y(77) = 1e10;
  getResidual(y, C);
  EXPECT_EQ(y(3), 1e10);
  EXPECT_EQ(y(50), 1e10);
  EXPECT_EQ(y(77), 1e10);
  // Pinned from: /usr/bin/python3 tests/tools/stats_kernel_refs.py
  // (statsmodels OLS(y[kept], C[kept]).resid at rows 0, 1, 2, 4, 99; sum of squares)
  const int rows[5] = {0, 1, 2, 4, 99};
  // Row 3 is passed over because it is missing.
  const double want[5] = {-0.087333912731051844, 0.42875538504213173, -0.27074906763077411,
                          -0.079372216651433347, 0.048260581346200038};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(y(rows[k]), want[k], 1e-13) << rows[k];
  double ss = 0;
  // The sum covers the rows not pinned one by one; a single 1e10 left in would swamp it.
  for (int i = 0; i < n; ++i)
    if (y(i) < 1e9) ss += y(i) * y(i);
  EXPECT_NEAR(ss, 8.2521078224973525, 1e-12);
}

TEST_F(Residuals, HandWorkedCasesOfBothForms) {
  Eigen::VectorXd y(5);
  y << 1, 2, 3, 1e10, 5;
  const Eigen::MatrixXd ones5 = Eigen::MatrixXd::Ones(5, 1);
  getResidual(y, ones5);
  Eigen::VectorXd want(5);
  // The present values average (1 + 2 + 3 + 5) / 4 = 2.75, which is subtracted from each of them.
  want << -1.75, -0.75, 0.25, 1e10, 2.25;
  EXPECT_LT((y - want).cwiseAbs().maxCoeff(), 1e-14);

  // The matrix form counts 2e5 as missing; the vector form uses it.
  Eigen::MatrixXd Y(4, 2);
  // Filled row by row, so the columns are (1, 2e5, 3, 5) and (1, 2, 3, 6). Both have mean 3, the
  // first without its missing entry. Row 1 still counts in the second column, so missingness is
  // handled per column.
  Y << 1, 1, 2e5, 2, 3, 3, 5, 6;
  // Copied before the matrix call overwrites Y.
  Eigen::VectorXd v = Y.col(0);
  const Eigen::MatrixXd ones4 = Eigen::MatrixXd::Ones(4, 1);
  getResidual(Y, ones4);
  getResidual(v, ones4);
  Eigen::MatrixXd wantY(4, 2);
  wantY << -2, -2, 2e5, -1, 0, 0, 2, 3;
  EXPECT_LT((Y - wantY).cwiseAbs().maxCoeff(), 1e-10);
  EXPECT_NEAR(v(1), 2e5 - (1 + 2e5 + 3 + 5) / 4.0, 1e-9);

  // Without covariates there is nothing to subtract.
  Eigen::VectorXd same(3);
  same << 4, 1e10, 6;
  getResidual(same, Eigen::MatrixXd(3, 0));
  EXPECT_EQ(same, Eigen::Vector3d(4, 1e10, 6));
}

TEST_F(Residuals, FastFormsSubtractTheGivenProjection) {
  Eigen::MatrixXd Y(3, 2), want(3, 2);
  Y << 1, 2, 2, 2, 3, 5;
  want << -1, -1, 0, -1, 1, 2;
  const Eigen::MatrixXd C = Eigen::MatrixXd::Ones(3, 1);
  Eigen::MatrixXd M(1, 1);
  // For a single column of ones, C'C = 3, so M is its inverse.
  M << 1.0 / 3;
  Eigen::MatrixXd Y1 = Y, Y2 = Y;
  fast_getResidual(Y1, C, M);
  EXPECT_LT((Y1 - want).cwiseAbs().maxCoeff(), 1e-15);
  // This overload takes the whole projection C M C', here 1/3 in every cell, so it subtracts the
  // column means 2 and 3 just as the other does.
  fast_getResidual(Y2, Eigen::MatrixXd::Constant(3, 3, 1.0 / 3));
  EXPECT_LT((Y2 - want).cwiseAbs().maxCoeff(), 1e-15);
}

TEST_F(Residuals, MulticollinearOrEmptyDataEndTheRun) {
  Eigen::VectorXd y(3);
  y << 1, 2, 4;
  // With no row left to fit, the vector form reports multicollinearity, whereas the matrix form
  // below gives the row-count message.
  Eigen::VectorXd all_missing = Eigen::VectorXd::Constant(3, 1e10);
  Eigen::MatrixXd Y = Eigen::MatrixXd::Constant(3, 1, 2e5);
  const Eigen::MatrixXd twice = Eigen::MatrixXd::Ones(3, 2), ones = Eigen::MatrixXd::Ones(3, 1);
  VARN_EXPECT_FATAL(getResidual(y, twice), kMulticollinear);
  VARN_EXPECT_FATAL(getResidual(all_missing, ones), kMulticollinear);
  VARN_EXPECT_FATAL(getResidual(Y, ones), kRowsDiffer);
}

TEST_F(Residuals, SizeMismatchesEndTheRun) {
  Eigen::VectorXd y3 = Eigen::VectorXd::Ones(3), empty(0);
  Eigen::MatrixXd Y3 = Eigen::MatrixXd::Ones(3, 2), Y0(0, 2);
  const Eigen::MatrixXd C4 = Eigen::MatrixXd::Ones(4, 1), C0(0, 1), M = Eigen::MatrixXd::Ones(1, 1);
  VARN_EXPECT_FATAL(getResidual(y3, C4), kRowsDiffer);
  // Zero rows on both sides do match, but empty input is refused with the same text as a mismatch.
  VARN_EXPECT_FATAL(getResidual(empty, C0), kRowsDiffer);
  VARN_EXPECT_FATAL(getResidual(Y3, C4), kYRowsDiffer);
  VARN_EXPECT_FATAL(getResidual(Y0, C0), kYRowsDiffer);
  VARN_EXPECT_FATAL(fast_getResidual(Y3, C4, M), kYRowsDiffer);
  VARN_EXPECT_FATAL(fast_getResidual(Y0, C0, M), kYRowsDiffer);
  // Here the 4 x 4 projection itself is what disagrees with the three rows of Y3.
  VARN_EXPECT_FATAL(fast_getResidual(Y3, Eigen::MatrixXd::Ones(4, 4)), kYRowsDiffer);
}
