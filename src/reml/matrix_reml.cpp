#include "reml/matrix_reml.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "reml/eigen_basis_reml.h"
#include "reml/matrix_reml_loop.h"
#include "stats/kernel_fatal.h"
#include "stats/matrix_inverse.h"

namespace EFILE {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace matrix_reml_detail {

namespace {

void append_format(std::string& text, const char* fmt, double value) {
  char piece[512];  // wide enough for any double in %f
  std::snprintf(piece, sizeof(piece), fmt, value);
  text += piece;
}

}  // namespace

int constrain_components(double Vp, VectorXd& varcmp) {
  const Index m = varcmp.size();
  std::vector<bool> raised(m, false);
  double total = 0.0;
  int count = 0;
  for (Index j = 0; j < m; ++j) {
    if (varcmp[j] < 0) {
      total += Vp * 1e-6 - varcmp[j];
      varcmp[j] = Vp * 1e-6;
      raised[j] = true;
      ++count;
    }
  }
  const double delta = total / static_cast<double>(m - count);
  for (Index j = 0; j < m; ++j)
    if (!raised[j] && varcmp[j] > delta) varcmp[j] -= delta;
  return count;
}

void report_iteration(int i, double L, const VectorXd& varcmp, int constrained,
                      bool priors_given) {
  std::string line;
  if (i >= 1) {
    char head[64];
    std::snprintf(head, sizeof(head), "%d\t%.2f\t", i, L);
    line = head;
    for (Index j = 0; j < varcmp.size(); ++j) append_format(line, "%.5f\t", varcmp[j]);
    if (constrained > 0)
      line += "(" + std::to_string(constrained) + " component(s) constrained)\n";
    else
      line += "\n";
  } else {
    if (!priors_given) {
      line = "Updated prior values: ";
      for (Index j = 0; j < varcmp.size(); ++j) append_format(line, "%f\t", varcmp[j]);
      line += "\n";
    }
    append_format(line, "logL: %.3f\n", L);
  }
  logprint(line.c_str());
}

bool converged(const VectorXd& varcmp, const VectorXd& cur, double dL) {
  const double change = (varcmp - cur).squaredNorm() / varcmp.squaredNorm();
  return change < 1e-8 && (std::fabs(dL) < 1e-4 || (std::fabs(dL) < 1e-2 && dL < 0));
}

void set_converged_outcome(const VectorXd& varcmp, int constrained) {
  const Index k = varcmp.size();
  bool boundary = false;
  for (Index j = 0; j < k; ++j)
    if (varcmp[j] < 1e-6) boundary = true;
  const double s = varcmp.sum();
  if (std::fabs(s) < 1e-6) {
    boundary = true;
  } else if (k > 1) {
    for (Index j = 0; j < k - 1; ++j)
      if (varcmp[j] / s > 0.999999) boundary = true;
  }
  if (boundary) remlstatus = -3;
  if (constrained > 0) remlstatus = -5;
}

void report_not_converged(int max_iter) {
  logprintf(
      "Error: Log-likelihood not converged (stop after %d iteractions). \nYou can specify the "
      "option --reml-maxit to allow for more iterations.\n",
      max_iter);
}

void report_too_many_constrained() {
  logprint(
      "Error: analysis stopped because more than half of the variance components are "
      "constrained. The result would be unreliable.\n Please have a try to add the option "
      "--reml-no-constrain.\n");
}

VectorXd starting_values(Form form, const std::vector<double>& priors,
                         const std::vector<double>& priors_var, Index n, int p, int q,
                         double Vp) {
  if (!(std::fabs(Vp) < 1e30))
    kernel_fatal(
        "Error: the phenotypic variance is infinite. Please check the missing data in your "
        "phenotype file. Missing values should be represented by \"NA\" or \"-9\".");
  const std::size_t needed = static_cast<std::size_t>(q - 1);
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
    v[q - 1] = priors_var.size() >= static_cast<std::size_t>(q) ? priors_var[q - 1] : Vp - sum;
  } else if (!priors.empty()) {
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
  const MatrixXd Ud = U * dinv.asDiagonal();
  Vi.noalias() = Ud * U.transpose();
}

// The products of the declared interfaces from a model in the eigen basis.
void export_from_eigen_basis(const EigenBasisModel& model, const MatrixXd& U, const MatrixXd& X,
                             MatrixXd& Vi, MatrixXd& ViX, MatrixXd& XtViX_inv, VectorXd& Py) {
  if (!model.inverted()) return;
  form_Vi(U, model.Vi_diagonal(), Vi);
  if (!model.projected()) return;
  ViX.noalias() = Vi * X;
  XtViX_inv = model.XtViX_inv();
  Py.noalias() = U * model.Py();
}

}  // namespace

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
    if (d < 1e-8) return false;
    logdet += std::log(d);
    Vi.col(k) = U.col(k) / d;
  }
  const MatrixXd scaled = Vi;
  Vi.noalias() = scaled * U.transpose();
  return true;
}

bool inverse_H(MatrixXd& M) {
  double logdet = 0.0;
  return comput_inverse_logdet_LDLT_mkl_(M, logdet);
}

double reml_iter(MatrixXd& ViX, MatrixXd& XtViX_inv, MatrixXd& Hi, VectorXd& Py, VectorXd& varcmp,
                 bool priors_given, bool no_constrain, MatrixXd& Vi, MatrixXd& U, VectorXd& e,
                 std::vector<MatrixXd>&, MatrixXd& X, VectorXd& y, int method, int max_iter,
                 double Vp) {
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
  const double Vp = phenotypic_variance(y);
  const MatrixXd Xr = U.transpose() * X;
  const VectorXd yr = U.transpose() * y;
  EigenBasisModel model(e, Xr, yr);
  reml_eigen_basis(est_fix, priors, priors_var, no_constrain, p, model, Vp, method, max_iter, b,
                   varb);
  if (model.inverted()) form_Vi(U, model.Vi_diagonal(), Vi);
}

}  // namespace EFILE
