// The REML iteration loop, the one every fit runs: on a data set's model
// (reml_iteration), on a list of dense matrices and in the eigen basis of one
// relationship matrix (matrix_reml). A model type supplies the numerical
// steps and the hooks of its extra paths:
//
//   Eigen::Index size();                        number of individuals
//   int components();                           k
//   void begin_iteration(int i, VectorXd& cur); before anything else in iteration i
//   int update_rule(int i);                     0 AI, 1 Fisher scoring, 2 EM (other: none)
//   VStep invert_V(int i, cur, prev, varcmp, Hi, logdet);
//                                               V^-1 and log|V| at cur (below)
//   double project();                           log|X'V^-1X|, forms P and Py
//   double y_P_y();
//   void ai(Hi, cur, varcmp, dL); void fisher(Hi, varcmp); void em(cur, varcmp);
//   void fisher_covariance(Hi);                 Hi := 2 (tr(P A_i P A_j))^-1
//   bool stop_at_singular_information();        the forced stop after a singular
//                                               information matrix
//   int constrain(VectorXd& varcmp);            positivity constraint; the number raised
//   bool fixed_variances();                     the model is evaluated at its start
//   bool accepts_no_convergence();              a fall of the likelihood, or running
//                                               out of iterations, is accepted
//   void report_too_many_constrained();
//
// The outcome is left in the calling thread's remlstatus (reml_outcome.h);
// the caller resets it before the fit.
#pragma once

#include <Eigen/Dense>

#include "base/log.h"
#include "reml/reml_outcome.h"

namespace EFILE {

// What invert_V did: V inverted; V could not be inverted (remlstatus is set,
// the loop returns the log-likelihood of the previous iteration); or the
// model fell back on the previous iteration's components and the loop ends
// as if the iterations had run out.
enum class VStep { inverted, failed, ended };

// The iteration line of the loud report.
void report_reml_iteration(int i, double L, const Eigen::VectorXd& varcmp, int constrained,
                           bool priors_given);
// The convergence rule: a relative change of the components (sum of squared
// changes over sum of squares) below 1e-8, and a change of the
// log-likelihood below 1e-4, or below 0.01 when it fell.
bool reml_converged(const Eigen::VectorXd& varcmp, const Eigen::VectorXd& cur, double dL);
// The outcome at convergence: kRemlOnBoundary on a boundary (a component
// below 1e-6, a sum near 0, a component other than the last holding nearly
// all of it), kRemlConstrained when components were constrained in the last
// update.
void set_converged_outcome(const Eigen::VectorXd& varcmp, int constrained);

// The warnings of the loop.
extern const char* const kFixedVariancesWarning;
extern const char* const kNotConvergedWarning;
// "Error: Log-likelihood not converged (stop after %d iteractions). ..."
void report_reml_not_converged(int iterations);

// Runs at most max_iter iterations from the starting values in varcmp and
// returns the log-likelihood of the last components evaluated; varcmp then
// holds them after that iteration's update (or the components the model
// fell back on), Hi the sampling covariance matrix of the estimates.
template <class Model>
double reml_loop(Model& model, Eigen::VectorXd& varcmp, Eigen::MatrixXd& Hi, bool priors_given,
                 int max_iter) {
  const int k = model.components();
  Eigen::VectorXd cur = varcmp, prev = varcmp;  // iteration 0 evaluates the start
  double prevL = -1e20, dL = 1000;
  int constrained = 0;
  int i = 0;
  for (; i < max_iter; ++i) {
    model.begin_iteration(i, cur);
    const int rule = model.update_rule(i);

    // V^-1 and log|V| at cur.
    double logdet = 0.0;
    const VStep inverted = model.invert_V(i, cur, prev, varcmp, Hi, logdet);
    if (inverted == VStep::failed) return prevL;
    if (inverted == VStep::ended) break;
    if (remlstatus == kRemlNotInvertible) return prevL;

    const double logdet_XVX = model.project();
    if (remlstatus == kRemlNotInvertible) return prevL;

    switch (rule) {
      case 0: model.ai(Hi, cur, varcmp, dL); break;
      case 1: model.fisher(Hi, varcmp); break;
      case 2: model.em(cur, varcmp); break;
      default: break;
    }
    const double L = -0.5 * (logdet + logdet_XVX + model.y_P_y());
    if (remlstatus == kRemlNotInvertible) return L;

    if (model.stop_at_singular_information()) {
      if (model.fixed_variances())
        logprint(kFixedVariancesWarning);
      else if (loud)
        logprint(kNotConvergedWarning);
      return L;
    }

    constrained = model.constrain(varcmp);
    if (loud) report_reml_iteration(i, L, varcmp, constrained, priors_given);

    if (model.fixed_variances()) {
      varcmp = cur;
      logprint(kFixedVariancesWarning);
      return L;
    }
    if (2 * constrained > k) {
      model.report_too_many_constrained();
      remlstatus = kRemlTooManyConstrained;
      return L;
    }
    if (model.accepts_no_convergence() && L < prevL) {
      varcmp = cur;
      model.fisher_covariance(Hi);
      if (loud) logprint(kNotConvergedWarning);
      return L;
    }

    dL = L - prevL;
    if (reml_converged(varcmp, cur, dL)) {
      set_converged_outcome(varcmp, constrained);
      if (rule == 2) model.fisher_covariance(Hi);  // EM gives no information matrix
      if (model.fixed_variances())
        logprint(kFixedVariancesWarning);
      else if (loud)
        logprint("Log-likelihood ratio converged.\n");
      return L;
    }

    prev = cur;
    cur = varcmp;
    prevL = L;
  }

  // The loop ended without meeting the convergence rule.
  if (model.fixed_variances()) logprint(kFixedVariancesWarning);
  if (!model.accepts_no_convergence()) {
    if (remlstatus != kRemlNotInvertible) {
      report_reml_not_converged(i);
      remlstatus = kRemlNotConverged;
    }
  } else if (loud && !model.fixed_variances()) {
    logprint(kNotConvergedWarning);
  }
  return prevL;
}

}  // namespace EFILE
