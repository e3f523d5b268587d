#include "stats/matrix_inverse.h"

#include <lapack.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/startup.h"
#include "base/threads.h"
#include "base/kernel_fatal.h"

namespace {

// The singularity test's multiple of n times machine epsilon (see the
// header).
constexpr double kSingularFactor = 16.0;

// Copy loops run on the OpenMP team only when the matrix is large enough for
// the team's start-up to pay off.
constexpr int64_t kParallelCopyMin = 256;

// LAPACK takes 32-bit orders here; a larger matrix cannot be passed at all.
void check_lapack_order(const Eigen::MatrixXd& V) {
  if (V.rows() != V.cols())
    kernel_fatalf("Error: cannot invert a non-square matrix (%ld x %ld).\n", (long)V.rows(),
                  (long)V.cols());
  if (V.cols() > INT_MAX)
    kernel_fatalf("Error: the matrix (%ld x %ld) is too large to be inverted.\n",
                  (long)V.rows(), (long)V.cols());
}

// An n x n double array for one call; a size that cannot be allocated is a
// clear fatal error rather than a crash. More than physical memory is
// refused up front: with memory overcommitted the allocation could succeed
// and the process be killed later.
std::unique_ptr<double[]> alloc_square(int64_t n) {
  const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const double bytes = static_cast<double>(count) * sizeof(double);
  const int64_t physical = getMemorySize();
  double* p = nullptr;
  if (physical <= 0 || bytes < static_cast<double>(physical))
    p = new (std::nothrow) double[count > 0 ? count : 1];
  if (!p)
    kernel_fatalf("Error: not enough memory to invert a %ld x %ld matrix (%.1f GB needed).\n",
                  (long)n, (long)n, bytes / 1073741824.0);
  return std::unique_ptr<double[]>(p);
}

// scratch (column-major) := transpose of V.
void copy_in_transposed(const Eigen::MatrixXd& V, double* scratch) {
  const int64_t n = V.rows();
#pragma omp parallel for schedule(static) if (n >= kParallelCopyMin)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) scratch[i * n + j] = V(i, j);
}

// V(i, j) := V(j, i) := scratch(i, j) for j <= i: the scratch's lower
// triangle mirrored onto both halves. Row i writes only (i, j) and (j, i).
void copy_out_lower(const double* scratch, Eigen::MatrixXd& V) {
  const int64_t n = V.rows();
#pragma omp parallel for schedule(static) if (n >= kParallelCopyMin)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) V(i, j) = V(j, i) = scratch[j * n + i];
}

// The copying members' work array: the transpose of V, column-major, with
// the 32-bit order and leading dimension LAPACK takes.
struct TransposedScratch {
  int64_t n64;
  lapack_int n, lda;
  std::unique_ptr<double[]> a;
  explicit TransposedScratch(const Eigen::MatrixXd& V) {
    check_lapack_order(V);
    n64 = V.cols();
    n = static_cast<lapack_int>(n64);
    lda = n > 0 ? n : 1;
    a = alloc_square(n64);
    copy_in_transposed(V, a.get());
  }
  double* data() { return a.get(); }
};

double logdet_cholesky(const double* a, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double d = a[i * n + i];
    s += std::log(d * d);
  }
  return s;
}

double logdet_lu(const double* a, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += std::log(std::fabs(a[i * n + i]));
  return s;
}

// True when a pivot of the Cholesky factor held in the lower triangle of `a`
// (column-major, order n) is negligible next to the diagonal entry it came
// from: L(i,i)^2 <= tol(n) * V(i,i). `diag` is the input's diagonal.
bool negligible_cholesky_pivot(const double* a, int64_t n, const double* diag) {
  const double tol = singular_tolerance(n);
  for (int64_t i = 0; i < n; ++i) {
    const double l = a[i * n + i];
    if (!(l * l > tol * diag[i])) return true;
  }
  return false;
}

// The scale of the symmetric equilibration D V D: s_i = |V(i,i)|^(1/2)
// (1 where V(i,i) is 0 or not finite), so that D = diag(1/s).
Eigen::VectorXd equilibration_scale(const Eigen::VectorXd& diag) {
  Eigen::VectorXd s(diag.size());
  for (Eigen::Index i = 0; i < diag.size(); ++i) {
    const double d = std::fabs(diag[i]);
    s[i] = (d > 0 && std::isfinite(d)) ? std::sqrt(d) : 1.0;
  }
  return s;
}

// 1-norm of D V D (the largest absolute column sum), V read whole.
double scaled_norm1(const Eigen::MatrixXd& V, const Eigen::VectorXd& s) {
  double largest = 0.0;
  for (Eigen::Index c = 0; c < V.cols(); ++c) {
    double sum = 0.0;
    for (Eigen::Index r = 0; r < V.rows(); ++r) sum += std::fabs(V(r, c)) / (s[r] * s[c]);
    largest = std::max(largest, sum);
  }
  return largest;
}

// LAPACK's estimate (dlacn2, Hager and Higham) of the reciprocal 1-norm
// condition number of B = D V D, given ||B||_1 and a solver that overwrites
// x by V^-1 x (transposed = false) or V^-T x (true). B^-1 = S V^-1 S with
// S = D^-1, so each estimation step is two scalings and one solve.
template <class Solve>
double scaled_rcond(const Eigen::VectorXd& s, double norm1, Solve solve) {
  const lapack_int n = static_cast<lapack_int>(s.size());
  if (n == 0) return 1.0;
  if (!(norm1 > 0) || !std::isfinite(norm1)) return 0.0;
  Eigen::VectorXd x(n), v(n);
  std::vector<lapack_int> isgn(static_cast<std::size_t>(n));
  lapack_int kase = 0, isave[3] = {0, 0, 0};
  double inverse_norm = 0.0;
  for (;;) {
    LAPACK_dlacn2(&n, v.data(), x.data(), isgn.data(), &inverse_norm, &kase, isave);
    if (kase == 0) break;
    x.array() *= s.array();
    solve(x, kase == 2);
    x.array() *= s.array();
  }
  if (!(inverse_norm > 0) || !std::isfinite(inverse_norm)) return 0.0;
  return 1.0 / (norm1 * inverse_norm);
}

// The LU members' singularity test: the reciprocal condition number of the
// equilibrated input is not above tol(n).
template <class Solve>
bool near_singular_lu(const Eigen::MatrixXd& V, Solve solve) {
  const Eigen::VectorXd s = equilibration_scale(V.diagonal());
  return !(scaled_rcond(s, scaled_norm1(V, s), solve) > singular_tolerance(V.rows()));
}

}  // namespace

double singular_tolerance(int64_t n) {
  return kSingularFactor * static_cast<double>(n > 1 ? n : 1) * std::numeric_limits<double>::epsilon();
}

bool comput_inverse_logdet_LDLT_mkl_(Eigen::MatrixXd& V, double& logdet) {
  if (V.rows() != V.cols() || V.cols() > INT_MAX) return false;
  const int64_t n64 = V.cols();
  const Eigen::VectorXd diag = V.diagonal();
  const char uplo = 'L';
  const lapack_int n = static_cast<lapack_int>(n64);
  const lapack_int lda = n > 0 ? n : 1;
  lapack_int info = 0;
  double* a = V.data();
  SerialAlgebraBelowOrder serial(static_cast<long>(n64));

  auto restore = [&]() {
    // LAPACK touched only the lower triangle and the diagonal.
    for (int64_t c = 0; c < n64; ++c)
      for (int64_t r = c + 1; r < n64; ++r) V(r, c) = V(c, r);
    V.diagonal() = diag;
    return false;
  };

  LAPACK_dpotrf(&uplo, &n, a, &lda, &info);
  if (info != 0 || negligible_cholesky_pivot(a, n64, diag.data())) return restore();
  logdet = logdet_cholesky(a, n64);
  LAPACK_dpotri(&uplo, &n, a, &lda, &info);
  if (info != 0) return restore();
  for (int64_t c = 1; c < n64; ++c)
    for (int64_t r = 0; r < c; ++r) V(r, c) = V(c, r);
  return true;
}

bool comput_inverse_logdet_LDLT_mkl(Eigen::MatrixXd& V, double& logdet) {
  TransposedScratch t(V);
  SerialAlgebraBelowOrder serial(static_cast<long>(t.n64));
  const char uplo = 'L';
  lapack_int info = 0;
  LAPACK_dpotrf(&uplo, &t.n, t.data(), &t.lda, &info);
  if (info < 0) kernel_fatal("Error: Cholesky decomposition failed. Invalid values found in the matrix.\n");
  if (info > 0) return false;
  const Eigen::VectorXd diag = V.diagonal();
  if (negligible_cholesky_pivot(t.data(), t.n64, diag.data())) return false;
  logdet = logdet_cholesky(t.data(), t.n64);
  LAPACK_dpotri(&uplo, &t.n, t.data(), &t.lda, &info);
  if (info < 0) kernel_fatal("Error: invalid values found in the varaince-covaraince (V) matrix.\n");
  if (info > 0) return false;
  copy_out_lower(t.data(), V);
  return true;
}

bool comput_inverse_logdet_LU_mkl(Eigen::MatrixXd& V, double& logdet) {
  TransposedScratch t(V);
  SerialAlgebraBelowOrder serial(static_cast<long>(t.n64));
  lapack_int info = 0;
  std::vector<lapack_int> pivots(static_cast<std::size_t>(t.n64) + 1);
  LAPACK_dgetrf(&t.n, &t.n, t.data(), &t.lda, pivots.data(), &info);
  if (info < 0) kernel_fatal("Error: LU decomposition failed. Invalid values found in the matrix.\n");
  if (info > 0) return false;
  // The scratch holds V' = P L U: solving with its factor untransposed gives
  // V'^-1 x, transposed V^-1 x.
  const bool singular = near_singular_lu(V, [&](Eigen::VectorXd& x, bool transposed) {
    const char trans = transposed ? 'N' : 'T';
    const lapack_int one = 1;
    lapack_int solve_info = 0;
    LAPACK_dgetrs(&trans, &t.n, &one, t.data(), &t.lda, pivots.data(), x.data(), &t.lda, &solve_info);
  });
  if (singular) return false;
  logdet = logdet_lu(t.data(), t.n64);

  // Work length from LAPACK's own query: n*n doubles would overflow the
  // 32-bit length for n above 46340 and is far more than dgetri needs.
  lapack_int lwork = -1;
  double work_size = 0.0;
  LAPACK_dgetri(&t.n, t.data(), &t.lda, pivots.data(), &work_size, &lwork, &info);
  if (info < 0) kernel_fatal("Error: invalid values found in the varaince-covaraince (V) matrix.\n");
  const double wanted = work_size > 1.0 ? work_size : 1.0;
  lwork = wanted < static_cast<double>(INT_MAX) ? static_cast<lapack_int>(wanted) : INT_MAX;
  std::vector<double> work;
  try {
    work.resize(static_cast<std::size_t>(lwork));
  } catch (const std::bad_alloc&) {
    kernel_fatalf("Error: not enough memory to invert a %ld x %ld matrix.\n", (long)t.n64, (long)t.n64);
  }
  LAPACK_dgetri(&t.n, t.data(), &t.lda, pivots.data(), work.data(), &lwork, &info);
  if (info < 0) kernel_fatal("Error: invalid values found in the varaince-covaraince (V) matrix.\n");
  if (info > 0) return false;
  copy_out_lower(t.data(), V);
  return true;
}

bool comput_inverse_logdet_LDLT(Eigen::MatrixXd& V, double& logdet) {
  Eigen::LDLT<Eigen::MatrixXd> ldlt(V);
  const Eigen::VectorXd d = ldlt.vectorD();
  if (d.size() > 0 && d.minCoeff() < 0) return false;
  logdet = d.array().log().sum();
  V.setIdentity();
  V = ldlt.solve(V);
  return true;
}

bool comput_inverse_logdet_LU(Eigen::MatrixXd& V, double& logdet) {
  Eigen::FullPivLU<Eigen::MatrixXd> lu(V);
  if (!lu.isInvertible()) return false;
  const bool singular = near_singular_lu(V, [&](Eigen::VectorXd& x, bool transposed) {
    x = transposed ? Eigen::VectorXd(lu.transpose().solve(x)) : Eigen::VectorXd(lu.solve(x));
  });
  if (singular) return false;
  logdet = lu.matrixLU().diagonal().array().abs().log().sum();
  V = lu.inverse();
  return true;
}
