/*
 * Checks the single-step update rules of the REML iteration (average information, Fisher scoring
 * and EM), plus the traces and information matrix they build on, against reference numbers. The
 * fixture forms one projection matrix P at fixed components, and the tests feed it to the rules,
 * so no iteration runs. Where a rule has a plain and a data-set overload, both are held to the
 * same numbers. A second fixture passes one matrix twice to reach the singular branches, whose
 * results show in the shared outcome code and the data set's ai_singular flag.
 */
#include "reml/reml_update_rules.h"

#include <gtest/gtest.h>

#include "reml/reml_iteration.h"
#include "reml/reml_fixtures.h"
#include "stats/matrix_inverse.h"
#include "support/test_support.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// P at cur = (0.4, 0.3, 0.8) on the test problem; the references come from
// /usr/bin/python3 tests/tools/reml_unit_refs.py ("one step" block).
class UpdateRules : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    p_ = reml_problem();
    cur_ = Eigen::Vector3d(0.4, 0.3, 0.8);
    prepare_model(info_, 60, {0, 1, 2}, 2);
    MatrixXd V = 0.4 * p_.A[0] + 0.3 * p_.A[1] + 0.8 * p_.A[2];
    double logdet = 0;
    // The inversion works in place: from here V holds its own inverse, which is what calcu_P
    // takes, so this call has to come first.
    ASSERT_TRUE(comput_inverse_logdet_LDLT_mkl_(V, logdet));
    MatrixXd ViX, XtViX_inv;
    EFILE::calcu_P(V, ViX, XtViX_inv, P_, p_.X);
    Hi_ = MatrixXd::Zero(3, 3);
  }
  RemlProblem p_;
  VectorXd cur_;
  EFILE::eInfo info_;
  MatrixXd P_, Hi_;
};

// A quick check if these are regenerated: the traces weighted by cur sum to tr(PV), which is n
// minus the columns of X. Here 0.4 * 32.626 + 0.3 * 34.530 + 0.8 * 41.988 = 57 = 60 - 3.
const std::vector<double> kTrPA = {32.626242284519464, 34.530467893835386, 41.987953397552005};
const std::vector<double> kHInverse = {
    0.053890896638409291,  0.00018467527567664818, -0.032500616579512448,
    0.00018467527567669548, 0.065627956503125404, -0.046970360440867991,
    -0.032500616579512497, -0.046970360440867963, 0.082935252430944573};
const std::vector<double> kAiUndamped = {0.65583445443755717, 0.45818008280558054, 1.1750949154699366};
const std::vector<double> kAiDamped = {0.48084368760226809, 0.34998490616656347, 0.91852999328850005};
const std::vector<double> kAiHi = {0.049136524818832558, 0.0043097804583028523, -0.034858279338375389, 0.0043097804583028627, 0.062408758757436719, -0.047917928472358678, -0.034858279338375396, -0.047917928472358665, 0.086732813398845657};
const std::vector<double> kFisherStep = {1.0496380773478231, 0.61614063473268632, 1.507579799679718};
// Twice kHInverse entry by entry, for example 2 * 0.05389 = 0.10778.
const std::vector<double> kFisherHi = {
    0.10778179327681858,   0.00036935055135329636, -0.065001233159024896,
    0.00036935055135339095, 0.13125591300625081,  -0.093940720881735981,
    -0.065001233159024993, -0.093940720881735926, 0.16587050486188915};
const std::vector<double> kEmStep = {0.50305551072420063, 0.35462023548595645, 1.272522497260707};

TEST_F(UpdateRules, TracesAndInformationMatrixMatchNumpy) {
  VectorXd trPA;
  EFILE::calcu_tr_PA(P_, trPA, p_.A);
  expect_all_close(trPA, kTrPA, 1e-11, "plain trPA");
  EFILE::calcu_tr_PA(&info_, P_, trPA, p_.A);
  expect_all_close(trPA, kTrPA, 1e-11, "data-set trPA");
  EFILE::calcu_Hi(P_, Hi_, p_.A);
  expect_all_close(Hi_, kHInverse, 1e-9, "plain Hi");
}

TEST_F(UpdateRules, AverageInformationStepIsDampedOnlyAboveOne) {
  const VectorXd Py_want = P_ * p_.y;
  struct Case {
    double dL;
    const std::vector<double>* want;
  } cases[] = {{1.0, &kAiUndamped}, {0.5, &kAiUndamped}, {1.0000001, &kAiDamped},
               {1000, &kAiDamped},  {std::nan(""), &kAiUndamped}};
  // The limit is strict, so exactly 1 is undamped, and NaN falls on the same side because a
  // comparison with it is false. Hi_ carries over from pass to pass, so its old content must not
  // affect the result.
  for (const Case& c : cases) {
    VectorXd varcmp, Py;
    EFILE::ai_reml(P_, Hi_, Py, cur_, varcmp, c.dL, p_.y, p_.A);
    expect_all_close(varcmp, *c.want, 1e-9, "dL " + std::to_string(c.dL));
    expect_all_close(Hi_, kAiHi, 1e-9, "AI^-1");
    EXPECT_LT((Py - Py_want).cwiseAbs().maxCoeff(), 1e-12);
  }
  // The data-set overload addresses matrix reml_components[i]: listing the
  // matrices in another order of the list gives the same step.
  std::vector<MatrixXd> shuffled = {p_.A[2], p_.A[0], p_.A[1]};
  // Component 0 now reads shuffled[1], which is A[0], and likewise for the others, so the order of
  // cur_ still fits.
  info_.reml_components = {1, 2, 0};
  VectorXd varcmp, Py;
  EFILE::ai_reml(&info_, P_, Hi_, Py, cur_, varcmp, 2.0, p_.y, shuffled);
  expect_all_close(varcmp, kAiDamped, 1e-9, "data-set AI");
}

TEST_F(UpdateRules, FisherScoringAndEmMatchTheirFormulas) {
  VectorXd varcmp, Py;
  EFILE::reml_equation(P_, Hi_, Py, varcmp, p_.y, p_.A);
  expect_all_close(varcmp, kFisherStep, 1e-9, "Fisher step");
  expect_all_close(Hi_, kFisherHi, 1e-9, "Fisher Hi");

  varcmp = VectorXd::Zero(3);
  EFILE::em_reml(&info_, P_, Py, cur_, varcmp, p_.y, p_.A);
  expect_all_close(varcmp, kEmStep, 1e-11, "EM step");
  // A component at 0 stays 0 under EM.
  VectorXd zero_first = cur_;
  // varcmp still holds the previous step's 0.503, so the exact 0 must have been written by this
  // call.
  zero_first[0] = 0;
  EFILE::em_reml(P_, Py, zero_first, varcmp, p_.y, p_.A);
  EXPECT_EQ(varcmp[0], 0.0);
}

TEST_F(UpdateRules, SparseMatricesGiveTheDenseResults) {
  info_.within_family = true;
  for (const MatrixXd& A : p_.A) info_.sparse_a.push_back(A.sparseView());
  VectorXd dense_step, sparse_step, Py, trPA;
  // Each call gets its own copy of Hi_ because it overwrites it; Py is shared and not compared.
  MatrixXd dense_Hi = Hi_, sparse_Hi = Hi_;
  EFILE::reml_equation(P_, dense_Hi, Py, dense_step, p_.y, p_.A);
  EFILE::reml_equation(&info_, P_, sparse_Hi, Py, sparse_step, p_.y, p_.A);
  EXPECT_LT((dense_step - sparse_step).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_LT((dense_Hi - sparse_Hi).cwiseAbs().maxCoeff(), 1e-12);
  EFILE::calcu_tr_PA(&info_, P_, trPA, p_.A);
  expect_all_close(trPA, kTrPA, 1e-11, "sparse trPA");
}

// Two equal matrices make every information matrix singular.
class SingularInformation : public UpdateRules {
 protected:
  void SetUp() override {
    // Must run first, since twins_ copies a matrix from p_.
    UpdateRules::SetUp();
    twins_ = {p_.A[0], p_.A[0]};
    info_.reml_components = {0, 1};
    cur2_ = Eigen::Vector2d(0.4, 0.4);
    Hi2_ = MatrixXd::Zero(2, 2);
  }
  std::vector<MatrixXd> twins_;
  VectorXd cur2_;
  MatrixXd Hi2_;
};

TEST_F(SingularInformation, AverageInformationTakesNoStep) {
  set_reml_outcome(0);
  // The 7s are markers that differ from cur2_, so a skipped update can be told from one that
  // returns the current values.
  VectorXd varcmp = Eigen::Vector2d(7, 7), Py;
  EFILE::ai_reml(P_, Hi2_, Py, cur2_, varcmp, 0.5, p_.y, twins_);
  EXPECT_EQ(reml_outcome(), -1);
  EXPECT_EQ(varcmp, Eigen::Vector2d(7, 7));

  // Forced convergence: the flag is set, the code and the components stay,
  // and Hi keeps the AI matrix as it was built.
  set_reml_outcome(0);
  info_.reml_settings.force_converge = true;
  EFILE::ai_reml(&info_, P_, Hi2_, Py, cur2_, varcmp, 0.5, p_.y, twins_);
  EXPECT_TRUE(info_.ai_singular);
  EXPECT_EQ(reml_outcome(), 0);
  EXPECT_EQ(varcmp, Eigen::Vector2d(7, 7));
  // With equal matrices all entries of the AI matrix agree, so this equality shows that Hi2_ was
  // not replaced by an inverse.
  EXPECT_NEAR(Hi2_(0, 1), Hi2_(0, 0), 1e-12 * Hi2_(0, 0));
  set_reml_outcome(0);
}

TEST_F(SingularInformation, FisherScoringEndsTheRunUnlessForced) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the fits run OpenMP code
  VectorXd varcmp, Py;
  VARN_EXPECT_FATAL(EFILE::reml_equation(P_, Hi2_, Py, varcmp, p_.y, twins_),
                    "Error: matrix H is not invertible.");
  info_.reml_settings.force_converge = true;
  varcmp = Eigen::Vector2d(7, 7);
  // Sized and zeroed beforehand so that a write to Py would show.
  Py = VectorXd::Zero(60);
  EFILE::reml_equation(&info_, P_, Hi2_, Py, varcmp, p_.y, twins_);
  EXPECT_TRUE(info_.ai_singular);
  EXPECT_EQ(varcmp, Eigen::Vector2d(7, 7));
  EXPECT_EQ(Py, VectorXd::Zero(60));  // returned before Py was formed
}

}  // namespace
