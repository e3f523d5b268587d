#include "reml/eigen_basis_reml.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lapacke.h>

#include "base/parallel_errors.h"
#include "base/threads.h"
#include "reml/matrix_reml_fit.h"
#include "reml/reml_outcome.h"
#include "reml/tridiagonal_eigen.h"
#include "reml/tridiagonal_reduction.h"
#include "base/kernel_fatal.h"
#include "base/large_buffer.h"
#include "stats/matrix_inverse.h"

namespace EFILE {

using Eigen::Index;
using Eigen::Matrix2d;
using Eigen::MatrixX2d;
using Eigen::MatrixXd;
using Eigen::Vector2d;
using Eigen::VectorXd;

namespace {

// Columns of the eigenvector matrix per task of the back-transformation: a
// multiple of the matrix kernels' unroll, wide enough for efficient block
// reflectors.
constexpr Index kBackTransformColumns = 64;
// The reflectors' block size ceiling of the back-transformation and the
// size of its triangular factor: room for the widest block it may choose.
constexpr lapack_int kReflectorBlockMax = 64;
constexpr lapack_int kReflectorFactorSize = (kReflectorBlockMax + 1) * kReflectorBlockMax;

[[noreturn]] void decomposition_failed(lapack_int info) {
  kernel_fatalf("Error: the eigen-decomposition of the relationship matrix failed (%d).\n",
                static_cast<int>(info));
}

// Whether dsyevd would rescale the matrix before its reduction (entries
// near the under- or overflow limits).
bool needs_rescaling(const MatrixXd& A) {
  const double norm = LAPACKE_dlansy(LAPACK_COL_MAJOR, 'M', 'L', static_cast<lapack_int>(A.rows()),
                                     A.data(), static_cast<lapack_int>(A.outerStride()));
  const double small = LAPACKE_dlamch('S') / LAPACKE_dlamch('P');
  return (norm > 0.0 && norm < std::sqrt(small)) || norm > std::sqrt(1.0 / small);
}

// dsyevd's own sequence (reduction to tridiagonal form, divide and conquer
// on the tridiagonal matrix, back-transformation of its eigenvectors) with
// its workspace sizes, every step with the same values on any number of
// threads. The reduction shares its symmetric products over the team in
// fixed pieces; the divide and conquer shares its independent pieces, with
// dstedc's values; the back-transformation acts on each column of the
// eigenvector matrix alone, and is run on the team over fixed blocks of
// columns, each block on one thread, whose arithmetic per column does not
// depend on the block's width.
void decompose_in_steps(MatrixXd& U, VectorXd& e) {
  const lapack_int n = static_cast<lapack_int>(U.rows());
  const lapack_int lda = static_cast<lapack_int>(U.outerStride());
  double work_size = 0.0;
  lapack_int iwork_size = 0;
  lapack_int info = LAPACKE_dsyevd_work(LAPACK_COL_MAJOR, 'V', 'L', n, U.data(), lda, e.data(),
                                        &work_size, -1, &iwork_size, -1);
  if (info != 0) decomposition_failed(info);
  const lapack_int lwork = static_cast<lapack_int>(work_size);
  const std::size_t order = static_cast<std::size_t>(n);
  // dsyevd's workspace: off-diagonal, reflector scalars, tridiagonal
  // eigenvectors (n x n, here a matrix of their own, which becomes U), then
  // the steps' own workspace, of the size dsyevd leaves them.
  // Left uninitialised, as LAPACK's own workspace is: every step writes what
  // it reads, and the pages are touched first by the steps that use them.
  const lapack_int after_Z = lwork - 2 * n - n * n;
  // By 2 MiB pages (some 8 MB each at order 1,000): fewer faults at the
  // first touch, a quicker release.
  const std::size_t work_doubles = 2 * order + static_cast<std::size_t>(after_Z);
  const std::unique_ptr<double[]> work(new double[work_doubles]);
  advise_huge_pages(work.get(), work_doubles * sizeof(double));
  std::vector<lapack_int> iwork(static_cast<std::size_t>(std::max<lapack_int>(1, iwork_size)));
  MatrixXd vectors(n, n);
  advise_huge_pages(vectors.data(), order * order * sizeof(double));
  double* off = work.get();
  double* tau = off + order;
  double* Z = vectors.data();
  double* rest = tau + order;
  tridiagonal_reduction(n, U.data(), lda, e.data(), off, tau);
  info = tridiagonal_eigen(n, e.data(), off, Z, n, rest, after_Z, iwork.data(), iwork_size);
  if (info != 0) decomposition_failed(info);
  const Index blocks = (U.rows() + kBackTransformColumns - 1) / kBackTransformColumns;
  ParallelErrors errors;
  {
    SingleThreadedAlgebra single;
#pragma omp parallel for schedule(dynamic)
    for (Index b = 0; b < blocks; ++b) {
      const Index first = b * kBackTransformColumns;
      const lapack_int width =
          static_cast<lapack_int>(std::min(kBackTransformColumns, U.rows() - first));
      std::vector<double> block_work(static_cast<std::size_t>(width) * kReflectorBlockMax +
                                     kReflectorFactorSize);
      const lapack_int status = LAPACKE_dormtr_work(
          LAPACK_COL_MAJOR, 'L', 'L', 'N', n, width, U.data(), lda, tau,
          Z + static_cast<std::size_t>(first) * order, n, block_work.data(),
          static_cast<lapack_int>(block_work.size()));
      if (status != 0)
        errors.record_at(b, "Error: the eigen-decomposition of the relationship matrix failed (" +
                                std::to_string(status) + ").\n");
    }
  }
  errors.terminate_if_failed();
  U.swap(vectors);
}

}  // namespace

void eigen_decompose_relationship(MatrixXd A0, MatrixXd& U, VectorXd& e) {
  const Index n = A0.rows();
  U = std::move(A0);
  e.resize(n);
  if (n == 0) return;
  // Below the order where LAPACK's own threads pay, the steps that share
  // the work without changing its rounding, on one thread as on a team.
  if (n >= 2 * kBackTransformColumns && n < kSerialFactorisationOrder && !omp_in_parallel() &&
      !needs_rescaling(U)) {
    decompose_in_steps(U, e);
    return;
  }
  // The threaded reduction of a small matrix is a long run of tiny parallel
  // regions, slower than one thread and with rounding that follows the team.
  SerialAlgebraBelowOrder serial(n);
  const lapack_int info =
      LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', 'L', static_cast<lapack_int>(n), U.data(),
                     static_cast<lapack_int>(U.outerStride()), e.data());
  if (info != 0) decomposition_failed(info);
}

EigenBasisModel::EigenBasisModel(const VectorXd& e, const MatrixXd& Xr, const VectorXd& yr)
    : e_(e), Xr_(Xr), yr_(yr) {
  const Index n = yr.size(), p = Xr.cols();
  pairs_.resize(n, p * (p + 1) / 2);
  Index col = 0;
  for (Index a = 0; a < p; ++a)
    for (Index b = a; b < p; ++b) pairs_.col(col++) = Xr.col(a).cwiseProduct(Xr.col(b));
  Xy_ = Xr.array().colwise() * yr.array();
  dinv_.resize(n);
  Cinv_.resize(p, p);
  b_.resize(p);
  Pdiag_.resize(n);
  Py_.resize(n);
}

bool EigenBasisModel::invert_V(const VectorXd& v, double& logdet) {
  const Index n = size();
  for (Index k = 0; k < n; ++k)
    if (v[0] * e_[k] + v[1] < 1e-8) return false;
  // log|V| = sum_k ln d_k, formed from products of the d_k renormalised
  // every 16 factors (d_k >= 1e-8, so no block underflows).
  double product = 1.0, log_sum = 0.0;
  int exponent = 0;
  for (Index k = 0; k < n; ++k) {
    const double d = v[0] * e_[k] + v[1];
    dinv_[k] = 1.0 / d;
    product *= d;
    if ((k & 15) == 15 || k + 1 == n) {
      int ex = 0;
      product = std::frexp(product, &ex);
      exponent += ex;
      if (!std::isfinite(product) || product == 0.0) break;
    }
  }
  if (std::isfinite(product) && product > 0.0) {
    log_sum = std::log(product) + exponent * M_LN2;
  } else {  // a block too large to multiply out: sum the logarithms
    log_sum = 0.0;
    for (Index k = 0; k < n; ++k) log_sum += std::log(v[0] * e_[k] + v[1]);
  }
  logdet = log_sum;
  inverted_ = true;
  return true;
}

void EigenBasisModel::weighted_cross_product(const VectorXd& w, MatrixXd& out) const {
  const Index p = Xr_.cols();
  const VectorXd sums = pairs_.transpose() * w;
  out.resize(p, p);
  Index col = 0;
  for (Index a = 0; a < p; ++a)
    for (Index b = a; b < p; ++b) out(a, b) = out(b, a) = sums[col++];
}

// With D = diag(v_0 e + v_1) and C = X'V^-1X = Xr' D^-1 Xr:
//   P = D^-1 - D^-1 Xr C^-1 Xr' D^-1,  P y = D^-1 (yr - Xr b),
//   P_kk = d_k^-1 - d_k^-2 x_k' C^-1 x_k  (x_k row k of Xr).
double EigenBasisModel::project() {
  weighted_cross_product(dinv_, Cinv_);
  double logdet = 0.0;
  if (!comput_inverse_logdet_LU_mkl(Cinv_, logdet))
    kernel_fatal(
        "\nError: the X^t * V^-1 * X matrix is not invertible. Please check the covariate(s) "
        "and/or the environmental factor(s).\n");
  const Index p = Xr_.cols();
  b_.noalias() = Cinv_ * (Xy_.transpose() * dinv_);
  Py_ = yr_;
  Py_.noalias() -= Xr_ * b_;
  Py_.array() *= dinv_.array();
  // x_k' C^-1 x_k = sum over pairs a <= b of (2 - [a = b]) C^-1_ab x_ka x_kb.
  VectorXd weights(pairs_.cols());
  Index col = 0;
  for (Index a = 0; a < p; ++a)
    for (Index b = a; b < p; ++b) weights[col++] = (a == b ? 1.0 : 2.0) * Cinv_(a, b);
  Pdiag_.noalias() = pairs_ * weights;
  Pdiag_ = dinv_.array() - dinv_.array().square() * Pdiag_.array();
  projected_ = true;
  return logdet;
}

void EigenBasisModel::apply_P(const MatrixX2d& Z, MatrixX2d& PZ) const {
  PZ = dinv_.asDiagonal() * Z;
  for (int j = 0; j < 2; ++j) {
    const VectorXd t = Cinv_ * (Xr_.transpose() * PZ.col(j));
    const VectorXd Xt = Xr_ * t;
    PZ.col(j).array() -= dinv_.array() * Xt.array();
  }
}

void EigenBasisModel::traces(Vector2d& trPA, Vector2d& R) const {
  trPA[0] = e_.dot(Pdiag_);
  trPA[1] = Pdiag_.sum();
  R[0] = (e_.array() * Py_.array().square()).sum();
  R[1] = Py_.squaredNorm();
}

Matrix2d EigenBasisModel::fisher_information() const {
  // With P = D^-1 - G, G = D^-1 Xr C^-1 Xr' D^-1, and diagonal A_i:
  // tr(P A_i P A_j) = sum_k a_ik a_jk (d_k^-2 - 2 d_k^-1 G_kk)
  //                   + tr(C^-1 M_i C^-1 M_j),  M_i = Xr' D^-1 A_i D^-1 Xr.
  const VectorXd Gdiag = dinv_ - Pdiag_;
  const VectorXd w = dinv_.cwiseProduct(dinv_ - 2.0 * Gdiag);
  Matrix2d H;
  H(0, 0) = (e_.array().square() * w.array()).sum();
  H(0, 1) = e_.dot(w);
  H(1, 1) = w.sum();
  const VectorXd d2 = dinv_.cwiseProduct(dinv_);
  MatrixXd M0, M1;
  weighted_cross_product(e_.cwiseProduct(d2), M0);
  weighted_cross_product(d2, M1);
  const MatrixXd CM0 = Cinv_ * M0, CM1 = Cinv_ * M1;
  H(0, 0) += CM0.cwiseProduct(CM0.transpose()).sum();
  H(0, 1) += CM0.cwiseProduct(CM1.transpose()).sum();
  H(1, 1) += CM1.cwiseProduct(CM1.transpose()).sum();
  H(1, 0) = H(0, 1);
  return H;
}

void EigenBasisModel::ai(MatrixXd& Hi, const VectorXd& cur, VectorXd& varcmp, double dL) {
  const Index n = size();
  // u_i = A_i P y; AI_ij = 0.5 u_i' P u_j.
  Eigen::MatrixX2d U(n, 2);
  U.col(0) = e_.cwiseProduct(Py_);
  U.col(1) = Py_;
  Eigen::MatrixX2d PU;
  apply_P(U, PU);
  Hi.resize(2, 2);
  Hi.noalias() = U.transpose() * PU;
  Hi(1, 0) = Hi(0, 1);
  Hi *= 0.5;
  Vector2d trPA, R;
  traces(trPA, R);
  const Vector2d score = -0.5 * (trPA - R);
  double logdet = 0.0;
  if (!comput_inverse_logdet_LDLT_mkl_(Hi, logdet)) {
    logprintf("Error: matrix H is not invertible.\n");
    remlstatus = kRemlNotInvertible;
    return;
  }
  const Vector2d delta = Hi * score;
  varcmp = cur + (dL > 1 ? 0.316 : 1.0) * delta;
}

void EigenBasisModel::inverse_fisher_information(MatrixXd& Hi) const {
  Hi = fisher_information();
  double logdet = 0.0;
  if (!comput_inverse_logdet_LDLT_mkl_(Hi, logdet))
    kernel_fatal("Error: matrix H is not invertible.\n");
}

void EigenBasisModel::fisher_covariance(MatrixXd& Hi) {
  inverse_fisher_information(Hi);
  Hi *= 2.0;
}

void EigenBasisModel::fisher(MatrixXd& Hi, VectorXd& varcmp) {
  // varcmp solves sum_j tr(P A_i P A_j) v_j = y'P A_i P y.
  inverse_fisher_information(Hi);
  Vector2d trPA, R;
  traces(trPA, R);
  varcmp = Hi * R;
  Hi *= 2.0;
}

void EigenBasisModel::em(const VectorXd& cur, VectorXd& varcmp) {
  const double n = static_cast<double>(size());
  Vector2d trPA, R;
  traces(trPA, R);
  for (int i = 0; i < 2; ++i) {
    const double v2 = cur[i] * cur[i];
    varcmp[i] = (cur[i] * n - trPA[i] * v2 + v2 * R[i]) / n;
  }
}

double phenotypic_variance(const VectorXd& y) {
  const double mean = y.mean();
  return (y.array() - mean).square().sum() / static_cast<double>(y.size() - 1);
}

void reml_eigen_basis(bool est_fix, std::vector<double>& priors, std::vector<double>& priors_var,
                      bool no_constrain, int p, EigenBasisModel& model, double Vp, int method,
                      int max_iter, VectorXd& b, VectorXd& varb) {
  matrix_reml_detail::fit(model, matrix_reml_detail::Form::two_component, est_fix, priors,
                          priors_var, no_constrain, p, method, max_iter, Vp, b, varb, nullptr);
}

}  // namespace EFILE
