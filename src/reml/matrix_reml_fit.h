// The fit shared by the REML forms on plain matrices (matrix_reml.h,
// eigen_basis_reml.h): the checks, the starting values, the loop of
// reml_loop.h and the read-out of one fit. The two forms differ only in how
// V^-1, P and the update rules are computed, which a numerical model
// supplies:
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
// A plain fit has none of the extra paths of a data set's model: iteration 0
// uses EM unless starting values were given (nothing is printed for it); a V
// that is not positive definite ends the fit with kRemlNotInvertible; the
// components are constrained with the phenotypic variance Vp.
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "reml/reml_iteration.h"
#include "reml/reml_loop.h"
#include "reml/reml_outcome.h"

namespace EFILE {
namespace matrix_reml_detail {

enum class Form { two_component, general };

void report_too_many_constrained();

// Checks Vp, the numbers of starting values and n; returns the starting
// components (q of them).
Eigen::VectorXd starting_values(Form form, const std::vector<double>& priors,
                                const std::vector<double>& priors_var, Eigen::Index n, int p,
                                int q, double Vp);

// The hooks of reml_loop.h over a numerical model of a plain fit.
template <class Numeric>
class PlainModel {
 public:
  PlainModel(Numeric& model, bool priors_given, bool no_constrain, int method, double Vp)
      : m_(model), priors_given_(priors_given), no_constrain_(no_constrain), method_(method),
        Vp_(Vp) {}

  Eigen::Index size() const { return m_.size(); }
  int components() const { return m_.components(); }
  void begin_iteration(int, Eigen::VectorXd&) {}
  int update_rule(int i) const { return (i == 0 && !priors_given_) ? 2 : method_; }
  VStep invert_V(int, Eigen::VectorXd& cur, const Eigen::VectorXd&, Eigen::VectorXd&,
                 Eigen::MatrixXd&, double& logdet) {
    if (m_.invert_V(cur, logdet)) return VStep::inverted;
    logprintf("Error: V matrix is not positive-definite.\n");
    remlstatus = kRemlNotInvertible;
    return VStep::failed;
  }
  double project() { return m_.project(); }
  double y_P_y() const { return m_.y_P_y(); }
  void ai(Eigen::MatrixXd& Hi, Eigen::VectorXd& cur, Eigen::VectorXd& varcmp, double dL) {
    m_.ai(Hi, cur, varcmp, dL);
  }
  void fisher(Eigen::MatrixXd& Hi, Eigen::VectorXd& varcmp) { m_.fisher(Hi, varcmp); }
  void em(Eigen::VectorXd& cur, Eigen::VectorXd& varcmp) { m_.em(cur, varcmp); }
  void fisher_covariance(Eigen::MatrixXd& Hi) { m_.fisher_covariance(Hi); }
  bool stop_at_singular_information() const { return false; }
  int constrain(Eigen::VectorXd& varcmp) const {
    return no_constrain_ ? 0 : constrain_varcmp(Vp_, varcmp);
  }
  bool fixed_variances() const { return false; }
  bool accepts_no_convergence() const { return false; }
  void report_too_many_constrained() const {
    if (loud) matrix_reml_detail::report_too_many_constrained();
  }

 private:
  Numeric& m_;
  const bool priors_given_;
  const bool no_constrain_;
  const int method_;
  const double Vp_;
};

// The loop on a numerical model from varcmp; returns the log-likelihood of
// the last evaluated components.
template <class Numeric>
double iterate(Numeric& model, Eigen::VectorXd& varcmp, Eigen::MatrixXd& Hi, bool priors_given,
               bool no_constrain, int method, int max_iter, double Vp) {
  PlainModel<Numeric> plain(model, priors_given, no_constrain, method, Vp);
  return reml_loop(plain, varcmp, Hi, priors_given, max_iter);
}

// One whole fit: checks and starting values, the iterations, then the
// components into priors_var (with remloasi) and varcmp_out (when given),
// and, after an accepted fit with est_fix, the fixed effects and their
// sampling variances into b and varb.
template <class Numeric>
void fit(Numeric& model, Form form, bool est_fix, std::vector<double>& priors,
         std::vector<double>& priors_var, bool no_constrain, int p, int method, int max_iter,
         double Vp, Eigen::VectorXd& b, Eigen::VectorXd& varb,
         std::vector<double>* varcmp_out) {
  remlstatus = kRemlConverged;
  const int q = model.components();
  const Eigen::Index n = model.size();
  Eigen::VectorXd varcmp = starting_values(form, priors, priors_var, n, p, q, Vp);
  Eigen::MatrixXd Hi = Eigen::MatrixXd::Zero(q, q);
  iterate(model, varcmp, Hi, !priors_var.empty(), no_constrain, method, max_iter, Vp);

  const std::vector<double> estimates(varcmp.data(), varcmp.data() + q);
  if (remloasi) priors_var = estimates;
  if (varcmp_out) *varcmp_out = estimates;
  if (reml_accepted(remlstatus) && est_fix) {
    b = model.fixed_effects();
    varb = model.XtViX_inv().diagonal();
  }
}

}  // namespace matrix_reml_detail
}  // namespace EFILE
