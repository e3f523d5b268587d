#include "reml/reml_iteration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "reml/reml_fixtures.h"
#include "support/test_support.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// References from /usr/bin/python3 tests/tools/reml_unit_refs.py: scipy's
// maximum of the restricted likelihood of the test problem.
const std::vector<double> kReml3 = {1.052221144920237, 0.65479550727985192, 1.474014439064947};
const double kReml3LogL = -64.114056481677082;
const std::vector<double> kReml3AiHi = {
    0.51359923546897812,  0.045643259760828302, -0.30938688858126739,
    0.045643259760828475, 0.55683279356990245,  -0.42348662499295187,
    -0.30938688858126751, -0.42348662499295164, 0.71447007256388873};
const std::vector<double> kReml3FisherHi = {
    0.5106168833818393,    0.00012814798512094855, -0.27010527717805521,
    0.00012814798512112322, 0.57100670491784078,   -0.4018410463382352,
    -0.27010527717805533,  -0.40184104633823509,  0.66816969987506425};
const double kLogLAtCur = -74.141751027834701;  // at (0.4, 0.3, 0.8)

// One fit of a model on the data set `info`, with its work matrices.
struct Fit {
  MatrixXd ViX, XtViX_inv, Hi, Vi;
  VectorXd Py, varcmp;
  double logL = 0;
  std::string screen;
};

Fit run_fit(EFILE::eInfo& info, RemlProblem& p, VectorXd start, bool priors_given,
            bool no_constrain = false) {
  Fit f;
  const int k = static_cast<int>(info.reml_components.size());
  f.Hi = MatrixXd::Zero(k, k);
  f.varcmp = start;
  set_reml_outcome(0);
  testing::internal::CaptureStdout();
  f.logL = EFILE::reml_iteration(&info, f.ViX, f.XtViX_inv, f.Hi, f.Py, f.varcmp, priors_given,
                                 no_constrain, false, f.Vi, p.A, p.X, p.y);
  f.screen = testing::internal::GetCapturedStdout();
  return f;
}

class RemlIteration : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    p_ = reml_problem();
    prepare_model(info_, 60, {0, 1, 2}, 2);
    double v = (p_.y.array() - p_.y.mean()).square().sum() / 59;
    info_.pheno_var1 = v;
    equal_start_ = VectorXd::Constant(3, v / 3);
    loud = true;
  }
  void TearDown() override { loud = false; set_reml_outcome(0); }
  RemlProblem p_;
  EFILE::eInfo info_;
  VectorXd equal_start_;
};

TEST_F(RemlIteration, EveryMethodReachesTheLikelihoodMaximum) {
  struct Case {
    int method;
    int maxit;
    double tol;
    const std::vector<double>* Hi;
    const char* name;
  } cases[] = {{0, 100, 1e-4, &kReml3AiHi, "AI-REML"},
               {1, 100, 1e-4, &kReml3FisherHi, "Fisher-scoring REML"},
               {2, 5000, 2e-2, &kReml3FisherHi, "EM-REML"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info_.reml_settings.alg = c.method;
    info_.reml_settings.maxit = c.maxit;
    Fit f = run_fit(info_, p_, equal_start_, false);
    EXPECT_EQ(reml_outcome(), 0);
    expect_all_close(f.varcmp, kReml3, c.tol, "estimates");
    EXPECT_NEAR(f.logL, kReml3LogL, c.method == 2 ? 1e-4 : 1e-6);
    expect_all_near(f.Hi, *c.Hi, 10 * c.tol, "sampling covariance");
    EXPECT_EQ(info_.reml_settings.alg, c.method);
    EXPECT_NE(f.screen.find("Calculating prior values of variance components by EM-REML ..."),
              std::string::npos);
    EXPECT_NE(f.screen.find(std::string("Running ") + c.name +
                            " algorithm ...\nIter.\tlogL\tV(O1)\tV(O2)\tV(e)\t\n"),
              std::string::npos);
    EXPECT_NE(f.screen.find("Log-likelihood ratio converged.\n"), std::string::npos);
    // Vi and P belong to the last components evaluated, next to varcmp.
    EXPECT_LT((f.Vi * (kReml3[0] * p_.A[0] + kReml3[1] * p_.A[1] + kReml3[2] * p_.A[2]) -
               MatrixXd::Identity(60, 60))
                  .cwiseAbs()
                  .maxCoeff(),
              50 * c.tol);
    EXPECT_LT((f.Py - info_.reml_p * p_.y).cwiseAbs().maxCoeff(), 1e-10);
  }
}

TEST_F(RemlIteration, ScaleInvariantAndBelowOneMillionthIsABoundary) {
  // y / 1e4 gives components 1e-8 times as large: a converged fit below
  // 1e-6 is reported as on the boundary (-3), still a success.
  p_.y /= 1e4;
  info_.pheno_var1 /= 1e8;
  Fit f = run_fit(info_, p_, equal_start_ / 1e8, false);
  EXPECT_EQ(reml_outcome(), -3);
  expect_all_close(f.varcmp * 1e8, kReml3, 1e-4, "scaled estimates");
}

TEST_F(RemlIteration, FixedComponentsAreEvaluatedOnce) {
  info_.reml_settings.fixed_var = true;
  Fit f = run_fit(info_, p_, Eigen::Vector3d(0.4, 0.3, 0.8), true);
  EXPECT_NEAR(f.logL, kLogLAtCur, 1e-9);
  EXPECT_EQ(f.varcmp, Eigen::Vector3d(0.4, 0.3, 0.8));
  EXPECT_EQ(reml_outcome(), 0);
  EXPECT_NE(f.screen.find("Variance components are fixed at: 0.4 0.3 0.8\n"), std::string::npos);
  EXPECT_NE(f.screen.find("Warning: the model is evaluated at fixed variance components."),
            std::string::npos);
}

TEST_F(RemlIteration, EndingWithoutConvergenceIsNotASuccessMended) {
  // One EM iteration cannot converge: reported as -4 (not as a success),
  // with the method left at EM.
  info_.reml_settings.maxit = 1;
  Fit once = run_fit(info_, p_, equal_start_, false);
  EXPECT_EQ(reml_outcome(), -4);
  EXPECT_EQ(info_.reml_settings.alg, 2);
  EXPECT_NE(once.screen.find("Error: Log-likelihood not converged (stop after 1 iteractions). \n"
                             "You can specify the option --reml-maxit to allow for more "
                             "iterations.\n"),
            std::string::npos);
  // Iterations exhausted: the last completed log-likelihood is returned.
  info_.reml_settings.alg = 0;
  info_.reml_settings.maxit = 3;
  Fit three = run_fit(info_, p_, equal_start_, false);
  EXPECT_EQ(reml_outcome(), -4);
  EXPECT_NE(three.screen.find("(stop after 3 iteractions)"), std::string::npos);
  EXPECT_LT(three.logL, kReml3LogL);
  EXPECT_GT(three.logL, -1e19);
  // Accepting a fit that did not converge is what the two flags ask for.
  info_.reml_settings.allow_no_converge = true;
  run_fit(info_, p_, equal_start_, false);
  EXPECT_EQ(reml_outcome(), 0);
}

// Two copies of one matrix leave the AI matrix singular in the first update:
// with forced convergence the fit stops there, at the starting values, and
// is not a failure.
TEST_F(RemlIteration, ForcedConvergenceStopsAtTheFirstSingularInformationMatrix) {
  info_.reml_components = {2, 2};
  info_.reml_settings.force_converge = true;
  const double v = 0.7;
  Fit f = run_fit(info_, p_, Eigen::Vector2d(v / 2, v / 2), true);
  EXPECT_EQ(reml_outcome(), 0);
  EXPECT_TRUE(info_.ai_singular);
  EXPECT_EQ(f.varcmp, Eigen::Vector2d(v / 2, v / 2));
  // The restricted log-likelihood at V = v I, by hand:
  // -0.5 (n ln v + ln|X'X / v| + y'(I - X (X'X)^-1 X') y / v).
  const MatrixXd XtX = p_.X.transpose() * p_.X;
  const VectorXd residual = p_.y - p_.X * XtX.ldlt().solve(p_.X.transpose() * p_.y);
  const double n = 60;
  const double expected = -0.5 * (n * std::log(v) + std::log((XtX / v).determinant()) +
                                  residual.squaredNorm() / v);
  EXPECT_NEAR(f.logL, expected, 1e-9 * std::fabs(expected));
  EXPECT_NE(f.screen.find("Warning: the information matrix is not invertible.\n"), std::string::npos);
  EXPECT_NE(f.screen.find("Warning: Log-likelihood not converged. Results are not reliable.\n"),
            std::string::npos);
  EXPECT_EQ(f.screen.find("Running AI-REML"), std::string::npos);  // no second iteration

  // Evaluated at fixed components, the warning says so instead.
  info_.ai_singular = false;
  info_.reml_settings.fixed_var = true;
  f = run_fit(info_, p_, Eigen::Vector2d(v / 2, v / 2), true);
  EXPECT_NE(f.screen.find("Warning: the model is evaluated at fixed variance components."),
            std::string::npos);
  EXPECT_EQ(f.screen.find("Results are not reliable"), std::string::npos);
}

TEST_F(RemlIteration, ResidualOnlyModelNeedsNoFactorisation) {
  info_.reml_components = {2};
  MatrixXd Vi;
  double logdet = 0;
  int unused = 0;
  VectorXd v = VectorXd::Constant(1, 2.0);
  ASSERT_TRUE(EFILE::calcu_Vi(&info_, Vi, v, logdet, unused, p_.A));
  EXPECT_EQ(Vi, MatrixXd::Identity(60, 60) * 0.5);
  EXPECT_DOUBLE_EQ(logdet, 60 * std::log(2.0));
  // A variance that is not positive is no positive-definite V.
  v[0] = -1;
  EXPECT_FALSE(EFILE::calcu_Vi(&info_, Vi, v, logdet, unused, p_.A));

  // With several components: log|V| and log|X'V^-1X| from numpy.
  info_.reml_components = {0, 1, 2};
  VectorXd cur = Eigen::Vector3d(0.4, 0.3, 0.8);
  ASSERT_TRUE(EFILE::calcu_Vi(&info_, Vi, cur, logdet, unused, p_.A));
  EXPECT_NEAR(logdet, 21.273488424977348, 1e-11);
  MatrixXd ViX, XtViX_inv, P;
  EXPECT_NEAR(EFILE::calcu_P(Vi, ViX, XtViX_inv, P, p_.X), 8.188452630317645, 1e-11);
  EXPECT_NEAR(P(3, 7), 0.017326241595241897, 1e-13);
}

TEST(ConstrainVarcmp, RaisesNegativesAndSharesTheCost) {
  struct Case {
    double Vp;
    std::vector<double> in, out;
    int count;
  } cases[] = {
      {1, {-0.5, 2, 3}, {1e-6, 2 - 0.2500005, 3 - 0.2500005}, 1},
      {2, {-0.1, -0.2, 1.0}, {2e-6, 2e-6, 1 - 0.300004}, 2},
      {1, {0, 1}, {0, 1}, 0},  // exactly 0 is left alone
      {1, {-1, 0.2, 5}, {1e-6, 0.2, 5 - 0.5000005}, 1},  // 0.2 is below the share
  };
  for (const Case& c : cases) {
    VectorXd v = Eigen::Map<const VectorXd>(c.in.data(), c.in.size());
    EXPECT_EQ(EFILE::constrain_varcmp(c.Vp, v), c.count);
    for (std::size_t j = 0; j < c.out.size(); ++j) EXPECT_NEAR(v[j], c.out[j], 1e-15) << j;
  }
}

// A trait that alternates in sign along the individuals: every positive
// relationship matrix gets a negative estimate.
class NegativeComponents : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    const int n = 40;
    MatrixXd ar(n, n), block = MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        ar(i, j) = std::pow(0.6, std::abs(i - j));
        block(i, j) = i == j ? 1.0 : (i / 4 == j / 4 ? 0.5 : 0.0);
      }
    p_.A = {ar, block, MatrixXd::Identity(n, n)};
    p_.X = MatrixXd::Ones(n, 1);
    p_.y.resize(n);
    for (int i = 0; i < n; ++i) p_.y[i] = (i % 2 ? -1.0 : 1.0) * (1 + 0.3 * std::sin(i));
    prepare_model(info_, n, {0, 2}, 2);
    info_.pheno_var1 = (p_.y.array() - p_.y.mean()).square().sum() / (n - 1);
  }
  void TearDown() override { set_reml_outcome(0); }
  RemlProblem p_;
  EFILE::eInfo info_;
};

TEST_F(NegativeComponents, ConstrainedAtConvergenceIsMinusFive) {
  // A weaker alternation in noise: the free estimate is mildly negative.
  p_.y = 0.1 * p_.y + Lcg(7).vector(40);
  info_.pheno_var1 = (p_.y.array() - p_.y.mean()).square().sum() / 39;
  const VectorXd start = VectorXd::Constant(2, info_.pheno_var1 / 2);
  Fit f = run_fit(info_, p_, start, false);
  EXPECT_EQ(reml_outcome(), -5);
  EXPECT_DOUBLE_EQ(f.varcmp[0], info_.pheno_var1 * 1e-6);
  // Without the constraint the estimate converges below 0: a boundary.
  Fit free = run_fit(info_, p_, start, false, true);
  EXPECT_EQ(reml_outcome(), -3);
  EXPECT_LT(free.varcmp[0], -0.05);
}

TEST_F(NegativeComponents, MoreThanHalfConstrainedStops) {
  info_.reml_components = {0, 1, 2};
  loud = true;
  Fit f = run_fit(info_, p_, VectorXd::Constant(3, info_.pheno_var1 / 3), false);
  loud = false;
  EXPECT_EQ(reml_outcome(), -2);
  EXPECT_NE(f.screen.find("Error: analysis stopped because more than half of the variance "
                          "components are constrained."),
            std::string::npos);
}

TEST_F(NegativeComponents, NotPositiveDefiniteInTheFirstIterationFailsCleanly) {
  // Starting values that give no positive-definite V: the fallback to the
  // previous components (the same ones) fails too; there is no P yet.
  loud = true;
  Fit f = run_fit(info_, p_, Eigen::Vector2d(-1.0, 0.1), true);
  loud = false;
  EXPECT_EQ(reml_outcome(), -1);
  EXPECT_NE(f.screen.find("Warning: V matrix is not positive-definite.\n"
                          "Error: V matrix is not positive-definite.\n"),
            std::string::npos);
  EXPECT_EQ(f.logL, -1e20);
}

TEST_F(NegativeComponents, FallbackToThePreviousComponentsIsNotConvergedMended) {
  // Unconstrained, the first AI step leaves the positive-definite region;
  // the fit falls back to the components of the previous iteration and
  // stops there, reported as not converged instead of as a success.
  loud = true;
  Fit f = run_fit(info_, p_, VectorXd::Constant(2, info_.pheno_var1 / 2), false, true);
  loud = false;
  EXPECT_EQ(reml_outcome(), -4);
  EXPECT_NE(f.screen.find("1\t-27.66\t-39.05402\t11.25193\t\nWarning: V matrix is not "
                          "positive-definite.\nError: Log-likelihood not converged (stop after 2 "
                          "iteractions)."),
            std::string::npos);
  // Everything left belongs to the previous, invertible components.
  EXPECT_NEAR(f.varcmp[0], 0.509741, 1e-6);
  EXPECT_NEAR(f.varcmp[1], 0.889673, 1e-6);
  EXPECT_NEAR(f.logL, -27.66, 5e-3);
  const MatrixXd V = f.varcmp[0] * p_.A[0] + f.varcmp[1] * p_.A[2];
  EXPECT_LT((f.Vi * V - MatrixXd::Identity(40, 40)).cwiseAbs().maxCoeff(), 1e-10);
  EXPECT_TRUE(f.Hi.allFinite());
}

TEST(FamilyBlocks, BlockWiseInversionMatchesTheDenseFit) {
  apply_thread_count(1);
  RemlProblem p = reml_problem();
  EFILE::eInfo dense, family;
  prepare_model(dense, 60, {1, 2}, 2);
  prepare_model(family, 60, {1, 2}, 2);
  dense.pheno_var1 = family.pheno_var1 = (p.y.array() - p.y.mean()).square().sum() / 59;
  family.within_family = true;
  for (const MatrixXd& A : p.A) family.sparse_a.push_back(A.sparseView());
  for (int b = 4; b < 59; b += 5) family.family_breaks.push_back(b);
  const VectorXd start = VectorXd::Constant(2, dense.pheno_var1 / 2);
  Fit a = run_fit(dense, p, start, false);
  ASSERT_EQ(reml_outcome(), 0);
  Fit b = run_fit(family, p, start, false);
  ASSERT_EQ(reml_outcome(), 0);
  EXPECT_LT((a.varcmp - b.varcmp).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_NEAR(a.logL, b.logL, 1e-9);
  EXPECT_LT((a.Vi - b.Vi).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(FamilyBlocks, FailedBlockIsNamedByItsNumber) {
  apply_thread_count(1);
  // n = 8, breaks {2, 5}: blocks 0-2, 3-5, 6-7; the middle block of the
  // relationship matrix is indefinite.
  const int n = 8;
  MatrixXd A = MatrixXd::Identity(n, n);
  A.block(3, 3, 3, 3) << 1, 3, 0, 3, 1, 0, 0, 0, 1;
  EFILE::eInfo info;
  prepare_model(info, n, {0, 1}, 1);
  info.within_family = true;
  info.family_breaks = {2, 5};
  info.sparse_a = {A.sparseView(), MatrixXd::Identity(n, n).sparseView()};
  RemlProblem p;
  p.A = {A, MatrixXd::Identity(n, n)};
  p.X = MatrixXd::Ones(n, 1);
  p.y = VectorXd::LinSpaced(n, 0, 1);
  info.pheno_var1 = 1;
  Fit f = run_fit(info, p, Eigen::Vector2d(1.0, 0.1), true);
  EXPECT_EQ(reml_outcome(), -1);
  EXPECT_NE(f.screen.find("Error: the sub-matrix of V for the 2-th family is not invertible.\n"),
            std::string::npos);
  EXPECT_EQ(f.screen.find("1-th family"), std::string::npos);
  set_reml_outcome(0);
}

}  // namespace
