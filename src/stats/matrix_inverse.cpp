#include "stats/matrix_inverse.h"

#include <lapack.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "base/startup.h"
#include "base/threads.h"
#include "base/kernel_fatal.h"

namespace {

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

}  // namespace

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
  if (info != 0) return restore();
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
  logdet = lu.matrixLU().diagonal().array().abs().log().sum();
  V = lu.inverse();
  return true;
}
