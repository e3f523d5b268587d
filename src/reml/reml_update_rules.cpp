/*
 * Computes the next variance components from the projection matrix P by one of three rules:
 * average information, Fisher scoring or expectation maximisation. The public overloads only
 * choose which matrices count as components, through a ComponentMatrices view, and pass on to one
 * shared body, so the plain and data-set fits use the same arithmetic. P must already belong to
 * the current components, because nothing here rebuilds it. A singular information matrix is
 * reported through remlstatus, ai_singular or the end of the run, not by a return value, so the
 * caller has to look at these after a step.
 */
#include "reml/reml_update_rules.h"

#include <cstdio>

#include "base/log.h"
#include "base/progress.h"
#include "base/kernel_fatal.h"
#include "reml/reml_outcome.h"
#include "stats/matrix_inverse.h"

namespace EFILE {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Shared bodies of the two overload families. `info` is the data set of the
// data-set overloads and null for the plain ones; it decides how a singular
// information matrix is handled (reml_settings.force_converge, ai_singular).

void ensure_square(MatrixXd& Hi, int q) {
  // Resizing discards the old content; both callers then write the whole matrix.
  if (Hi.rows() != q || Hi.cols() != q) Hi.resize(q, q);
}

void tr_PA(const ComponentMatrices& A, const MatrixXd& P, VectorXd& trPA) {
  const int q = A.size();
  trPA.resize(q);
  for (int i = 0; i < q; ++i) trPA[i] = A.trace_with(i, P);
}

// R[i] = Py' A_i Py.
VectorXd quadratic_forms(const ComponentMatrices& A, const VectorXd& Py) {
  // Multiplies A_i by a vector and takes a dot product, so no n x n product is formed.
  VectorXd R(A.size());
  for (int i = 0; i < A.size(); ++i) R[i] = Py.dot(A.times(i, Py));
  return R;
}

// Hi := H^-1, H_ij = tr(P A_i P A_j), from the q products P A_i held at once.
void information_inverse(const ComponentMatrices& A, const MatrixXd& P, MatrixXd& Hi,
                         eInfo* info) {
  const int q = A.size();
  ensure_square(Hi, q);
  // Memory grows with q full n x n matrices: 3 components and 10000 individuals take about 2.4 GB
  // in double precision.
  std::vector<MatrixXd> PA(q);
  for (int i = 0; i < q; ++i) A.right_multiply(P, i, PA[i]);
  for (int i = 0; i < q; ++i)
    for (int j = 0; j <= i; ++j) {
      // tr(P A_i P A_j) = sum over r, c of (P A_i)(r, c) (P A_j)(c, r).
      const double t = PA[i].cwiseProduct(PA[j].transpose()).sum();
      // The trace is the same with i and j exchanged, so only one triangle is computed: 6 traces
      // instead of 9 for q = 3.
      Hi(i, j) = Hi(j, i) = t;
    }
  double logdet = 0.0;
  if (comput_inverse_logdet_LDLT_mkl_(Hi, logdet)) return;
  // Without a data set `info` is null and this branch is skipped, so a singular matrix always ends
  // a plain fit.
  if (info && info->reml_settings.force_converge) {
    screen_printf("Warning: the information matrix is not invertible.\n");
    std::fflush(stdout);
    info->ai_singular = true;
    return;
  }
  kernel_fatal("Error: matrix H is not invertible.\n");
}

void average_information_step(const ComponentMatrices& A, const MatrixXd& P, MatrixXd& Hi,
                              VectorXd& Py, const VectorXd& cur, VectorXd& varcmp, double dL,
                              const VectorXd& y, eInfo* info) {
  const int q = A.size();
  const Eigen::Index n = P.rows();
  ensure_square(Hi, q);
  // Must come first, since U and the score below are built from P y.
  Py.noalias() = P * y;
  // U = [A_0 Py, ..., A_{q-1} Py]; W = P U; AI_ij = 0.5 u_i' P u_j.
  MatrixXd U(n, q);
  for (int i = 0; i < q; ++i) U.col(i) = A.times(i, Py);
  MatrixXd W(n, q);
  // Multiplying P by the q columns of U avoids the n x n products P A_i that Fisher scoring needs,
  // which makes this step much cheaper for large n.
  W.noalias() = P * U;
  MatrixXd UtW(q, q);
  UtW.noalias() = U.transpose() * W;
  VectorXd R(q);
  for (int i = 0; i < q; ++i) {
    R[i] = U.col(i).dot(Py);
    for (int j = 0; j <= i; ++j) Hi(i, j) = Hi(j, i) = UtW(j, i);
  }
  Hi *= 0.5;
  VectorXd trPA;
  tr_PA(A, P, trPA);
  // If y'P A_i P y is 14 and the trace 10, the score is 2 and the likelihood rises with that
  // component; at the maximum inside the parameter space it is zero.
  R = -0.5 * (trPA - R);  // the score 0.5 (y'P A_i P y - tr(P A_i))

  double logdet = 0.0;
  if (!comput_inverse_logdet_LDLT_mkl_(Hi, logdet)) {
    if (info && info->reml_settings.force_converge) {
      logprintf("Warning: the information matrix is not invertible.\n");
      // Returns with varcmp as it was, though Py has already been renewed.
      info->ai_singular = true;
      return;
    }
    logprintf("Error: matrix H is not invertible.\n");
    remlstatus = kRemlNotInvertible;
    return;
  }
  const VectorXd delta = Hi * R;
  // dL is the caller's measure of how far the fit still moves; above 1 the step is shortened to
  // lower the risk of overshooting. A delta of 0.5 then moves the component by 0.158.
  if (dL > 1)
    varcmp = cur + 0.316 * delta;
  else
    varcmp = cur + delta;
}

void fisher_scoring_step(const ComponentMatrices& A, const MatrixXd& P, MatrixXd& Hi,
                         VectorXd& Py, VectorXd& varcmp, const VectorXd& y, eInfo* info) {
  information_inverse(A, P, Hi, info);
  // The flag is the only sign that the inversion failed, and it is not cleared here, so it must be
  // false before the step. On this return Py and varcmp keep their old values.
  if (info && info->ai_singular) return;
  Py.noalias() = P * y;
  // Gives the new components themselves, not a change to the old ones, which is why `cur` is not a
  // parameter.
  varcmp = Hi * quadratic_forms(A, Py);
  // The Fisher information is half of H, so its inverse is twice H^-1. Doubling must follow the
  // solution above, or the components would double too: H = 8 and R = 4 give 0.5, and Hi ends at
  // 0.25.
  Hi *= 2.0;
}

void em_step(const ComponentMatrices& A, const MatrixXd& P, VectorXd& Py, const VectorXd& cur,
             VectorXd& varcmp, const VectorXd& y, double n) {
  VectorXd trPA;
  tr_PA(A, P, trPA);
  Py.noalias() = P * y;
  const VectorXd R = quadratic_forms(A, Py);
  for (int i = 0; i < A.size(); ++i) {
    const double v2 = cur[i] * cur[i];
    // With cur = 0.5, n = 100, trace 150 and R = 170 this is (50 - 37.5 + 42.5) / 100 = 0.55. A
    // component at exactly 0 stays at 0, as each term carries cur.
    varcmp[i] = (cur[i] * n - trPA[i] * v2 + v2 * R[i]) / n;
  }
}

}  // namespace

void calcu_tr_PA(MatrixXd& P, VectorXd& trPA, std::vector<MatrixXd>& A) {
  tr_PA(ComponentMatrices::all_of(A), P, trPA);
}

void calcu_tr_PA(eInfo* info, MatrixXd& P, VectorXd& trPA, std::vector<MatrixXd>& A) {
  tr_PA(ComponentMatrices::of_model(info, A), P, trPA);
}

void calcu_Hi(MatrixXd& P, MatrixXd& Hi, std::vector<MatrixXd>& A) {
  information_inverse(ComponentMatrices::all_of(A), P, Hi, nullptr);
}

void calcu_Hi(eInfo* info, MatrixXd& P, MatrixXd& Hi, std::vector<MatrixXd>& A) {
  information_inverse(ComponentMatrices::of_model(info, A), P, Hi, info);
}

void ai_reml(MatrixXd& P, MatrixXd& Hi, VectorXd& Py, VectorXd& cur, VectorXd& varcmp, double dL,
             VectorXd& y, std::vector<MatrixXd>& A) {
  // The null data set means that a singular matrix sets remlstatus and returns here, where
  // calcu_Hi would end the run.
  average_information_step(ComponentMatrices::all_of(A), P, Hi, Py, cur, varcmp, dL, y, nullptr);
}

void ai_reml(eInfo* info, MatrixXd& P, MatrixXd& Hi, VectorXd& Py, VectorXd& cur,
             VectorXd& varcmp, double dL, VectorXd& y, std::vector<MatrixXd>& A) {
  average_information_step(ComponentMatrices::of_model(info, A), P, Hi, Py, cur, varcmp, dL, y,
                           info);
}

void reml_equation(MatrixXd& P, MatrixXd& Hi, VectorXd& Py, VectorXd& varcmp, VectorXd& y,
                   std::vector<MatrixXd>& A) {
  fisher_scoring_step(ComponentMatrices::all_of(A), P, Hi, Py, varcmp, y, nullptr);
}

void reml_equation(eInfo* info, MatrixXd& P, MatrixXd& Hi, VectorXd& Py, VectorXd& varcmp,
                   VectorXd& y, std::vector<MatrixXd>& A) {
  fisher_scoring_step(ComponentMatrices::of_model(info, A), P, Hi, Py, varcmp, y, info);
}

void em_reml(MatrixXd& P, VectorXd& Py, VectorXd& cur, VectorXd& varcmp, VectorXd& y,
             std::vector<MatrixXd>& A) {
  em_step(ComponentMatrices::all_of(A), P, Py, cur, varcmp, y, static_cast<double>(y.size()));
}

void em_reml(eInfo* info, MatrixXd& P, VectorXd& Py, VectorXd& cur, VectorXd& varcmp, VectorXd& y,
             std::vector<MatrixXd>& A) {
  // Divides by the number of kept individuals, where the plain overload takes the length of y.
  em_step(ComponentMatrices::of_model(info, A), P, Py, cur, varcmp, y,
          static_cast<double>(info->indi_keep.size()));
}

}  // namespace EFILE
