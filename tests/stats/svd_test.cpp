/*
 * Checks the singular value decomposition, the pseudo-inverse and two small numeric helpers
 * against pinned NumPy values, algebraic identities and hand-worked cases. The routines come in an
 * Eigen form and a nested-vector form, and the two converters let the results of one be compared
 * with the other. Both svdcmp and svd_inverse overwrite the matrix they are given, so the tests
 * pass a copy whenever the original is needed afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "stats/kernel_fixtures.h"
#include "stats/svd.h"
#include "support/test_support.h"

namespace {

class Svd : public KernelTest {};

RowMatrix to_rows(const Eigen::MatrixXd& m) {
  RowMatrix r(m.rows(), std::vector<double>(m.cols()));
  for (Eigen::Index i = 0; i < m.rows(); ++i)
    for (Eigen::Index j = 0; j < m.cols(); ++j) r[i][j] = m(i, j);
  return r;
}

Eigen::MatrixXd from_rows(const RowMatrix& r) {
  // The column count comes from the first row, so every later row must be at least that long. An
  // empty input has no first row to read and becomes 0 x 0.
  Eigen::MatrixXd m(r.size(), r.empty() ? 0 : r[0].size());
  for (Eigen::Index i = 0; i < m.rows(); ++i)
    for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) = r[i][j];
  return m;
}

// Checks that (u, w, v) is a singular value decomposition of a.
void expect_decomposition(const Eigen::MatrixXd& a, const Eigen::MatrixXd& u, const std::vector<double>& w,
                          const RowMatrix& v) {
  // With n columns in a, u is expected in the thin form: as many rows as a, but n columns. Hence
  // u'u is compared with the n x n identity; for a tall matrix uu' would not be an identity.
  const Eigen::Index n = a.cols();
  const Eigen::MatrixXd V = from_rows(v);
  // Map reads n doubles straight from the vector's storage, so w must hold at least n values.
  const Eigen::VectorXd W = Eigen::Map<const Eigen::VectorXd>(w.data(), n);
  EXPECT_GE(W.minCoeff(), 0.0);
  EXPECT_LT((u * W.asDiagonal() * V.transpose() - a).cwiseAbs().maxCoeff(), 1e-13);
  EXPECT_LT((u.transpose() * u - Eigen::MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-13);
  EXPECT_LT((V.transpose() * V - Eigen::MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-13);
}

}  // namespace

TEST_F(Svd, DecompositionMatchesNumpyInBothForms) {
  const Eigen::MatrixXd G = Lcg(22).matrix(5, 3);
  // Pinned from: /usr/bin/python3 tests/tools/stats_kernel_refs.py (numpy.linalg.svd)
  const double want[3] = {2.085561051984564, 1.4382033595498256, 0.55506903120837037};
  Eigen::MatrixXd u = G;
  std::vector<double> w;
  RowMatrix v;
  ASSERT_TRUE(svdcmp(u, w, v));
  expect_decomposition(G, u, w, v);
  // The order of the singular values is not part of what is checked, so a copy is sorted in
  // descending order to line up with want.
  std::vector<double> sorted = w;
  std::sort(sorted.rbegin(), sorted.rend());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(sorted[k], want[k], 1e-14);

  RowMatrix rows = to_rows(G);
  std::vector<double> w2;
  RowMatrix v2;
  ASSERT_TRUE(svdcmp(rows, w2, v2));
  // Exact equality, not a tolerance: the two forms must agree in the order and signs of the
  // factors as well as in their rounding.
  EXPECT_EQ(from_rows(rows), u);
  EXPECT_EQ(w2, w);
  EXPECT_EQ(v2, v);
}

TEST_F(Svd, DecomposesHarderShapes) {
  Eigen::MatrixXd tall = Lcg(23).matrix(30, 20);
  Eigen::MatrixXd graded = Lcg(24).matrix(12, 12);
  for (int j = 0; j < 12; ++j) graded.col(j) *= std::pow(10.0, -j);  // singular values 1 .. 1e-11
  Eigen::MatrixXd repeated = Eigen::MatrixXd::Identity(8, 8);             // all equal to 1
  // Each of the 4 columns is (1, ..., 6), so the only nonzero singular value is sqrt(91 * 4),
  // about 19.08. The other three columns of u must still be orthonormal, as the check covers all n
  // of them.
  Eigen::MatrixXd rank_one = Eigen::VectorXd::LinSpaced(6, 1, 6) * Eigen::RowVectorXd::Ones(4);
  for (const Eigen::MatrixXd* a : {&tall, &graded, &repeated, &rank_one}) {
    Eigen::MatrixXd u = *a;
    std::vector<double> w;
    RowMatrix v;
    ASSERT_TRUE(svdcmp(u, w, v));
    expect_decomposition(*a, u, w, v);
  }
}

TEST_F(Svd, PseudoInverseMatchesNumpyPinv) {
  const Eigen::MatrixXd M = sym6();
  Eigen::MatrixXd work = M;
  bool converged = false;
  const Eigen::MatrixXd P = svd_inverse(work, converged);
  EXPECT_TRUE(converged);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(P(i, j), kPinv6[i * 6 + j], 1e-13) << i << " " << j;

  // The argument is left holding U diag(1/w): its column norms are the
  // reciprocal singular values (pinned from numpy.linalg.svd, same script).
  std::vector<double> norms;
  for (int k = 0; k < 6; ++k) norms.push_back(1.0 / work.col(k).norm());
  std::sort(norms.rbegin(), norms.rend());
  const double sv[6] = {3.7307262416871758, 2.7121588016070515, 1.4778236394785971,
                        1.4348424833493061, 1.3467030472774326, 0.53785173872501146};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(norms[k], sv[k], 1e-13);

  RowMatrix rows = to_rows(M);
  bool converged2 = false;
  const RowMatrix P2 = svd_inverse(rows, converged2);
  EXPECT_TRUE(converged2);
  EXPECT_LT((from_rows(P2) - P).cwiseAbs().maxCoeff(), 1e-15);
}

// For a diagonal matrix the singular values are the absolute values of the entries, so each case
// shows directly which value is inverted and which is replaced by 0.
TEST_F(Svd, CutDropsOnlyValuesStrictlyBelowOneInTenToTheTwentyFour) {
  struct Case {
    double a, b, inv_a, inv_b;
  } cases[] = {
      {3, 0, 1.0 / 3, 0},            // the zero singular value is dropped
      {1, 1e-24, 1, 1e24},           // exactly at the cut: inverted
      {1, 0.99e-24, 1, 0},           // below it: dropped
      {-2, 5, -0.5, 0.2},            // negative values come back with their sign
  };
  for (const Case& c : cases) {
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2, 2);
    a(0, 0) = c.a;
    a(1, 1) = c.b;
    bool converged = false;
    const Eigen::MatrixXd P = svd_inverse(a, converged);
    EXPECT_TRUE(converged);
    EXPECT_DOUBLE_EQ(P(0, 0), c.inv_a) << c.b;
    EXPECT_DOUBLE_EQ(P(1, 1), c.inv_b) << c.b;
    EXPECT_EQ(P(0, 1), 0.0);
  }
  Eigen::MatrixXd one(1, 1);
  // The singular value is 4; the minus sign sits in one of the factors and must survive into the
  // inverse, -1/4.
  one << -4.0;
  bool converged = false;
  EXPECT_DOUBLE_EQ(svd_inverse(one, converged)(0, 0), -0.25);
}

TEST_F(Svd, PythagAvoidsOverflowAndUnderflow) {
  EXPECT_DOUBLE_EQ(pythag(3, 4), 5);
  EXPECT_DOUBLE_EQ(pythag(-4, 3), 5);
  EXPECT_EQ(pythag(0, 0), 0);
  // Squaring 3e300 would give 9e600, beyond the largest double of about 1.8e308. On the next line
  // the squares would underflow to 0 and lose the result entirely.
  EXPECT_DOUBLE_EQ(pythag(3e300, 4e300), 5e300);
  EXPECT_DOUBLE_EQ(pythag(3e-300, 4e-300), 5e-300);
  EXPECT_EQ(SQR(-3), 9);
}

TEST_F(Svd, EmptyOrNonSquareArgumentsAreRefusedOnScreen) {
  Eigen::MatrixXd empty(0, 0);
  Eigen::MatrixXd wide = Eigen::MatrixXd::Ones(2, 3);
  // Despite its name, ragged has rows of equal length: it is 3 x 2 and is refused for its shape,
  // as is the 2 x 3 matrix.
  RowMatrix no_rows, ragged = {{1, 2}, {3, 4}, {5, 6}};
  std::vector<double> w;
  RowMatrix v;
  bool flag = false;
  // A 0 x 0 matrix counts as square, so it gets the decomposition's message; an empty row matrix
  // gets one of its own from svd_inverse. The patterns are regular expressions, hence the escaped
  // brackets and question marks.
  VARN_EXPECT_FATAL(svd_inverse(empty, flag), "Internal problem in SVD function \\(no observations left\\?\\)");
  VARN_EXPECT_FATAL(svdcmp(no_rows, w, v), "Internal problem in SVD function \\(no observations left\\?\\)");
  VARN_EXPECT_FATAL(svd_inverse(no_rows, flag), "Internal problem: matrix with no rows \\(inverse function\\)");
  VARN_EXPECT_FATAL(svd_inverse(ragged, flag), "Internal problem: Cannot invert non-square matrix");
  VARN_EXPECT_FATAL(svd_inverse(wide, flag), "Internal problem: Cannot invert non-square matrix");
}
