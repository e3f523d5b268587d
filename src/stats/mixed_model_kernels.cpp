/*
 * Computes var(beta) = 1/(x'Vi x) and beta = var(beta) x'Vi y, or the matching entries of a
 * multi-column fit, after checking the arguments. The forms without covariates get the two scalars
 * directly; those taking C or X share one GLS solver, and the form with precomputed pieces
 * subtracts the covariates' share instead. All paths end in one step that either reports the
 * result or marks the variable untested.
 */
#include "stats/mixed_model_kernels.h"

#include <cblas.h>

#include <cmath>
#include <vector>

#include "base/pvalues.h"
#include "base/vector_utils.h"
#include "base/kernel_fatal.h"
#include "stats/matrix_inverse.h"

namespace {

constexpr double kMinVariance = 1e-30;

// x with its present values (below 1e9) centred and the missing ones 0.
Eigen::VectorXd centred(const Eigen::VectorXd& x) {
  Eigen::VectorXd z = x;
  centre_present(z);
  return z;
}

// beta and its variance s2 to the outputs; untested unless s2 is a finite
// value above 1e-30.
void finish(double s2, double b, double& beta, double& se, double& p) {
  // A NaN or a negative s2 fails the first comparison and 1/0 = inf fails the second, so the
  // square root and division see only positive finite values. With s2 = 0.04 and b = 0.3, se is
  // 0.2 and p is the upper tail of 1.5 * 1.5 = 2.25.
  if (s2 > kMinVariance && std::isfinite(s2)) {
    beta = b;
    se = std::sqrt(s2);
    p = pchisq((beta / se) * (beta / se), 1);
  } else {
    beta = 0.0;
    se = -9.0;
    p = 2.0;
  }
}

// Has to run before any product with Vi: Eigen checks sizes by assertions alone, which a build
// with NDEBUG drops.
void check_square_vi(const Eigen::MatrixXd& Vi, Eigen::Index n) {
  if (Vi.rows() != n)
    kernel_fatalf("Error: The size of Y (%ld) and the rows of Vi (%ld) do not match.\n", (long)n,
                  (long)Vi.rows());
  if (Vi.cols() != n)
    kernel_fatalf("Error: Vi is not a square matrix (%ld x %ld).\n", (long)Vi.rows(), (long)Vi.cols());
}

void check_y_x(const Eigen::VectorXd& y, const Eigen::VectorXd& x) {
  if (y.size() != x.size())
    kernel_fatalf("Error: The size of Y (%ld) and the size of X (%ld) do not match.\n", (long)y.size(),
                  (long)x.size());
}

void check_rows(const Eigen::MatrixXd& M, Eigen::Index n, const char* name) {
  if (M.rows() != n)
    kernel_fatalf("Error: The rows of %s (%ld) and the size of Y (%ld) do not match.\n", name,
                  (long)M.rows(), (long)n);
}

// GLS on the whole design X: beta and var(beta) of the last column. `lapack`
// selects the LAPACK LU inverse over the matrix library's full-pivoting LU.
void gls_last_column(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& X,
                     bool lapack, double& beta, double& se, double& p) {
  const Eigen::Index last = X.cols() - 1;
  const Eigen::MatrixXd ViX = Vi * X;
  // Holds X'Vi X here; the inversion below overwrites it with the inverse that the later lines
  // read.
  Eigen::MatrixXd A = X.transpose() * ViX;
  double logdet = 0.0;
  const bool inverted =
      lapack ? comput_inverse_logdet_LU_mkl(A, logdet) : comput_inverse_logdet_LU(A, logdet);
  if (!inverted) kernel_fatal("Error: Xt_Vi_X is not invertable.");
  // ViX' y equals X'Vi y only for a symmetric Vi. The diagonal of the inverse holds the variances,
  // so with two covariates the test reads A(2, 2) and b(2).
  const Eigen::VectorXd b = A * (ViX.transpose() * y);
  finish(A(last, last), b(last), beta, se, p);
}

}  // namespace

void mlma_cal_stat(const Eigen::VectorXd& y, const Eigen::VectorXd& x, const Eigen::MatrixXd& Vi,
                   double& beta, double& se, double& p) {
  if (y.size() != x.size()) kernel_fatal("Error: The size of Y and the size of X do not match.\n");
  if (y.size() != Vi.rows()) kernel_fatal("Error: The size of Y and the rows of Vi do not match.\n");
  check_square_vi(Vi, y.size());
  const Eigen::VectorXd z = centred(x);
  mlm_stat(y, Vi, z, beta, se, p);
}

void mlm_stat(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, const Eigen::VectorXd& x,
              double& beta, double& se, double& p) {
  check_y_x(y, x);
  check_square_vi(Vi, y.size());
  const Eigen::VectorXd v = Vi * x;
  const double s2 = 1.0 / v.dot(x);
  finish(s2, s2 * v.dot(y), beta, se, p);
}

void mlma_cal_stat_mkl(const float* y, float* x, const float* Vi, int n, double& beta, double& se,
                       double& p) {
  if (n < 0) kernel_fatalf("Error: invalid number of individuals (%d).\n", n);
  if (n > 0 && (!y || !x || !Vi)) kernel_fatal("Error: missing data passed to the mixed-model test.\n");
  Eigen::Map<Eigen::VectorXf> xs(x, n);
  // xs is a view of the caller's memory, so centring must come before the BLAS calls, which read
  // the same values through x.
  centre_present(xs);
  // At n = 0 the spare element keeps data() a real pointer; the dot products are then 0 and s2 is
  // inf, which counts as untested.
  std::vector<float> v(n > 0 ? n : 1);
  if (n > 0) cblas_sgemv(CblasRowMajor, CblasNoTrans, n, n, 1.0f, Vi, n, x, 1, 0.0f, v.data(), 1);
  const double d1 = cblas_sdot(n, x, 1, v.data(), 1);
  const double d2 = cblas_sdot(n, y, 1, v.data(), 1);
  const double s2 = 1.0 / d1;
  finish(s2, d2 * s2, beta, se, p);
}

void mlma_cal_stat_covar(const Eigen::VectorXd& y, const Eigen::VectorXd& x, const Eigen::MatrixXd& Vi,
                         const Eigen::MatrixXd& C, double& beta, double& se, double& p) {
  check_y_x(y, x);
  check_square_vi(Vi, y.size());
  check_rows(C, y.size(), "C");
  const Eigen::Index q = C.cols();
  Eigen::MatrixXd X(y.size(), q + 1);
  X.leftCols(q) = C;
  X.col(q) = centred(x);
  gls_last_column(y, Vi, X, true, beta, se, p);
}

void mlma_cal_stat_covar(const Eigen::VectorXd& y, const Eigen::VectorXd& x, const Eigen::MatrixXd& Vi,
                         const Eigen::MatrixXd& ViC, const Eigen::MatrixXd& iCViC,
                         const Eigen::VectorXd& CViy, double& beta, double& se, double& p) {
  check_y_x(y, x);
  check_square_vi(Vi, y.size());
  check_rows(ViC, y.size(), "ViC");
  const Eigen::Index q = ViC.cols();
  if (iCViC.rows() != q || iCViC.cols() != q || CViy.size() != q)
    kernel_fatalf(
        "Error: The covariate pieces do not match: ViC has %ld columns, iCViC is %ld x %ld and CViy "
        "has %ld entries.\n",
        (long)q, (long)iCViC.rows(), (long)iCViC.cols(), (long)CViy.size());
  const Eigen::VectorXd z = centred(x);
  const Eigen::VectorXd w = Vi.transpose() * z;
  // After the correction below, 1/sxx equals the last diagonal entry of the full (X'Vi X)^-1, so
  // no matrix is inverted per variable. With one covariate, z'Vi z = 10, u = 2, iCViC = 0.5, sxy =
  // 6 and CViy = 4, sxx becomes 8, covar_part 4 and beta 0.125 * 6 - 0.125 * 4 = 0.25.
  double sxx = z.dot(w);
  const double sxy = y.dot(w);
  double covar_part = 0.0;  // CViy' iCViC u
  if (q > 0) {  // (BLAS refuses the empty products of q = 0)
    const Eigen::VectorXd u = ViC.transpose() * z;
    sxx -= u.dot(iCViC.transpose() * u);
    covar_part = CViy.dot(iCViC * u);
  }
  const double s2 = 1.0 / sxx;
  finish(s2, s2 * sxy - s2 * covar_part, beta, se, p);
}

void mlm_stat_covar(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& X,
                    double& beta, double& se, double& p) {
  check_rows(X, y.size(), "X");
  check_square_vi(Vi, y.size());
  // Without a column, the solver's last index would be -1.
  if (X.cols() < 1) kernel_fatal("Error: X has no column to test.\n");
  gls_last_column(y, Vi, X, false, beta, se, p);
}
