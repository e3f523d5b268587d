/*
 * Fits variance components by REML on plain matrices, either in the eigen basis of one
 * relationship matrix or on a list of dense matrices. Each reml overload takes Vp from y, wraps
 * the data in a model object and hands it to the shared fit, while each reml_iter overload starts
 * the shared iteration directly from given components. The models supply inversion of V,
 * projection and update rules, so the iteration logic does not depend on the form. The eigen route
 * works on rotated data and builds n x n results once at the end; the dense route writes into the
 * caller's matrices as it goes.
 */
#include "reml/matrix_reml.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "reml/eigen_basis_reml.h"
#include "reml/matrix_reml_fit.h"
#include "reml/reml_iteration.h"
#include "reml/reml_update_rules.h"
#include "base/kernel_fatal.h"
#include "stats/matrix_inverse.h"

namespace EFILE {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace matrix_reml_detail {

void report_too_many_constrained() {
  logprint(
      "Error: analysis stopped because more than half of the variance components are "
      "constrained. The result would be unreliable.\n Please have a try to add the option "
      "--reml-no-constrain.\n");
}

// Checks the inputs, then chooses the q starting components, the residual last. Variances in
// priors_var take precedence over fractions in priors, and with neither given Vp is split equally,
// so Vp = 3 and q = 3 start at 1 each.
VectorXd starting_values(Form form, const std::vector<double>& priors,
                         const std::vector<double>& priors_var, Index n, int p, int q,
                         double Vp) {
  // Written as a negated comparison so that a NaN variance is rejected along with an infinite one.
  if (!(std::fabs(Vp) < 1e30))
    kernel_fatal(
        "Error: the phenotypic variance is infinite. Please check the missing data in your "
        "phenotype file. Missing values should be represented by \"NA\" or \"-9\".");
  const std::size_t needed = static_cast<std::size_t>(q - 1);
  // Only the general form needs q - 1 fractions; the two-component form reads priors[0] alone, and
  // only when the list is not empty.
  if (form == Form::general && !priors.empty() && priors.size() < needed)
    kernel_fatalf(
        "Error: in option --reml-priors. There are %d variance components. At least %d prior "
        "values should be specified.\n",
        q, q - 1);
  if (!priors_var.empty() && priors_var.size() < needed)
    kernel_fatalf(
        "Error: in option --reml-priors-var. There are %d variance components. At least %d "
        "prior values should be specified.\n",
        q, q - 1);
  if (n < 10) kernel_fatal("Error: sample size is too small.");
  if (loud)
    logprintf(
        "%d observations, %d fixed effect(s), and %d variance component(s)(including residual "
        "variance).\n",
        static_cast<int>(n), p, q);

  VectorXd v = VectorXd::Zero(q);
  if (form == Form::two_component) {
    if (!priors_var.empty()) {
      v[0] = priors_var[0];
      // With one variance given, the residual takes what is left of Vp: Vp = 2 and priors_var =
      // {0.5} start at 0.5 and 1.5.
      v[1] = priors_var.size() > 1 ? priors_var[1] : Vp - priors_var[0];
    } else if (!priors.empty()) {
      v[0] = priors[0] * Vp;
      v[1] = Vp;
    } else {
      v.setConstant(0.5 * Vp);
    }
    return v;
  }
  if (!priors_var.empty()) {
    double sum = 0.0;
    for (int i = 0; i < q - 1; ++i) sum += v[i] = priors_var[i];
    // The residual is read only if the list reaches it, otherwise it is the remainder: Vp = 2 with
    // {0.5, 0.3} and q = 3 gives 1.2.
    v[q - 1] = priors_var.size() >= static_cast<std::size_t>(q) ? priors_var[q - 1] : Vp - sum;
  } else if (!priors.empty()) {
    // A lone component is the residual, so it takes all of Vp and the values in priors are
    // ignored.
    if (q == 1) {
      v[0] = Vp;
    } else {
      double s = 0.0;
      for (int i = 0; i < q - 1; ++i) {
        v[i] = priors[i] * Vp;
        s += priors[i];
      }
      if (s > 1.0)
        kernel_fatal("\nError: --reml-priors. The sum of all prior values should not exceed 1.0.\n");
      // For example, fractions 0.2 and 0.3 with Vp = 4 give 0.8, 1.2 and a residual of 2. A sum
      // above 1 was stopped just before, as it would make this negative.
      v[q - 1] = (1.0 - s) * Vp;
    }
  } else {
    v.setConstant(Vp / q);
  }
  return v;
}

}  // namespace matrix_reml_detail

namespace {

// V^-1 = U diag(d) U' for the diagonal d of V^-1 in the eigen basis.
void form_Vi(const MatrixXd& U, const VectorXd& dinv, MatrixXd& Vi) {
  // Scaling the columns of U first leaves a single matrix product. Vi must not share storage with
  // U, because the product is written without a temporary.
  const MatrixXd Ud = U * dinv.asDiagonal();
  Vi.noalias() = Ud * U.transpose();
}

// The products of the declared interfaces from a model in the eigen basis.
void export_from_eigen_basis(const EigenBasisModel& model, const MatrixXd& U, const MatrixXd& X,
                             MatrixXd& Vi, MatrixXd& ViX, MatrixXd& XtViX_inv, VectorXd& Py) {
  // The outputs keep their old contents as far as the fit did not get: nothing is written without
  // an inverted V, and only Vi without a projection.
  if (!model.inverted()) return;
  form_Vi(U, model.Vi_diagonal(), Vi);
  if (!model.projected()) return;
  ViX.noalias() = Vi * X;
  XtViX_inv = model.XtViX_inv();
  // Py is held in the eigen basis, so multiplying by U brings it back to the order of the
  // observations.
  Py.noalias() = U * model.Py();
}

// The general form: V = sum_i v_i A_i assembled and inverted by Cholesky in
// every iteration, P and the update rules on dense n x n matrices.
class DenseModel {
 public:
  // Every argument is held by reference and must outlive the model; only P_ and work_ belong to
  // it.
  DenseModel(std::vector<MatrixXd>& A, MatrixXd& X, VectorXd& y, MatrixXd& Vi, MatrixXd& ViX,
             MatrixXd& XtViX_inv, VectorXd& Py)
      : A_(A), X_(X), y_(y), Vi_(Vi), ViX_(ViX), XtViX_inv_(XtViX_inv), Py_(Py) {}

  Index size() const { return y_.size(); }
  int components() const { return static_cast<int>(A_.size()); }

  // V is inverted in a scratch matrix, so that Vi keeps the last inverse
  // formed when a V is not positive definite.
  bool invert_V(VectorXd& v, double& logdet) {
    if (!calcu_Vi(work_, v, logdet, A_)) return false;
    // Swapping avoids an n x n copy, and the previous inverse becomes the scratch space of the
    // next call.
    Vi_.swap(work_);
    return true;
  }
  double project() { return calcu_P(Vi_, ViX_, XtViX_inv_, P_, X_); }
  // project() does not touch Py_, so this is current only after an update rule has run at the
  // present components.
  double y_P_y() const { return y_.dot(Py_); }
  void ai(MatrixXd& Hi, VectorXd& cur, VectorXd& varcmp, double dL) {
    ai_reml(P_, Hi, Py_, cur, varcmp, dL, y_, A_);
  }
  void fisher(MatrixXd& Hi, VectorXd& varcmp) { reml_equation(P_, Hi, Py_, varcmp, y_, A_); }
  void em(VectorXd& cur, VectorXd& varcmp) { em_reml(P_, Py_, cur, varcmp, y_, A_); }
  void fisher_covariance(MatrixXd& Hi) {
    calcu_Hi(P_, Hi, A_);
    Hi *= 2.0;
  }
  const MatrixXd& XtViX_inv() const { return XtViX_inv_; }
  // Uses ViX from the last project(); V^-1 is symmetric, so ViX' y equals X'V^-1 y.
  VectorXd fixed_effects() const { return XtViX_inv_ * (ViX_.transpose() * y_); }

 private:
  std::vector<MatrixXd>& A_;
  MatrixXd& X_;
  VectorXd& y_;
  MatrixXd& Vi_;
  MatrixXd& ViX_;
  MatrixXd& XtViX_inv_;
  VectorXd& Py_;
  MatrixXd P_, work_;
};

}  // namespace

// The whole diagonal is checked before Vi or logdet is written, so a failure leaves both as they
// were. With v = (0.5, 0.5), an eigenvalue of 3 gives d = 2, adding ln 2 to logdet and 0.5 to the
// inverse diagonal.
bool calcu_Vi(MatrixXd& Vi, VectorXd& v, double& logdet, MatrixXd& U, VectorXd& e) {
  const Index n = e.size();
  VectorXd d(n);
  double sum = 0.0;
  for (Index k = 0; k < n; ++k) {
    d[k] = v[0] * e[k] + v[1];
    if (d[k] < 1e-8) return false;
    sum += std::log(d[k]);
    d[k] = 1.0 / d[k];
  }
  logdet = sum;
  form_Vi(U, d, Vi);
  return true;
}

bool calcu_Vii(MatrixXd& Vi, VectorXd& v, double& logdet, MatrixXd& U, VectorXd& e) {
  const Index n = e.size();
  Vi.setZero(n, n);
  logdet = 0.0;
  for (Index k = 0; k < n; ++k) {
    const double d = v[0] * e[k] + v[1];
    // By now Vi has been cleared and logdet holds a partial sum, so neither keeps its earlier
    // value on failure.
    if (d < 1e-8) return false;
    logdet += std::log(d);
    Vi.col(k) = U.col(k) / d;
  }
  // The copy is needed because the product below writes straight into Vi and would otherwise
  // overwrite its own input.
  const MatrixXd scaled = Vi;
  Vi.noalias() = scaled * U.transpose();
  return true;
}

bool calcu_Vi(MatrixXd& Vi, VectorXd& v, double& logdet, std::vector<MatrixXd>& A) {
  const Index n = A[0].rows();
  Vi.setZero(n, n);
  if (A.size() == 1) {
    // The negated test also turns away a NaN component.
    if (!(v[0] > 0)) return false;  // v_0 I is not positive definite
    Vi.diagonal().setConstant(1.0 / v[0]);
    logdet = static_cast<double>(n) * std::log(v[0]);
    return true;
  }
  // Vi holds V itself until the next step inverts it in place, so a failed inversion does not
  // leave the caller's earlier inverse here.
  for (std::size_t i = 0; i < A.size(); ++i) Vi += v[static_cast<Index>(i)] * A[i];
  return comput_inverse_logdet_LDLT_mkl_(Vi, logdet);
}

bool inverse_H(MatrixXd& M) {
  double logdet = 0.0;
  return comput_inverse_logdet_LDLT_mkl_(M, logdet);
}

double reml_iter(MatrixXd& ViX, MatrixXd& XtViX_inv, MatrixXd& Hi, VectorXd& Py, VectorXd& varcmp,
                 bool priors_given, bool no_constrain, MatrixXd& Vi, MatrixXd& U, VectorXd& e,
                 std::vector<MatrixXd>&, MatrixXd& X, VectorXd& y, int method, int max_iter,
                 double Vp) {
  // The model keeps references to Xr and yr, so both are named locals that live as long as it
  // does.
  const MatrixXd Xr = U.transpose() * X;
  const VectorXd yr = U.transpose() * y;
  EigenBasisModel model(e, Xr, yr);
  const double L = matrix_reml_detail::iterate(model, varcmp, Hi, priors_given, no_constrain,
                                               method, max_iter, Vp);
  export_from_eigen_basis(model, U, X, Vi, ViX, XtViX_inv, Py);
  return L;
}

void reml(bool, bool est_fix, std::vector<double>& priors, std::vector<double>& priors_var,
          bool no_constrain, int p, MatrixXd& X, VectorXd& y, std::vector<MatrixXd>&, MatrixXd& U,
          VectorXd& e, MatrixXd& Vi, int method, int max_iter, VectorXd& b, VectorXd& varb) {
  // Taken from y before rotation, since multiplying by U' does not preserve the mean that the
  // variance is measured from.
  const double Vp = phenotypic_variance(y);
  const MatrixXd Xr = U.transpose() * X;
  const VectorXd yr = U.transpose() * y;
  EigenBasisModel model(e, Xr, yr);
  reml_eigen_basis(est_fix, priors, priors_var, no_constrain, p, model, Vp, method, max_iter, b,
                   varb);
  // Depends only on some V having been inverted, not on the outcome of the fit, so Vi can be
  // filled even after a rejected fit.
  if (model.inverted()) form_Vi(U, model.Vi_diagonal(), Vi);
}

double reml_iter(MatrixXd& ViX, MatrixXd& XtViX_inv, MatrixXd& Hi, VectorXd& Py, VectorXd& varcmp,
                 bool priors_given, bool no_constrain, MatrixXd& Vi, std::vector<MatrixXd>& A,
                 MatrixXd& X, VectorXd& y, int method, int max_iter, double Vp) {
  // The model writes into the caller's Vi, ViX, XtViX_inv and Py directly, so no export step
  // follows the iteration.
  DenseModel model(A, X, y, Vi, ViX, XtViX_inv, Py);
  return matrix_reml_detail::iterate(model, varcmp, Hi, priors_given, no_constrain, method,
                                     max_iter, Vp);
}

void reml(bool, bool est_fix, std::vector<double>& priors, std::vector<double>& priors_var,
          bool no_constrain, int p, MatrixXd& X, VectorXd& y, std::vector<MatrixXd>& A,
          MatrixXd& Vi, int method, int max_iter, VectorXd& b, VectorXd& varb,
          std::vector<double>& varcmp_out) {
  const double Vp = phenotypic_variance(y);
  // These serve the model as working storage and end with the call; of the matrices it fills, only
  // Vi goes back to the caller.
  MatrixXd ViX, XtViX_inv;
  VectorXd Py;
  DenseModel model(A, X, y, Vi, ViX, XtViX_inv, Py);
  matrix_reml_detail::fit(model, matrix_reml_detail::Form::general, est_fix, priors, priors_var,
                          no_constrain, p, method, max_iter, Vp, b, varb, &varcmp_out);
}

}  // namespace EFILE
