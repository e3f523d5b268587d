#include "reml/eigen_basis_reml.h"

#include <cmath>
#include <memory>

#include <lapacke.h>

#include "base/threads.h"
#include "reml/matrix_reml_loop.h"
#include "stats/kernel_fatal.h"
#include "stats/matrix_inverse.h"

namespace EFILE {

using Eigen::Index;
using Eigen::Matrix2d;
using Eigen::MatrixXd;
using Eigen::Vector2d;
using Eigen::VectorXd;

namespace {

// Below this order the eigen-decomposition runs on one thread.
constexpr Index kThreadedEigenOrder = 1000;

}  // namespace

void eigen_decompose_relationship(const MatrixXd& A0, MatrixXd& U, VectorXd& e) {
  const Index n = A0.rows();
  U = A0;
  e.resize(n);
  if (n == 0) return;
  // The threaded reduction of a small matrix is a long run of tiny parallel
  // regions, slower than one thread (and far slower on a busy machine).
  std::unique_ptr<SingleThreadedAlgebra> single;
  if (n < kThreadedEigenOrder) single = std::make_unique<SingleThreadedAlgebra>();
  const lapack_int info =
      LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', 'L', static_cast<lapack_int>(n), U.data(),
                     static_cast<lapack_int>(U.outerStride()), e.data());
  if (info != 0)
    kernel_fatalf("Error: the eigen-decomposition of the relationship matrix failed (%d).\n",
                  static_cast<int>(info));
}

EigenBasisModel::EigenBasisModel(const VectorXd& e, const MatrixXd& Xr, const VectorXd& yr)
    : e_(e), Xr_(Xr), yr_(yr) {
  const Index n = yr.size(), p = Xr.cols();
  dinv_.resize(n);
  W_.resize(n, p);
  Cinv_.resize(p, p);
  WCinv_.resize(n, p);
  Pdiag_.resize(n);
  Py_.resize(n);
}

bool EigenBasisModel::invert_V(const VectorXd& v, double& logdet) {
  const Index n = size();
  double sum = 0.0;
  for (Index k = 0; k < n; ++k) {
    const double d = v[0] * e_[k] + v[1];
    if (d < 1e-8) return false;
    sum += std::log(d);
  }
  for (Index k = 0; k < n; ++k) dinv_[k] = 1.0 / (v[0] * e_[k] + v[1]);
  logdet = sum;
  inverted_ = true;
  return true;
}

double EigenBasisModel::project() {
  W_.noalias() = dinv_.asDiagonal() * Xr_;
  Cinv_.noalias() = Xr_.transpose() * W_;
  double logdet = 0.0;
  if (!comput_inverse_logdet_LU_mkl(Cinv_, logdet))
    kernel_fatal(
        "\nError: the X^t * V^-1 * X matrix is not invertible. Please check the covariate(s) "
        "and/or the environmental factor(s).\n");
  WCinv_.noalias() = W_ * Cinv_;
  projected_ = true;
  // P = D^-1 - W C^-1 W' with D = diag(v_0 e + v_1) and C = X'V^-1X.
  Pdiag_ = dinv_ - WCinv_.cwiseProduct(W_).rowwise().sum();
  Py_ = dinv_.cwiseProduct(yr_);
  Py_.noalias() -= WCinv_ * (W_.transpose() * yr_);
  return logdet;
}

void EigenBasisModel::apply_P(const MatrixXd& Z, MatrixXd& PZ) const {
  PZ = dinv_.asDiagonal() * Z;
  PZ.noalias() -= WCinv_ * (W_.transpose() * Z);
}

void EigenBasisModel::traces(Vector2d& trPA, Vector2d& R) const {
  trPA[0] = e_.dot(Pdiag_);
  trPA[1] = Pdiag_.sum();
  R[0] = (e_.array() * Py_.array().square()).sum();
  R[1] = Py_.squaredNorm();
}

Matrix2d EigenBasisModel::fisher_information() const {
  // With P = D^-1 - G, G = W C^-1 W', and diagonal A_i:
  // tr(P A_i P A_j) = sum_k a_ik a_jk (d_k^-2 - 2 d_k^-1 G_kk)
  //                   + tr(C^-1 W'A_i W C^-1 W'A_j W).
  const VectorXd Gdiag = dinv_ - Pdiag_;
  const VectorXd w = dinv_.cwiseProduct(dinv_ - 2.0 * Gdiag);
  Matrix2d H;
  H(0, 0) = (e_.array().square() * w.array()).sum();
  H(0, 1) = e_.dot(w);
  H(1, 1) = w.sum();
  // C^-1 W' A_i W for both components.
  const MatrixXd CWt = WCinv_.transpose();  // p x n
  const MatrixXd M0 = CWt * (e_.asDiagonal() * W_);
  const MatrixXd M1 = CWt * W_;
  H(0, 0) += M0.cwiseProduct(M0.transpose()).sum();
  H(0, 1) += M0.cwiseProduct(M1.transpose()).sum();
  H(1, 1) += M1.cwiseProduct(M1.transpose()).sum();
  H(1, 0) = H(0, 1);
  return H;
}

void EigenBasisModel::ai(MatrixXd& Hi, const VectorXd& cur, VectorXd& varcmp, double dL) {
  const Index n = size();
  // u_i = A_i P y; AI_ij = 0.5 u_i' P u_j.
  MatrixXd U(n, 2);
  U.col(0) = e_.cwiseProduct(Py_);
  U.col(1) = Py_;
  MatrixXd PU;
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
    remlstatus = -1;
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

VectorXd EigenBasisModel::fixed_effects() const { return Cinv_ * (W_.transpose() * yr_); }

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
