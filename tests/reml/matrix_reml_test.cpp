// REML on plain matrices: the two-component form in the eigen basis of the
// relationship matrix and the general form on a list of dense matrices.
//
// Reference numbers: OMP_NUM_THREADS=1 /usr/bin/python3
// tests/tools/matrix_reml_reference.py (direct maximisation of the
// restricted log-likelihood with scipy on the data of matrix_reml_fixture.h).
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lapacke.h>

#include "base/log.h"
#include "base/threads.h"
#include "reml/eigen_basis_reml.h"
#include "reml/matrix_reml.h"
#include "reml/matrix_reml_fixture.h"
#include "support/test_support.h"

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

const double kVp = 1.97539349326;
const double kTwoVarcmp[] = {1.09543744982, 0.856516373326};
const double kTwoLogL = -33.1140775596;
const double kTwoB[] = {2.04106789682, 0.400758610297};
const double kTwoVarb[] = {0.0478600780981, 0.07368841303};
const double kStartLogL = -33.7552219762;  // at (0.25 Vp, 0.75 Vp)

void expect_rel(double actual, double expected, double tol, const std::string& what) {
  EXPECT_NEAR(actual, expected, tol * std::fabs(expected)) << what;
}

struct EigenFit {
  std::vector<double> priors, priors_var;
  VectorXd b, varb;
  MatrixXd Vi;
  int status = 99;
};

struct Decomposed {
  matrix_reml_fixture::Data d;
  MatrixXd U;
  VectorXd e;
  std::vector<MatrixXd> A;
};

Decomposed decomposed(int n) {
  Decomposed s;
  s.d = matrix_reml_fixture::make_data(n);
  EFILE::eigen_decompose_relationship(s.d.A0, s.U, s.e);
  s.A = {s.d.A0, MatrixXd::Identity(n, n)};
  return s;
}

EigenFit fit_two_component(Decomposed& s, VectorXd& y, int method, int max_iter,
                           std::vector<double> priors_var = {}) {
  EigenFit f;
  f.priors_var = priors_var;
  EFILE::reml(false, true, f.priors, f.priors_var, false, 2, s.d.X, y, s.A, s.U, s.e, f.Vi, method,
              max_iter, f.b, f.varb);
  f.status = remlstatus;
  return f;
}

// The program runs its algebra on the --thread-num team (1 by default).
class MatrixRemlTest : public ::testing::Test {
 protected:
  void SetUp() override { apply_thread_count(1); }
};

}  // namespace

TEST_F(MatrixRemlTest, eigen_decomposition_is_ascending_and_reconstructs_the_matrix) {
  Decomposed s = decomposed(40);
  for (int k = 1; k < s.e.size(); ++k) EXPECT_LE(s.e[k - 1], s.e[k]);
  const MatrixXd back = s.U * s.e.asDiagonal() * s.U.transpose();
  EXPECT_LT((back - s.d.A0).cwiseAbs().maxCoeff(), 1e-12);
}

TEST_F(MatrixRemlTest, two_component_form_matches_numpy_for_every_update_rule) {
  Decomposed s = decomposed(40);
  // The fixed effects belong to the components with which the last
  // iteration started, a small step from the optimum for AI and Fisher
  // scoring; EM creeps towards the optimum and meets the stopping rule a
  // little short of it.
  const struct {
    int method;
    double tol;
  } cases[] = {{0, 1e-5}, {1, 1e-5}, {2, 2e-3}};
  for (const auto& c : cases) {
    const std::string what = "method " + std::to_string(c.method);
    EigenFit f = fit_two_component(s, s.d.y, c.method, 10000);
    EXPECT_EQ(f.status, 0) << what;
    ASSERT_EQ(f.priors_var.size(), 2u) << what;
    ASSERT_EQ(f.b.size(), 2) << what;
    for (int i = 0; i < 2; ++i) {
      expect_rel(f.priors_var[i], kTwoVarcmp[i], c.tol, what + " varcmp");
      expect_rel(f.b[i], kTwoB[i], c.tol, what + " b");
      expect_rel(f.varb[i], kTwoVarb[i], c.tol, what + " varb");
    }
  }
}

TEST_F(MatrixRemlTest, two_component_vi_is_the_inverse_of_v_at_the_estimates) {
  Decomposed s = decomposed(40);
  EigenFit f = fit_two_component(s, s.d.y, 0, 100);
  ASSERT_EQ(f.status, 0);
  // Vi belongs to the components with which the last iteration started,
  // which differ from the final ones by less than the convergence rule.
  const MatrixXd V = kTwoVarcmp[0] * s.d.A0 + kTwoVarcmp[1] * MatrixXd::Identity(40, 40);
  EXPECT_LT((f.Vi * V - MatrixXd::Identity(40, 40)).cwiseAbs().maxCoeff(), 1e-4);
}

TEST_F(MatrixRemlTest, reml_iter_returns_the_restricted_log_likelihood) {
  Decomposed s = decomposed(40);
  MatrixXd ViX, XtViX_inv, Hi = MatrixXd::Zero(2, 2), Vi;
  VectorXd Py, varcmp(2);
  varcmp << 0.5 * kVp, 0.5 * kVp;
  remlstatus = 0;
  const double L = EFILE::reml_iter(ViX, XtViX_inv, Hi, Py, varcmp, false, false, Vi, s.U, s.e,
                                    s.A, s.d.X, s.d.y, 0, 100, kVp);
  EXPECT_EQ(remlstatus, 0);
  EXPECT_NEAR(L, kTwoLogL, 1e-6);
  expect_rel(varcmp[0], kTwoVarcmp[0], 1e-5, "v0");
  // The products of the last evaluated components: Py = P y, XtViX_inv the
  // inverse of X'ViX, and Hi a positive-definite sampling covariance.
  const MatrixXd P = Vi - ViX * XtViX_inv * ViX.transpose();
  EXPECT_LT((P * s.d.y - Py).cwiseAbs().maxCoeff(), 1e-10);
  EXPECT_LT((XtViX_inv * (s.d.X.transpose() * ViX) - MatrixXd::Identity(2, 2)).cwiseAbs().maxCoeff(),
            1e-10);
  EXPECT_GT(Hi(0, 0), 0);
  EXPECT_GT(Hi.determinant(), 0);
}

TEST_F(MatrixRemlTest, single_variance_prior_starts_the_residual_at_vp_minus_it) {
  // With priors_var = {w} the fit starts at (w, Vp - w); the loud report of
  // iteration 0 shows the log-likelihood there.
  Decomposed s = decomposed(40);
  loud = true;
  testing::internal::CaptureStdout();
  EigenFit f = fit_two_component(s, s.d.y, 0, 100, {0.25 * kVp});
  const std::string out = testing::internal::GetCapturedStdout();
  loud = false;
  EXPECT_EQ(f.status, 0);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "logL: %.3f\n", kStartLogL);
  EXPECT_NE(out.find("40 observations, 2 fixed effect(s), and 2 variance component(s)(including "
                     "residual variance).\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_EQ(out.find("Updated prior values"), std::string::npos) << out;
  EXPECT_NE(out.find("Log-likelihood ratio converged.\n"), std::string::npos) << out;
}

TEST_F(MatrixRemlTest, constant_trait_fails_in_the_first_iteration) {
  Decomposed s = decomposed(40);
  VectorXd y = VectorXd::Constant(40, 3.0);
  testing::internal::CaptureStdout();
  EigenFit f = fit_two_component(s, y, 0, 100);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.status, -1);
  EXPECT_NE(out.find("Error: V matrix is not positive-definite.\n"), std::string::npos);
  EXPECT_EQ(f.b.size(), 0);
  EXPECT_EQ(f.varb.size(), 0);
  // remloasi: the components reach priors_var even after a failed fit.
  ASSERT_EQ(f.priors_var.size(), 2u);
  EXPECT_EQ(f.priors_var[0], 0.0);
  EXPECT_EQ(f.Vi.size(), 0);  // no V was ever inverted
}

TEST_F(MatrixRemlTest, running_out_of_iterations_is_not_reported_as_converged) {
  // A single iteration can never meet the convergence rule; the fit is
  // reported as not converged (-4) and gives no fixed effects.
  Decomposed s = decomposed(40);
  for (int max_iter : {1, 2}) {
    testing::internal::CaptureStdout();
    EigenFit f = fit_two_component(s, s.d.y, 0, max_iter);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.status, -4) << max_iter;
    EXPECT_NE(out.find("Error: Log-likelihood not converged (stop after " +
                       std::to_string(max_iter) + " iteractions). \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(f.b.size(), 0) << max_iter;
    EXPECT_EQ(f.priors_var.size(), 2u) << max_iter;
  }
}

TEST_F(MatrixRemlTest, sample_size_limit_is_ten) {
  Decomposed s10 = decomposed(10);
  EigenFit f = fit_two_component(s10, s10.d.y, 0, 100);
  EXPECT_NE(f.status, 99);
  Decomposed s9 = decomposed(9);
  VARN_EXPECT_FATAL(fit_two_component(s9, s9.d.y, 0, 100), "Error: sample size is too small\\.");
}

TEST_F(MatrixRemlTest, infinite_phenotypic_variance_ends_the_run) {
  Decomposed s = decomposed(40);
  VectorXd y = s.d.y;
  y[3] = 1e300;
  VARN_EXPECT_FATAL(fit_two_component(s, y, 0, 100),
                    "Error: the phenotypic variance is infinite\\. Please check the missing data "
                    "in your phenotype file\\. Missing values should be represented by \"NA\" or "
                    "\"-9\"\\.");
}

TEST_F(MatrixRemlTest, outcome_belongs_to_each_threads_own_fit) {
  // Two threads fit at once: the first fit fails, the second succeeds, and
  // each thread reads its own outcome.
  Decomposed s = decomposed(40);
  VectorXd constant = VectorXd::Constant(40, 1.0);
  EigenFit fits[2];
  testing::internal::CaptureStdout();
#pragma omp parallel for num_threads(2) schedule(static, 1)
  for (int t = 0; t < 2; ++t) fits[t] = fit_two_component(s, t == 0 ? constant : s.d.y, 0, 100);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fits[0].status, -1);
  EXPECT_EQ(fits[1].status, 0);
  ASSERT_EQ(fits[1].b.size(), 2);
  expect_rel(fits[1].b[1], kTwoB[1], 1e-5, "b");
}

TEST_F(MatrixRemlTest, eigen_inverses_agree_with_a_direct_inverse) {
  Decomposed s = decomposed(20);
  VectorXd v(2);
  v << 0.7, 0.4;
  const MatrixXd V = v[0] * s.d.A0 + v[1] * MatrixXd::Identity(20, 20);
  const MatrixXd direct = V.inverse();
  const double direct_logdet = std::log(V.determinant());
  MatrixXd Vi1, Vi2;
  double ld1 = 0, ld2 = 0;
  ASSERT_TRUE(EFILE::calcu_Vi(Vi1, v, ld1, s.U, s.e));
  ASSERT_TRUE(EFILE::calcu_Vii(Vi2, v, ld2, s.U, s.e));
  EXPECT_LT((Vi1 - direct).cwiseAbs().maxCoeff(), 1e-10);
  EXPECT_LT((Vi2 - direct).cwiseAbs().maxCoeff(), 1e-10);
  EXPECT_NEAR(ld1, direct_logdet, 1e-10);
  EXPECT_NEAR(ld2, direct_logdet, 1e-10);
  // A V with an eigenvalue below 1e-8 is refused and Vi left as it was.
  VectorXd bad(2);
  bad << 1.0, -s.e[0];  // the smallest eigenvalue of V becomes 0
  MatrixXd untouched = MatrixXd::Constant(2, 2, 5.0);
  EXPECT_FALSE(EFILE::calcu_Vi(untouched, bad, ld1, s.U, s.e));
  EXPECT_EQ(untouched(1, 1), 5.0);
}

// ---- general form ----

namespace {

const double kThreeVarcmp[] = {0.978695320597, 0.237967993238, 0.746155578847};
const double kThreeB[] = {2.03778030185, 0.399247234724};
const double kThreeVarb[] = {0.0854376482254, 0.0731121002049};
const double kThreeStartLogL = -33.4065893213;  // at Vp/3 for each component

struct GeneralFit {
  std::vector<double> priors, priors_var, varcmp;
  VectorXd b, varb;
  MatrixXd Vi;
  int status = 99;
};

GeneralFit fit_general(std::vector<MatrixXd>& A, matrix_reml_fixture::Data& d, int method,
                       std::vector<double> priors = {}) {
  GeneralFit f;
  f.priors = priors;
  EFILE::reml(false, true, f.priors, f.priors_var, false, 2, d.X, d.y, A, f.Vi, method, 10000,
              f.b, f.varb, f.varcmp);
  f.status = remlstatus;
  return f;
}

}  // namespace

TEST_F(MatrixRemlTest, eigen_form_general_form_and_numpy_agree_on_one_matrix) {
  Decomposed s = decomposed(40);
  EigenFit eigen = fit_two_component(s, s.d.y, 0, 100);
  GeneralFit general = fit_general(s.A, s.d, 0);
  ASSERT_EQ(eigen.status, 0);
  ASSERT_EQ(general.status, 0);
  ASSERT_EQ(general.varcmp.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    expect_rel(general.varcmp[i], kTwoVarcmp[i], 1e-5, "general varcmp");
    expect_rel(general.b[i], kTwoB[i], 1e-5, "general b");
    expect_rel(general.varb[i], kTwoVarb[i], 1e-5, "general varb");
    // The two forms run the same iterations, so they agree far more
    // closely than either agrees with the optimum.
    expect_rel(eigen.priors_var[i], general.varcmp[i], 1e-9, "eigen vs general varcmp");
    expect_rel(eigen.b[i], general.b[i], 1e-9, "eigen vs general b");
    expect_rel(eigen.varb[i], general.varb[i], 1e-9, "eigen vs general varb");
  }
  EXPECT_LT((eigen.Vi - general.Vi).cwiseAbs().maxCoeff(), 1e-9);
}

TEST_F(MatrixRemlTest, general_form_fits_three_components_like_numpy) {
  matrix_reml_fixture::Data d = matrix_reml_fixture::make_data(40);
  std::vector<MatrixXd> A = {d.A0, d.A1, MatrixXd::Identity(40, 40)};
  for (int method : {0, 1}) {
    GeneralFit f = fit_general(A, d, method);
    const std::string what = "method " + std::to_string(method);
    ASSERT_EQ(f.status, 0) << what;
    ASSERT_EQ(f.varcmp.size(), 3u) << what;
    for (int i = 0; i < 3; ++i) expect_rel(f.varcmp[i], kThreeVarcmp[i], 1e-4, what + " varcmp");
    for (int i = 0; i < 2; ++i) {
      expect_rel(f.b[i], kThreeB[i], 1e-5, what + " b");
      expect_rel(f.varb[i], kThreeVarb[i], 1e-4, what + " varb");
    }
  }
}

TEST_F(MatrixRemlTest, general_form_without_starting_values_splits_vp_equally) {
  matrix_reml_fixture::Data d = matrix_reml_fixture::make_data(40);
  std::vector<MatrixXd> A = {d.A0, d.A1, MatrixXd::Identity(40, 40)};
  loud = true;
  testing::internal::CaptureStdout();
  GeneralFit f = fit_general(A, d, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  loud = false;
  char expected[64];
  std::snprintf(expected, sizeof(expected), "\nlogL: %.3f\n", kThreeStartLogL);
  EXPECT_NE(out.find("Updated prior values: "), std::string::npos) << out;
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_NE(out.find("and 3 variance component(s)"), std::string::npos) << out;
}

TEST_F(MatrixRemlTest, general_form_prior_fractions_may_sum_to_one_but_not_beyond) {
  matrix_reml_fixture::Data d = matrix_reml_fixture::make_data(40);
  std::vector<MatrixXd> A = {d.A0, d.A1, MatrixXd::Identity(40, 40)};
  GeneralFit f = fit_general(A, d, 0, {0.5, 0.5});  // the residual starts at 0
  EXPECT_EQ(f.status, 0);
  VARN_EXPECT_FATAL(fit_general(A, d, 0, {0.5, 0.5000001}),
                    "Error: --reml-priors\\. The sum of all prior values should not exceed 1\\.0\\.");
  VARN_EXPECT_FATAL(fit_general(A, d, 0, {0.5}),
                    "Error: in option --reml-priors\\. There are 3 variance components\\. At least 2 "
                    "prior values should be specified\\.");
}

TEST_F(MatrixRemlTest, single_matrix_list_is_the_residual_alone) {
  std::vector<MatrixXd> A = {MatrixXd::Identity(12, 12)};
  VectorXd v(1);
  v << 2.5;
  MatrixXd Vi;
  double logdet = 0;
  ASSERT_TRUE(EFILE::calcu_Vi(Vi, v, logdet, A));
  EXPECT_LT((Vi - MatrixXd::Identity(12, 12) / 2.5).cwiseAbs().maxCoeff(), 1e-15);
  EXPECT_NEAR(logdet, 12 * std::log(2.5), 1e-12);
  v << 0.0;  // not positive definite
  EXPECT_FALSE(EFILE::calcu_Vi(Vi, v, logdet, A));
}

// A relationship matrix of a few hundred individuals gives the same bits
// whatever the thread count (LAPACK called from serial code would split its
// reduction over the team, with rounding that follows the team; the
// back-transformation shared by blocks of columns must not change a
// column's arithmetic, the last block narrower), and LAPACK dsyevd's values
// up to rounding: the same eigenvalues, an orthonormal basis that gives the
// matrix back, each eigenvector dsyevd's up to its sign.
TEST(EigenDecomposition, relationship_matrix_gives_the_same_bits_on_any_team) {
  const Eigen::Index n = 300;
  Eigen::MatrixXd B(n + 20, n);
  for (Eigen::Index j = 0; j < n; ++j)
    for (Eigen::Index i = 0; i < n + 20; ++i) B(i, j) = std::sin(0.37 * i + 1.3 * j) + 0.01 * (i % 7);
  const Eigen::MatrixXd A = B.transpose() * B / static_cast<double>(n);
  const int saved = omp_get_max_threads();
  apply_thread_count(1);
  Eigen::MatrixXd reference = A;
  Eigen::VectorXd reference_values(n);
  ASSERT_EQ(LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', 'L', static_cast<lapack_int>(n), reference.data(),
                           static_cast<lapack_int>(n), reference_values.data()),
            0);
  Eigen::MatrixXd U1;
  Eigen::VectorXd e1;
  EFILE::eigen_decompose_relationship(A, U1, e1);
  const double scale = reference_values.cwiseAbs().maxCoeff();
  EXPECT_LT((e1 - reference_values).cwiseAbs().maxCoeff(), 1e-12 * scale);
  EXPECT_LT((U1 * e1.asDiagonal() * U1.transpose() - A).cwiseAbs().maxCoeff(), 1e-12 * scale);
  EXPECT_LT((U1.transpose() * U1 - Eigen::MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-12);
  // Eigenvectors of eigenvalues apart from their neighbours are determined
  // up to sign.
  for (Eigen::Index k = 0; k < n; ++k) {
    const double gap = std::min(k > 0 ? e1[k] - e1[k - 1] : scale, k + 1 < n ? e1[k + 1] - e1[k] : scale);
    if (gap < 1e-3 * scale) continue;
    EXPECT_NEAR(std::fabs(U1.col(k).dot(reference.col(k))), 1.0, 1e-9) << k;
  }
  for (int threads : {3, 8, 15}) {
    SCOPED_TRACE(threads);
    apply_thread_count(threads);
    Eigen::MatrixXd U;
    Eigen::VectorXd e;
    EFILE::eigen_decompose_relationship(A, U, e);
    ASSERT_EQ(U.rows(), n);
    ASSERT_EQ(e.size(), n);
    EXPECT_EQ(std::memcmp(e.data(), e1.data(), sizeof(double) * n), 0);
    EXPECT_EQ(std::memcmp(U.data(), U1.data(), sizeof(double) * U.size()), 0);
  }
  apply_thread_count(saved);
}
