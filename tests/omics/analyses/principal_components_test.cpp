// The leading eigenpairs of a symmetric matrix, on matrices whose spectrum
// is known in closed form.
#include "omics/analyses/principal_components.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// T = tridiag(-1, 2, -1) of order n has eigenvalues 2 - 2 cos(k pi / (n+1))
// with eigenvectors sin(j k pi / (n+1)), k = 1..n. A = H T H with the
// Householder reflection H = I - 2 u u' / u'u has the same eigenvalues and
// eigenvectors H v_k, and is full, so the reduction has work to do.
struct KnownSpectrum {
  MatrixXd A;
  VectorXd values;   // descending
  MatrixXd vectors;  // column c belongs to values[c]
};

KnownSpectrum rotated_second_difference(Index n) {
  MatrixXd T = MatrixXd::Zero(n, n);
  for (Index i = 0; i < n; ++i) {
    T(i, i) = 2;
    if (i > 0) T(i, i - 1) = T(i - 1, i) = -1;
  }
  VectorXd u(n);
  for (Index i = 0; i < n; ++i) u[i] = 1.0 + 0.37 * i - 0.05 * i * i;
  const MatrixXd H = MatrixXd::Identity(n, n) - 2 * u * u.transpose() / u.squaredNorm();
  KnownSpectrum s;
  s.A = H * T * H;
  s.values.resize(n);
  s.vectors.resize(n, n);
  const double pi = std::acos(-1.0);
  for (Index c = 0; c < n; ++c) {
    const Index k = n - c;  // largest first
    s.values[c] = 2 - 2 * std::cos(k * pi / (n + 1));
    VectorXd v(n);
    for (Index j = 0; j < n; ++j) v[j] = std::sin((j + 1) * k * pi / (n + 1));
    s.vectors.col(c) = H * v.normalized();
  }
  return s;
}

TEST(LeadingEigenpairs, all_values_and_the_leading_vectors_of_a_known_spectrum) {
  for (Index count : {Index(0), Index(1), Index(3), Index(9)}) {
    SCOPED_TRACE(count);
    KnownSpectrum s = rotated_second_difference(9);
    // Only the lower triangle is read.
    for (Index i = 0; i < 9; ++i)
      for (Index j = i + 1; j < 9; ++j) s.A(i, j) = 1e6;
    const EFILE::LeadingEigenpairs r = EFILE::leading_eigenpairs(s.A, count);
    ASSERT_EQ(r.values.size(), 9);
    for (Index k = 0; k < 9; ++k) EXPECT_NEAR(r.values[k], s.values[k], 1e-13) << k;
    ASSERT_EQ(r.vectors.rows(), 9);
    ASSERT_EQ(r.vectors.cols(), count);
    for (Index c = 0; c < count; ++c) {
      EXPECT_NEAR(r.vectors.col(c).norm(), 1.0, 1e-13);
      EXPECT_NEAR(std::fabs(r.vectors.col(c).dot(s.vectors.col(c))), 1.0, 1e-12) << c;
      // The sign: the entry of largest magnitude is positive.
      Index top = 0;
      r.vectors.col(c).cwiseAbs().maxCoeff(&top);
      EXPECT_GT(r.vectors(top, c), 0) << c;
    }
  }
}

TEST(LeadingEigenpairs, one_by_one_and_a_count_above_the_order) {
  MatrixXd A(1, 1);
  A(0, 0) = -2.5;
  const EFILE::LeadingEigenpairs r = EFILE::leading_eigenpairs(A, 4);
  ASSERT_EQ(r.values.size(), 1);
  EXPECT_DOUBLE_EQ(r.values[0], -2.5);
  ASSERT_EQ(r.vectors.cols(), 1);
  EXPECT_DOUBLE_EQ(std::fabs(r.vectors(0, 0)), 1.0);
}

}  // namespace
