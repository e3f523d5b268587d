#include <gtest/gtest.h>

#include <lapack.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "stats/kernel_fixtures.h"
#include "stats/matrix_inverse.h"
#include "support/test_support.h"

namespace {

using Inverter = bool (*)(Eigen::MatrixXd&, double&);
struct Member {
  const char* name;
  Inverter fn;
  bool lapack;    // hands back an exactly symmetric inverse
  bool cholesky;  // needs a positive-definite matrix
};
const Member kMembers[] = {
    {"LDLT_mkl_", comput_inverse_logdet_LDLT_mkl_, true, true},
    {"LDLT_mkl", comput_inverse_logdet_LDLT_mkl, true, true},
    {"LU_mkl", comput_inverse_logdet_LU_mkl, true, false},
    {"LDLT", comput_inverse_logdet_LDLT, false, true},
    {"LU", comput_inverse_logdet_LU, false, false},
};

bool bit_identical(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

struct Reference {
  double logdet;
  double entries[4];  // (0,0) (17,123) (199,0) (100,100)
  double quad[2];     // r' A^-1 r, r' A^-1 s
};

void expect_matches(const Eigen::MatrixXd& A, const Eigen::MatrixXd& inv, double logdet,
                    const Reference& ref, const std::string& name) {
  SCOPED_TRACE(name);
  EXPECT_TRUE(close_rel(logdet, ref.logdet, 1e-10)) << logdet;
  const double got[4] = {inv(0, 0), inv(17, 123), inv(199, 0), inv(100, 100)};
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(close_rel(got[k], ref.entries[k], 1e-9)) << k << " " << got[k];
  const Eigen::VectorXd r = Lcg(11).vector(200), s = Lcg(12).vector(200);
  EXPECT_TRUE(close_rel(r.dot(inv * r), ref.quad[0], 1e-9));
  EXPECT_TRUE(close_rel(r.dot(inv * s), ref.quad[1], 1e-9));
  EXPECT_LT((A * inv - Eigen::MatrixXd::Identity(200, 200)).cwiseAbs().maxCoeff(), 1e-10);
}

// Pinned from: /usr/bin/python3 tests/tools/stats_kernel_refs.py (numpy.linalg.inv, slogdet)
const Reference kSpd = {-50.878996831509113,
                        {1.3889874038241588, -0.028802516652941632, 0.0049622221236519798,
                         1.4022396443688538},
                        {86.872775906922655, 3.6310134290764324}};
// The same matrix minus 1.118 I: indefinite (158 negative eigenvalues), log |det|.
const Reference kIndefinite = {-231.40048241344388,
                               {-0.97980904074724329, -0.14908260307197224, 0.59585980848163467,
                                -1.6118937777176976},
                               {6.3029267930532669, 157.56497023704506}};

}  // namespace

class MatrixInverse : public KernelTest {};

TEST_F(MatrixInverse, SpdMatrixMatchesNumpyInEveryMember) {
  const Eigen::MatrixXd A = lcg_spd(7, 200, 0.5);
  for (const Member& m : kMembers) {
    Eigen::MatrixXd inv = A;
    double logdet = 0;
    ASSERT_TRUE(m.fn(inv, logdet)) << m.name;
    expect_matches(A, inv, logdet, kSpd, m.name);
    if (m.lapack) {
      EXPECT_TRUE(bit_identical(inv, inv.transpose())) << m.name;
    }
  }
}

TEST_F(MatrixInverse, IndefiniteMatrixFailsCholeskyIntactAndInvertsByLu) {
  Eigen::MatrixXd A = lcg_spd(7, 200, 0.5);
  A.diagonal().array() -= 1.118;
  for (const Member& m : kMembers) {
    Eigen::MatrixXd work = A;
    double logdet = 12345.0;
    const bool ok = m.fn(work, logdet);
    if (m.cholesky) {
      EXPECT_FALSE(ok) << m.name;
      EXPECT_TRUE(bit_identical(work, A)) << m.name;
      EXPECT_EQ(logdet, 12345.0) << m.name;
    } else {
      ASSERT_TRUE(ok) << m.name;
      expect_matches(A, work, logdet, kIndefinite, m.name);
    }
  }
  // The REML fallback: LU on the very object the in-place Cholesky gave up on.
  Eigen::MatrixXd same = A;
  double logdet = 0;
  ASSERT_FALSE(comput_inverse_logdet_LDLT_mkl_(same, logdet));
  ASSERT_TRUE(comput_inverse_logdet_LU_mkl(same, logdet));
  expect_matches(A, same, logdet, kIndefinite, "fallback");
}

TEST_F(MatrixInverse, OneByOneMatrices) {
  for (const Member& m : kMembers) {
    Eigen::MatrixXd a(1, 1);
    a << 4.0;
    double logdet = 0;
    ASSERT_TRUE(m.fn(a, logdet)) << m.name;
    EXPECT_DOUBLE_EQ(a(0, 0), 0.25) << m.name;
    EXPECT_DOUBLE_EQ(logdet, std::log(4.0)) << m.name;

    Eigen::MatrixXd neg(1, 1);
    neg << -2.0;
    logdet = 7.0;
    const bool ok = m.fn(neg, logdet);
    if (m.cholesky) {
      EXPECT_FALSE(ok) << m.name;
      EXPECT_EQ(neg(0, 0), -2.0) << m.name;
      EXPECT_EQ(logdet, 7.0) << m.name;
    } else {
      EXPECT_TRUE(ok) << m.name;
      EXPECT_DOUBLE_EQ(neg(0, 0), -0.5) << m.name;
      EXPECT_DOUBLE_EQ(logdet, std::log(2.0)) << m.name;
    }
  }
}

TEST_F(MatrixInverse, ExactlyZeroPivotFailsLuWithoutTouchingLogdet) {
  Eigen::MatrixXd S(2, 2);
  S << 1, 2, 2, 4;
  for (Inverter fn : {comput_inverse_logdet_LU_mkl, comput_inverse_logdet_LU}) {
    Eigen::MatrixXd work = S;
    double logdet = 3.0;
    EXPECT_FALSE(fn(work, logdet));
    EXPECT_TRUE(bit_identical(work, S));
    EXPECT_EQ(logdet, 3.0);
  }
}

TEST_F(MatrixInverse, AsymmetricInputUsesTheDocumentedTriangle) {
  // Lower triangle defines [[4,2],[2,3]] (det 8), upper [[4,1],[1,3]] (det 11).
  Eigen::MatrixXd M(2, 2);
  M << 4, 1, 2, 3;
  Eigen::MatrixXd lower_inv(2, 2), upper_inv(2, 2);
  lower_inv << 3.0 / 8, -2.0 / 8, -2.0 / 8, 4.0 / 8;
  upper_inv << 3.0 / 11, -1.0 / 11, -1.0 / 11, 4.0 / 11;
  struct Case {
    Inverter fn;
    const Eigen::MatrixXd* want;
    double logdet;
  } cases[] = {{comput_inverse_logdet_LDLT_mkl_, &lower_inv, std::log(8.0)},
               {comput_inverse_logdet_LDLT_mkl, &upper_inv, std::log(11.0)}};
  for (const Case& c : cases) {
    Eigen::MatrixXd work = M;
    double logdet = 0;
    ASSERT_TRUE(c.fn(work, logdet));
    EXPECT_LT((work - *c.want).cwiseAbs().maxCoeff(), 1e-15);
    EXPECT_NEAR(logdet, c.logdet, 1e-15);
  }
  // LU of the whole matrix (det 10); its upper triangle, mirrored.
  Eigen::MatrixXd work = M;
  double logdet = 0;
  ASSERT_TRUE(comput_inverse_logdet_LU_mkl(work, logdet));
  Eigen::MatrixXd want(2, 2);
  want << 0.3, -0.1, -0.1, 0.4;
  EXPECT_LT((work - want).cwiseAbs().maxCoeff(), 1e-15);
  EXPECT_NEAR(logdet, std::log(10.0), 1e-15);
}

TEST_F(MatrixInverse, CopyingMembersInParallelCallersGiveTheSerialResult) {
  const int kMats = 16;
  std::vector<Eigen::MatrixXd> input, serial(kMats), parallel(kMats);
  for (int k = 0; k < kMats; ++k) input.push_back(lcg_spd(100 + k, 300, 1.0));
  // Serial calls with a team of 4: the copy loops run in parallel.
  apply_thread_count(4);
  for (int k = 0; k < kMats; ++k) {
    serial[k] = input[k];
    double ld = 0;
    ASSERT_TRUE(comput_inverse_logdet_LU_mkl(serial[k], ld));
    EXPECT_LT((input[k] * serial[k] - Eigen::MatrixXd::Identity(300, 300)).cwiseAbs().maxCoeff(), 1e-10);
  }
  {
    SingleThreadedAlgebra single;
#pragma omp parallel for num_threads(8) schedule(static)
    for (int k = 0; k < kMats; ++k) {
      parallel[k] = input[k];
      double ld = 0;
      comput_inverse_logdet_LU_mkl(parallel[k], ld);
    }
  }
  for (int k = 0; k < kMats; ++k)
    EXPECT_LT((parallel[k] - serial[k]).cwiseAbs().maxCoeff(), 1e-12) << k;
}

// A matrix of order 1,200 from serial code: every LAPACK member gives the
// same bits with a team of 8 as with one thread (the factorisation runs on
// one thread below the order), and the inverse is the inverse.
TEST_F(MatrixInverse, LapackMembersGiveTheSameBitsAtAnyThreadCount) {
  const int n = 1200;
  const Eigen::MatrixXd A = lcg_spd(21, n, 1.0);
  for (const Member& m : kMembers) {
    if (!m.lapack) continue;
    SCOPED_TRACE(m.name);
    Eigen::MatrixXd one = A, eight = A;
    double ld_one = 0, ld_eight = 0;
    apply_thread_count(1);
    ASSERT_TRUE(m.fn(one, ld_one));
    apply_thread_count(8);
    ASSERT_TRUE(m.fn(eight, ld_eight));
    EXPECT_EQ(omp_get_max_threads(), 8);
    apply_thread_count(1);
    EXPECT_TRUE(bit_identical(one, eight));
    EXPECT_EQ(std::memcmp(&ld_one, &ld_eight, sizeof(double)), 0);
    EXPECT_LT((A * one - Eigen::MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-10);
  }
}

TEST_F(MatrixInverse, NonSquareMatrixIsRefused) {
  Eigen::MatrixXd M = Eigen::MatrixXd::Ones(3, 2);
  double logdet = 0;
  EXPECT_FALSE(comput_inverse_logdet_LDLT_mkl_(M, logdet));
  EXPECT_EQ(M, Eigen::MatrixXd::Ones(3, 2));
  VARN_EXPECT_FATAL(comput_inverse_logdet_LU_mkl(M, logdet), "Error: cannot invert a non-square matrix \\(3 x 2\\)");
}

namespace {

// Matrices that are singular in exact arithmetic but reach the inversion as
// the program forms them: through BLAS products whose rounding leaves a tiny
// pivot of either sign, its size set by the kernel the processor gets.
struct SingularCase {
  const char* name;
  Eigen::MatrixXd matrix;
};

std::vector<SingularCase> singular_cases() {
  const int n = 60;
  Lcg g(71);
  std::vector<SingularCase> cases;

  // A covariate that is the sum of two others: X'X and X'ViX.
  Eigen::MatrixXd X(n, 4);
  X.col(0).setOnes();
  X.col(1) = g.vector(n);
  X.col(2) = g.vector(n) * 3.7;
  X.col(3) = X.col(1) + X.col(2);
  cases.push_back({"X'X, covariate = sum of two", X.transpose() * X});
  const Eigen::MatrixXd Vi = lcg_spd(72, n, 1.0);
  const Eigen::MatrixXd XtViX = X.transpose() * (Vi * X);
  cases.push_back({"X'ViX, covariate = sum of two", XtViX.selfadjointView<Eigen::Lower>()});

  // Average information of two identical components: H(i,j) = u_i' u_j with
  // u_i = A_i P y, the second copy of A formed as 3A and applied to Py / 3.
  const Eigen::MatrixXd A = lcg_spd(73, n, 0.5);
  const Eigen::VectorXd Py = g.vector(n);
  const Eigen::MatrixXd A3 = A * 3.0;
  Eigen::MatrixXd U(n, 2);
  U.col(0) = A * Py;
  U.col(1) = A3 * (Py / 3.0);
  cases.push_back({"information of two identical components", 0.5 * U.transpose() * U});

  // The relationship block of a family of two individuals with the same
  // values (the second's read as x * 7 / 7), standardised over the family.
  const int m = 500;
  Eigen::MatrixXd Z(2, m);
  Z.row(0) = g.vector(m).transpose();
  Z.row(1) = (Z.row(0) * 7.0) / 7.0;
  Z.row(0).array() += 0.25;
  Z.row(1).array() += 0.25;
  cases.push_back({"family block of two identical individuals",
                   Z * Z.transpose() / static_cast<double>(m)});
  return cases;
}

}  // namespace

// Every member with the relative test refuses each matrix, whatever kernel
// rounded its entries (the suite runs under every core type by `make
// test-kernels`): false, the matrix as it was, the log-determinant untouched.
TEST_F(MatrixInverse, MatricesSingularInExactArithmeticAreRefused) {
  for (const SingularCase& c : singular_cases()) {
    for (const Member& m : kMembers) {
      if (m.fn == comput_inverse_logdet_LDLT) continue;  // no relative test (unused member)
      SCOPED_TRACE(std::string(c.name) + " / " + m.name);
      Eigen::MatrixXd M = c.matrix;
      double logdet = 123.0;
      EXPECT_FALSE(m.fn(M, logdet));
      EXPECT_TRUE(bit_identical(M, c.matrix));
      EXPECT_EQ(logdet, 123.0);
    }
  }
}

// A correlation matrix of 1 - 1e-9 is ill-conditioned (condition number
// 2e9) but far above the tolerance: every member inverts it, to the accuracy
// its condition allows. Inverse by hand: [1 -r; -r 1] / (1 - r^2).
TEST_F(MatrixInverse, IllConditionedMatrixAboveTheToleranceIsInverted) {
  const double r = 1.0 - 1e-9;
  Eigen::MatrixXd R(2, 2);
  R << 1.0, r, r, 1.0;
  const double det = (1.0 - r) * (1.0 + r);
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    Eigen::MatrixXd M = R;
    double logdet = 0;
    ASSERT_TRUE(m.fn(M, logdet));
    EXPECT_TRUE(close_rel(M(0, 0), 1.0 / det, 1e-6)) << M(0, 0);
    EXPECT_TRUE(close_rel(M(0, 1), -r / det, 1e-6)) << M(0, 1);
    EXPECT_TRUE(close_rel(logdet, std::log(det), 1e-6)) << logdet;
  }
}

// A comfortably invertible matrix of order 2,000 is inverted with exactly the
// bits of the bare LAPACK calls (the test only reads the factor).
TEST_F(MatrixInverse, WellConditionedMatrixGivesTheBitsOfTheBareFactorisation) {
  const int n = 2000;
  const Eigen::MatrixXd A = lcg_spd(81, n, 1.0);
  SerialAlgebra serial;  // as the members run below their serial order
  const lapack_int ln = n;
  lapack_int info = 0;
  const char L = 'L';

  Eigen::MatrixXd chol = A;
  LAPACK_dpotrf(&L, &ln, chol.data(), &ln, &info);
  ASSERT_EQ(info, 0);
  LAPACK_dpotri(&L, &ln, chol.data(), &ln, &info);
  ASSERT_EQ(info, 0);
  const Eigen::MatrixXd chol_t = chol.transpose();
  chol.triangularView<Eigen::StrictlyUpper>() = chol_t;

  Eigen::MatrixXd lu = A.transpose();
  std::vector<lapack_int> piv(n + 1);
  LAPACK_dgetrf(&ln, &ln, lu.data(), &ln, piv.data(), &info);
  ASSERT_EQ(info, 0);
  lapack_int lwork = -1;
  double wsize = 0;
  LAPACK_dgetri(&ln, lu.data(), &ln, piv.data(), &wsize, &lwork, &info);
  lwork = static_cast<lapack_int>(wsize);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  LAPACK_dgetri(&ln, lu.data(), &ln, piv.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  // The member copies the scratch's lower triangle onto both halves.
  Eigen::MatrixXd lu_sym = lu;
  const Eigen::MatrixXd lu_t = lu.transpose();
  lu_sym.triangularView<Eigen::StrictlyUpper>() = lu_t;

  Eigen::MatrixXd M = A;
  double logdet = 0;
  ASSERT_TRUE(comput_inverse_logdet_LDLT_mkl_(M, logdet));
  EXPECT_TRUE(bit_identical(M, chol));
  M = A;
  ASSERT_TRUE(comput_inverse_logdet_LU_mkl(M, logdet));
  EXPECT_TRUE(bit_identical(M, lu_sym));
}
