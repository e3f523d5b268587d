#include "reml/variance_ratios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "reml/reml_fixtures.h"
#include "support/test_support.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

TEST(VarianceRatios, HandWorkedRatioAndItsVariance) {
  VectorXd v = Eigen::Vector2d(1, 3);
  MatrixXd Hi(2, 2);
  Hi << 0.04, -0.01, -0.01, 0.09;
  double Vp = 0, var_Vp = 0, h = 0, var_h = 0;
  EXPECT_DOUBLE_EQ(EFILE::calcu_Vp(Vp, var_Vp, v, Hi), 0.11);
  EXPECT_DOUBLE_EQ(Vp, 4);
  EFILE::calcu_rsq(0, Vp, var_Vp, h, var_h, v, Hi);
  EXPECT_DOUBLE_EQ(h, 0.25);
  EXPECT_NEAR(var_h, 0.0625 * (0.04 / 1 + 0.11 / 16 - 2 * 0.03 / 4), 1e-16);

  EFILE::eInfo info;
  info.reml_components = {0, 1};
  double Vp2 = -1, var_Vp2 = -1;
  EFILE::calcu_Vp(&info, Vp, Vp2, var_Vp, var_Vp2, v, Hi);
  EXPECT_DOUBLE_EQ(Vp, 4);
  EXPECT_EQ(Vp2, 0);
  EXPECT_EQ(var_Vp2, 0);
}

TEST(VarianceRatios, ZeroComponentHasAFiniteStandardErrorMended) {
  // The textbook form divides by v_j^2; the equal form Hi_jj / Vp^2 for
  // v_j = 0 is used instead of not-a-number.
  VectorXd v = Eigen::Vector3d(0, 1, 3);
  MatrixXd Hi(3, 3);
  Hi << 0.02, 0.001, -0.01, 0.001, 0.04, -0.01, -0.01, -0.01, 0.09;
  double Vp, var_Vp, h, var_h;
  EFILE::calcu_Vp(Vp, var_Vp, v, Hi);
  EFILE::calcu_rsq(0, Vp, var_Vp, h, var_h, v, Hi);
  EXPECT_EQ(h, 0);
  EXPECT_DOUBLE_EQ(var_h, 0.02 / 16);
}

TEST(VarianceRatios, SummedRatioOfThreeComponents) {
  EFILE::eInfo info;
  info.reml_components = {0, 1, 2};
  VectorXd v = Eigen::Vector3d(1, 2, 5);
  MatrixXd Hi(3, 3);
  Hi << 0.04, 0.01, -0.01, 0.01, 0.09, -0.02, -0.01, -0.02, 0.16;
  double Vp, var_Vp, sum_h, var_sum_h;
  EFILE::calcu_Vp(Vp, var_Vp, v, Hi);
  EFILE::calcu_sum_hsq(&info, Vp, var_Vp, sum_h, var_sum_h, v, Hi);
  EXPECT_DOUBLE_EQ(sum_h, 3.0 / 8);
  // s = 3, var_s = 0.15, c = 0.12, Vp = 8, var_Vp = 0.25.
  EXPECT_NEAR(var_sum_h, sum_h * sum_h * (0.15 / 9 + 0.25 / 64 - 2 * 0.12 / 24), 1e-15);
}

TEST(VarianceRatios, LiabilityScale) {
  // P = K = 0.5: threshold 0, factor 0.25 / dnorm(0)^2 = pi / 2.
  EXPECT_NEAR(EFILE::transform_hsq_L(0.5, 0.5, 1.0), M_PI / 2, 1e-7);
  // K = 0.1, P = 0.4, h = 0.2, from
  // /usr/bin/python3 -c "from scipy.stats import norm; K=.1;P=.4;
  //   print(0.2*K*K*(1-K)**2/(norm.pdf(norm.isf(K))**2*P*(1-P)))"
  EXPECT_NEAR(EFILE::transform_hsq_L(0.4, 0.1, 0.2), 0.21915823133627188, 1e-7);
}

TEST(VarianceRatios, GeneticCorrelation) {
  // Positions: trait 1 {0, 3}, trait 2 {1, 4}, covariance {2}.
  std::vector<std::vector<int>> pos = {{0, 3}, {1, 4}, {2}};
  VectorXd v(5);
  v << 0.4, 0.9, 0.3, 1.0, 1.0;
  MatrixXd Hi = MatrixXd::Identity(5, 5) * 0.01;
  Hi(0, 2) = Hi(2, 0) = 0.002;
  VectorXd rg, var_rg;
  std::vector<std::string> names;
  EFILE::calcu_rg(v, Hi, rg, var_rg, names, pos);
  ASSERT_EQ(rg.size(), 1);
  EXPECT_DOUBLE_EQ(rg[0], 0.3 / std::sqrt(0.36));
  const double r2 = 0.25;
  EXPECT_NEAR(var_rg[0],
              r2 * (0.01 / (4 * 0.16) + 0.01 / (4 * 0.81) + 0.01 / 0.09 - 0.002 / (0.4 * 0.3)),
              1e-15);
  EXPECT_EQ(names, std::vector<std::string>{"rG"});
  // v_a v_b <= 0 leaves rg and its variance at 0; two pairs are numbered.
  pos = {{0, 3, 5}, {1, 4, 6}, {2, 7}};
  VectorXd w = VectorXd::Ones(8);
  w[0] = -1;
  names.clear();
  MatrixXd I8 = MatrixXd::Identity(8, 8);
  EFILE::calcu_rg(w, I8, rg, var_rg, names, pos);
  EXPECT_EQ(rg[0], 0);
  EXPECT_EQ(var_rg[0], 0);
  EXPECT_EQ(names, (std::vector<std::string>{"rG1", "rG2"}));
}

TEST(VarianceRatios, BendingKeepsTheMean) {
  VectorXd e(4);
  e << -2, -1, 3, 10;
  ASSERT_TRUE(EFILE::bending_eigenval(e));
  const double scale = 10.0 / (13.0 + 5.0 / 901);
  EXPECT_DOUBLE_EQ(e[0], 1.0 / 901 * scale);
  EXPECT_DOUBLE_EQ(e[1], 4.0 / 901 * scale);
  EXPECT_DOUBLE_EQ(e[3], 10 * scale);
  EXPECT_NEAR(e.mean(), 2.5, 1e-14);
  VectorXd positive = Eigen::Vector2d(0.5, 2);
  EXPECT_FALSE(EFILE::bending_eigenval(positive));
  EXPECT_EQ(positive, Eigen::Vector2d(0.5, 2));
}

// A bivariate model of one genetic pair and the residual pair, with
// covariance components for both.
EFILE::eInfo bivariate_info() {
  EFILE::eInfo info;
  info.bivariate = true;
  info.bivar_positions = {{0, 3}, {1, 4}, {2, 5}};
  info.reml_components = {0, 1, 2, 3, 4, 5};
  return info;
}

TEST(VarianceRatios, CorrelationConstraintBendsANonPositiveDefinitePair) {
  EFILE::eInfo info = bivariate_info();
  VectorXd v(6);
  v << 1.0, 1.0, 1.5, 1.0, 1.0, 0.2;  // |rg| = 1.5 in the genetic pair
  EFILE::constrain_rg(&info, v);
  // One negative eigenvalue of a pair bends to 0: the correlation becomes 1.
  EXPECT_NEAR(v[2] / std::sqrt(v[0] * v[1]), 1.0, 1e-12);
  EXPECT_NEAR(v[0] + v[1], 2.0, 1e-12);  // the trace (mean eigenvalue) is kept
  EXPECT_EQ(v[5], 0.2);                   // the residual pair was positive definite
}

// Two fits that both bend a pair; reports how often the note was printed.
[[noreturn]] void bend_twice_and_exit() {
  testing::internal::CaptureStdout();
  EFILE::eInfo info = bivariate_info();
  for (double c : {1.5, 2.0}) {
    VectorXd v(6);
    v << 1.0, 1.0, c, 1.0, 1.0, 0.2;
    EFILE::constrain_rg(&info, v);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  int notes = 0;
  for (std::size_t at = out.find("Note: to constrain the correlation being from -1 to 1");
       at != std::string::npos; at = out.find("Note: to constrain", at + 1))
    ++notes;
  std::fprintf(stderr, "notes=%d\n", notes);
  std::fflush(stderr);
  std::_Exit(0);
}

TEST(VarianceRatios, CorrelationNoteIsPrintedOncePerRun) {
  // In a fresh process (earlier tests may have printed the note already).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(bend_twice_and_exit(), ::testing::ExitedWithCode(0), "notes=1\n");
}

TEST(VarianceRatios, HeldCorrelationMovesTheCovarianceIntoTheTraitMatrices) {
  EFILE::eInfo info = bivariate_info();
  const int n = 4;
  MatrixXd T1 = MatrixXd::Zero(n, n), T2 = MatrixXd::Zero(n, n), Tc = MatrixXd::Zero(n, n);
  T1.topLeftCorner(2, 2) << 1, 0.5, 0.5, 1;
  T2.bottomRightCorner(2, 2) << 1, 0.25, 0.25, 1;
  Tc.topRightCorner(2, 2) << 0.5, 0.1, 0.1, 0.5;
  Tc.bottomLeftCorner(2, 2) = Tc.topRightCorner(2, 2).transpose();
  for (const MatrixXd& m : {T1, T2, Tc}) info.sparse_a_orig.push_back(m.sparseView());
  info.sparse_a = info.sparse_a_orig;
  info.bivar_positions_orig = {{0}, {1}, {2}};
  info.bivar_positions = {{0}, {1}, {}};
  info.fixed_rg = {0.6};
  VectorXd v = Eigen::Vector2d(2.0, 0.5);
  EFILE::update_A(&info, v);
  const MatrixXd got = 2.0 * MatrixXd(info.sparse_a[0]) + 0.5 * MatrixXd(info.sparse_a[1]);
  const MatrixXd want = 2.0 * T1 + 0.5 * T2 + 0.6 * std::sqrt(2.0 * 0.5) * Tc;
  EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 1e-14);
}

}  // namespace
