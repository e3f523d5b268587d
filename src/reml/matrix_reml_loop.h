// The fit shared by the REML forms on plain matrices: the checks, the
// starting values, the iteration loop and the read-out of one fit. The two
// forms differ only in how V^-1, P and the update rules are computed, which
// a model type supplies:
//
//   Eigen::Index size();                       number of individuals
//   int components();                          q
//   bool invert_V(v, logdet);                  V^-1 at v; false: not pos. def.
//   double project();                          log|X'V^-1X|, forms P and Py
//   double y_P_y();
//   void ai(Hi, cur, varcmp, dL); void fisher(Hi, varcmp); void em(cur, varcmp);
//   void fisher_covariance(Hi);                Hi := 2 (tr(P A_i P A_j))^-1
//   XtViX_inv(); fixed_effects();              at the last project()
// (v and cur are passed as non-const VectorXd, as the dense update rules
// take them.)
//
// The outcome of a fit is left in the calling thread's remlstatus (reset at
// the start of every fit): 0, -3 and -5 are successes, -1 V or the
// information matrix could not be inverted, -2 more than half of the
// components constrained, -4 the iterations ran out.
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "reml/reml_iteration.h"

namespace EFILE {
namespace matrix_reml_detail {

enum class Form { two_component, general };

void report_not_converged(int max_iter);
void report_too_many_constrained();

// Checks Vp, the numbers of starting values and n; returns the starting
// components (q of them).
Eigen::VectorXd starting_values(Form form, const std::vector<double>& priors,
                                const std::vector<double>& priors_var, Eigen::Index n, int p,
                                int q, double Vp);

// Runs the iterations from varcmp and returns the log-likelihood of the last
// evaluated components; iteration 0 uses EM unless priors were given.
template <class Model>
double iterate(Model& model, Eigen::VectorXd& varcmp, Eigen::MatrixXd& Hi, bool priors_given,
               bool no_constrain, int method, int max_iter, double Vp) {
  const int q = model.components();
  Eigen::VectorXd cur = varcmp;
  const Eigen::VectorXd start = varcmp;
  double prevL = -1e20, dL = 1000;
  int constrained = 0;
  for (int i = 0; i < max_iter; ++i) {
    if (i == 0) cur = start;
    const int rule = (i == 0 && !priors_given) ? 2 : method;

    double logdet = 0.0;
    if (!model.invert_V(cur, logdet)) {
      logprintf("Error: V matrix is not positive-definite.\n");
      remlstatus = -1;
      return prevL;
    }
    const double logdet_XVX = model.project();
    if (remlstatus == -1) return prevL;

    switch (rule) {
      case 0: model.ai(Hi, cur, varcmp, dL); break;
      case 1: model.fisher(Hi, varcmp); break;
      case 2: model.em(cur, varcmp); break;
      default: break;
    }
    const double L = -0.5 * (logdet + logdet_XVX + model.y_P_y());
    if (remlstatus == -1) return L;

    if (!no_constrain) constrained = constrain_varcmp(Vp, varcmp);
    if (loud) report_reml_iteration(i, L, varcmp, constrained, priors_given);
    if (2 * constrained > q) {
      if (loud) report_too_many_constrained();
      remlstatus = -2;
      return L;
    }

    dL = L - prevL;
    if (reml_converged(varcmp, cur, dL)) {
      set_converged_outcome(varcmp, constrained);
      if (rule == 2) model.fisher_covariance(Hi);
      if (loud) logprint("Log-likelihood ratio converged.\n");
      return L;
    }
    cur = varcmp;
    prevL = L;
  }
  // The iterations ran out (or none was allowed) before the rule was met.
  report_not_converged(max_iter);
  remlstatus = -4;
  return prevL;
}

// One whole fit: checks and starting values, the iterations, then the
// components into priors_var (with remloasi) and varcmp_out (when given),
// and, after a successful fit with est_fix, the fixed effects and their
// sampling variances into b and varb.
template <class Model>
void fit(Model& model, Form form, bool est_fix, std::vector<double>& priors,
         std::vector<double>& priors_var, bool no_constrain, int p, int method, int max_iter,
         double Vp, Eigen::VectorXd& b, Eigen::VectorXd& varb,
         std::vector<double>* varcmp_out) {
  remlstatus = 0;
  const int q = model.components();
  const Eigen::Index n = model.size();
  Eigen::VectorXd varcmp = starting_values(form, priors, priors_var, n, p, q, Vp);
  Eigen::MatrixXd Hi = Eigen::MatrixXd::Zero(q, q);
  iterate(model, varcmp, Hi, !priors_var.empty(), no_constrain, method, max_iter, Vp);

  const std::vector<double> estimates(varcmp.data(), varcmp.data() + q);
  if (remloasi) priors_var = estimates;
  if (varcmp_out) *varcmp_out = estimates;
  const bool success = remlstatus == 0 || remlstatus == -3 || remlstatus == -5;
  if (success && est_fix) {
    b = model.fixed_effects();
    varb = model.XtViX_inv().diagonal();
  }
}

}  // namespace matrix_reml_detail
}  // namespace EFILE
