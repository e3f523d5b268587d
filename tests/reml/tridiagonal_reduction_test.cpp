#include "reml/tridiagonal_reduction.h"

#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "base/threads.h"

namespace {

using Eigen::MatrixXd;

// A symmetric matrix with a spread of eigenvalues, entries of both signs.
MatrixXd symmetric(int n) {
  MatrixXd B(n + 7, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n + 7; ++i) B(i, j) = std::sin(0.37 * i + 1.3 * j) + 0.01 * (i % 7) - 0.2;
  return B.transpose() * B / static_cast<double>(n) + 0.5 * MatrixXd::Identity(n, n);
}

struct Reduced {
  MatrixXd a;
  std::vector<double> d, e, tau;
};

Reduced reduce(const MatrixXd& A) {
  const int n = static_cast<int>(A.rows());
  Reduced r{A, std::vector<double>(n), std::vector<double>(std::max(1, n - 1)),
            std::vector<double>(std::max(1, n - 1))};
  EFILE::tridiagonal_reduction(n, r.a.data(), n, r.d.data(), r.e.data(), r.tau.data());
  return r;
}

}  // namespace

// Q T Q' gives the matrix back, with Q formed from the reflectors by
// LAPACK's dorgtr (so the layout is dsytrd's) and orthogonal; the
// tridiagonal has dsytrd's diagonal and off-diagonal up to rounding (and the
// off-diagonal's signs). Orders: trivial, within one panel, a panel's
// width, several panels with both the shared and the one-thread products.
TEST(TridiagonalReduction, is_dsytrds_reduction_up_to_rounding) {
  apply_thread_count(4);
  for (int n : {1, 2, 3, 31, 32, 33, 200, 301}) {
    SCOPED_TRACE(n);
    const MatrixXd A = symmetric(n);
    Reduced r = reduce(A);
    MatrixXd T = MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
      T(i, i) = r.d[i];
      if (i + 1 < n) T(i + 1, i) = T(i, i + 1) = r.e[i];
    }
    MatrixXd Q = r.a;
    if (n > 1) ASSERT_EQ(LAPACKE_dorgtr(LAPACK_COL_MAJOR, 'L', n, Q.data(), n, r.tau.data()), 0);
    else Q.setIdentity();
    const double scale = A.cwiseAbs().maxCoeff();
    EXPECT_LT((Q * T * Q.transpose() - A).cwiseAbs().maxCoeff(), 1e-13 * n * scale);
    EXPECT_LT((Q.transpose() * Q - MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-13 * n);

    MatrixXd L = A;
    std::vector<double> d(n), e(std::max(1, n - 1)), tau(std::max(1, n - 1));
    ASSERT_EQ(LAPACKE_dsytrd(LAPACK_COL_MAJOR, 'L', n, L.data(), n, d.data(), e.data(), tau.data()),
              0);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(r.d[i], d[i], 1e-11 * scale);
      if (i + 1 < n) EXPECT_NEAR(std::fabs(r.e[i]), std::fabs(e[i]), 1e-11 * scale);
    }
  }
  apply_thread_count(1);
}

// The same bits on any team: the pieces of the work are fixed by the order.
// At order 301 a team may hand the work back to one thread after its trial
// columns; at order 1,000 it keeps it on an idle machine.
TEST(TridiagonalReduction, gives_the_same_bits_on_any_team) {
  for (int n : {301, 1000}) {
  const MatrixXd A = symmetric(n);
  apply_thread_count(1);
  const Reduced one = reduce(A);
  for (int threads : {3, 8, 15}) {
    SCOPED_TRACE(::testing::Message() << "order " << n << ", threads " << threads);
    apply_thread_count(threads);
    const Reduced r = reduce(A);
    EXPECT_EQ(std::memcmp(r.a.data(), one.a.data(), sizeof(double) * A.size()), 0);
    EXPECT_EQ(std::memcmp(r.d.data(), one.d.data(), sizeof(double) * n), 0);
    EXPECT_EQ(std::memcmp(r.e.data(), one.e.data(), sizeof(double) * (n - 1)), 0);
    EXPECT_EQ(std::memcmp(r.tau.data(), one.tau.data(), sizeof(double) * (n - 1)), 0);
  }
  }
  apply_thread_count(1);
}

// The kernel's AVX2 and plain forms agree bit for bit, at every length
// around the four-row lanes (the plain form runs only where AVX2 is
// missing, so it is checked here against the other).
TEST(TridiagonalReduction, kernel_forms_give_the_same_bits) {
  if (!EFILE::tridiagonal_detail::vectorised_columns_available())
    GTEST_SKIP() << "no AVX2 on this processor";
  const long most = 37;
  std::vector<double> cols(4 * most), x(most), p0(most);
  for (long i = 0; i < 4 * most; ++i) cols[i] = std::sin(1.7 * i) * std::exp(0.05 * (i % 11));
  for (long i = 0; i < most; ++i) {
    x[i] = std::cos(0.9 * i) - 0.3;
    p0[i] = 0.1 * i - 1.0;
  }
  const double* c[4] = {cols.data(), cols.data() + most, cols.data() + 2 * most,
                        cols.data() + 3 * most};
  const double v[4] = {0.7, -1.3, 2.1e-3, 5.5};
  for (long len = 0; len <= most; ++len) {
    SCOPED_TRACE(len);
    std::vector<double> pv = p0, pp = p0;
    double dv[4] = {}, dp[4] = {};
    EFILE::tridiagonal_detail::add_columns_and_dots(c, v, x.data(), pv.data(), len, dv, true);
    EFILE::tridiagonal_detail::add_columns_and_dots(c, v, x.data(), pp.data(), len, dp, false);
    EXPECT_EQ(std::memcmp(pv.data(), pp.data(), sizeof(double) * most), 0);
    EXPECT_EQ(std::memcmp(dv, dp, sizeof dv), 0);
    // And the values themselves, against a plain sum.
    for (int k = 0; k < 4; ++k) {
      double dot = 0.0;
      for (long r = 0; r < len; ++r) dot += c[k][r] * x[r];
      EXPECT_NEAR(dp[k], dot, 1e-13);
    }
    for (long r = 0; r < len; ++r)
      EXPECT_NEAR(pp[r], p0[r] + c[0][r] * v[0] + c[1][r] * v[1] + c[2][r] * v[2] + c[3][r] * v[3],
                  1e-13);
  }
}
