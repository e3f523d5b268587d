/*
 * Carries out a REML analysis of one trait or a pair, from starting values to result files. The
 * starting components go into the full fit, whose estimates, covariance matrix Hi and vector Py
 * feed the variance ratios, effects and summary. Restricted models are then refitted for
 * likelihood ratio tests on the same eInfo, whose component list and positions are changed for the
 * fit and put back afterwards. The thread's remlstatus carries the outcome between the steps, and
 * a failed fit ends the analysis before any result file is written.
 */
#include "reml/reml_on_omics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/log.h"
#include "reml/component_matrices.h"
#include "reml/reml_iteration.h"
#include "reml/reml_outcome.h"
#include "reml/reml_summary.h"
#include "reml/variance_ratios.h"

namespace EFILE {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// A side fit whose failure replaces the full fit's outcome.
bool failed(int status) {
  // Boundary and constrained outcomes do not count as failures, so after such a side fit the full
  // fit's code is kept.
  return status == kRemlNotInvertible || status == kRemlTooManyConstrained ||
         status == kRemlNotConverged;
}

// The residual's share may be left out, so k = 3 needs two values. An empty list passes and means
// that no shares were given.
void check_prior_count(const std::vector<double>& priors, std::size_t k) {
  if (!priors.empty() && priors.size() + 1 < k)
    fatal(
        "Error: in option --reml-priors. There are %ld variance components. At least %ld prior "
        "values should be specified.\n",
        static_cast<long>(k), static_cast<long>(k) - 1);
}

// A position outside the list reads as 0, so a short list leaves the remaining components at zero.
double prior_at(const std::vector<double>& priors, int position) {
  return position >= 0 && position < static_cast<int>(priors.size()) ? priors[position] : 0.0;
}

// A second fit on the data set (the reduced model, or the model with held
// correlations) run from `varcmp` without priors. What the full fit left for
// the caller stays: Vi is not touched, reml_p, reml_settings.alg and ai_singular
// are put back, and remlstatus returns to the full fit's code unless the
// side fit failed.
double side_fit(eInfo* info, VectorXd& varcmp, bool no_constrain, bool fix_rg,
                std::vector<MatrixXd>& A, MatrixXd& X, VectorXd& y) {
  const Eigen::Index n = y.size(), c = X.cols();
  const Eigen::Index k = static_cast<Eigen::Index>(info->reml_components.size());
  MatrixXd ViX(n, c), XtViX_inv(c, c), Hi(k, k), Vi_side;
  VectorXd Py(n);
  MatrixXd full_p;
  // Swapping moves the full fit's projection matrix aside without copying its elements; the side
  // fit then fills info->reml_p afresh.
  std::swap(full_p, info->reml_p);
  const int full_status = remlstatus;
  const int full_method = info->reml_settings.alg;
  const bool full_ai_singular = info->ai_singular;

  // The loop stops as soon as it sees kRemlNotInvertible, so a code left from an earlier fit must
  // not reach it.
  remlstatus = kRemlConverged;
  const double L = reml_iteration(info, ViX, XtViX_inv, Hi, Py, varcmp, false, no_constrain,
                                  fix_rg, Vi_side, A, X, y);

  std::swap(full_p, info->reml_p);
  info->reml_settings.alg = full_method;
  info->ai_singular = full_ai_singular;
  // If the full fit ended on a boundary and the side fit simply converged, the boundary code comes
  // back.
  if (!failed(remlstatus)) remlstatus = full_status;
  return L;
}

// Variances take precedence over shares, and shares over the default split. Values are looked up
// by component position, not by order within a trait.
void init_bivariate_varcmp(eInfo* info, std::vector<double>& priors_var,
                           std::vector<double>& priors, VectorXd& varcmp) {
  const std::vector<int32_t>& p1 = info->bivar_positions[0];
  const std::vector<int32_t>& p2 = info->bivar_positions[1];
  const std::vector<int32_t>& pc = info->bivar_positions[2];
  const double pv1 = info->pheno_var1, pv2 = info->pheno_var2;
  if (!priors_var.empty()) {
    for (Eigen::Index j = 0; j < varcmp.size(); ++j) varcmp[j] = prior_at(priors_var, j);
    return;
  }
  if (priors.empty()) {
    // Without priors each trait's variance is split evenly: pv1 = 2 over two positions gives 1
    // each.
    for (int32_t p : p1) varcmp[p] = pv1 / static_cast<double>(p1.size());
    for (int32_t p : p2) varcmp[p] = pv2 / static_cast<double>(p2.size());
    // Half the geometric mean starts each pair at a correlation of 0.5: variances 1 and 4 give a
    // covariance of 1. The trait variances must therefore be filled in first, and both trait lists
    // need an entry for each g.
    for (std::size_t g = 0; g < pc.size(); ++g)
      varcmp[pc[g]] = 0.5 * std::sqrt(varcmp[p1[g]] * varcmp[p2[g]]);
    return;
  }
  // The last position of a trait takes what the others leave, and its own prior is not read. With
  // pv = 2 and a share of 0.3 for the first of two, the values are 0.6 and 1.4.
  auto shares = [&](const std::vector<int32_t>& positions, double pv, const char* message) {
    double s = 0.0;
    for (std::size_t j = 0; j + 1 < positions.size(); ++j) {
      const double share = prior_at(priors, positions[j]);
      varcmp[positions[j]] = share * pv;
      s += share;
    }
    if (s > 1) fatal("%s", message);
    if (!positions.empty()) varcmp[positions.back()] = (1 - s) * pv;
  };
  shares(p1, pv1,
         "\nError: --reml-priors. The sum of all prior values for trait 1 should not exceed 1.0.");
  shares(p2, pv2,
         "\nError: --reml-priors. The sum of all prior values for trait 2 should not exceed 1.0.");
  // Covariance priors are scaled by the geometric mean of the two phenotypic variances: 0.2 with
  // variances 4 and 1 gives 0.4.
  for (int32_t p : pc) varcmp[p] = prior_at(priors, p) * std::sqrt(pv1 * pv2);
}

}  // namespace

void eigenVector2Vector(VectorXd& from, std::vector<double>& to) {
  to.resize(static_cast<std::size_t>(from.size()));
  for (Eigen::Index i = 0; i < from.size(); ++i) to[i] = from[i];
}

// Fills varcmp with k starting values in the order of info->reml_components, so that list and the
// phenotypic variances must be set before the call. The last component is treated as the residual.
void init_varcomp(eInfo* info, std::vector<double>& priors_var, std::vector<double>& priors,
                  VectorXd& varcmp) {
  const std::size_t k = info->reml_components.size();
  varcmp = VectorXd::Zero(static_cast<Eigen::Index>(k));
  if (info->bivariate) {
    init_bivariate_varcmp(info, priors_var, priors, varcmp);
    return;
  }
  const double pv = info->pheno_var1;
  // The variances need k values (the residual's may be left out); a
  // shorter list is not a set of starting values.
  const bool have_var = !priors_var.empty() && priors_var.size() + 1 >= k;
  if (!have_var && priors.empty()) {
    varcmp.setConstant(pv / static_cast<double>(k));
  } else if (!have_var) {
    // A lone residual takes the whole phenotypic variance, whatever share was given.
    if (k == 1) {
      varcmp[0] = pv;
      return;
    }
    check_prior_count(priors, k);
    double s = 0.0;
    for (std::size_t j = 0; j + 1 < k; ++j) {
      varcmp[j] = priors[j] * pv;
      s += priors[j];
    }
    if (s > 1) fatal("\nError: --reml-priors. The sum of all prior values should not exceed 1.0.");
    // Shares 0.2 and 0.3 with pv = 2 give 0.4 and 0.6, and leave 1.0 for the residual. Shares from
    // the k-th on are ignored.
    varcmp[k - 1] = (1 - s) * pv;
  } else {
    if (k == 1) {
      varcmp[0] = priors_var[0];
      return;
    }
    double s = 0.0;
    for (std::size_t j = 0; j + 1 < k; ++j) {
      varcmp[j] = priors_var[j];
      s += priors_var[j];
    }
    // A list of exactly k values supplies the residual itself; otherwise it is the phenotypic
    // variance less the others, as in 2 - (0.4 + 0.6) = 1.
    varcmp[k - 1] = priors_var.size() == k ? priors_var[k - 1] : pv - s;
  }
}

// Fits the model with the components in info->reml_reduced_components and returns its
// log-likelihood. The full list is back in place on return, also when the fit failed; the caller
// learns of that from remlstatus.
double lgL_reduce_mdl(eInfo* info, bool no_constrain, int c, MatrixXd& Vi,
                      std::vector<MatrixXd>& A, MatrixXd& X, VectorXd& y) {
  const std::size_t k = info->reml_components.size();
  // With the residual alone there is nothing to drop, so no fit is run.
  if (k == 1) return 0.0;
  const std::size_t dropped = k - info->reml_reduced_components.size();
  logprintf("\nCalculating the logLikelihood for the reduced model ...\n(variance component%s",
            dropped < 2 ? " " : "s ");
  // The last component is skipped, as it is the residual; the others are printed counting from 1.
  for (std::size_t j = 0; j + 1 < k; ++j) {
    const int32_t number = info->reml_components[j];
    const auto& reduced = info->reml_reduced_components;
    if (std::find(reduced.begin(), reduced.end(), number) == reduced.end())
      std::printf("%d ", number + 1);
  }
  std::fflush(stdout);
  logprintf("%s dropped from the model)\n", dropped < 2 ? "is" : "are");

  std::vector<int32_t> full = info->reml_components;
  // Both init_varcomp and side_fit take their size from this list, so it has to be replaced before
  // either is called.
  info->reml_components = info->reml_reduced_components;
  std::vector<double> no_var, no_share;
  VectorXd varcmp;
  // Empty priors give the default split, so the reduced fit does not start from the full fit's
  // estimates.
  init_varcomp(info, no_var, no_share, varcmp);
  const double L = side_fit(info, varcmp, no_constrain, false, A, X, y);
  info->reml_components = std::move(full);
  return L;
}

// Returns the log-likelihood with genetic correlations held at info->fixed_rg. varcmp is read for
// starting values and not changed, since the fit works on its own vector.
double lgL_fix_rg(eInfo* info, VectorXd& varcmp, bool no_constrain, int c, MatrixXd& Vi,
                  std::vector<MatrixXd>& A, MatrixXd& X, VectorXd& y) {
  std::vector<double>& rg = info->fixed_rg;
  const std::size_t pairs =
      info->bivar_positions[0].empty() ? 0 : info->bivar_positions[0].size() - 1;
  // A short list is filled up with its last value, in the data set itself: (0.5, 0) for three
  // pairs becomes (0.5, 0, 0). The pair count leaves out trait 1's residual.
  if (!rg.empty() && rg.size() < pairs) rg.resize(pairs, rg.back());

  std::string line = "\nCalculating the logLikelihood for the model with the genetic correlation";
  line += rg.size() > 1 ? "s" : "";
  line += " being fixed at ";
  for (std::size_t g = 0; g < rg.size(); ++g) {
    char value[64];
    std::snprintf(value, sizeof(value), g + 1 < rg.size() ? "%f\t" : "%f\n", rg[g]);
    line += value;
  }
  logprint(line.c_str());

  // The model without the genetic covariance components whose correlations
  // are held (they are carried by the trait matrices, see update_A); a
  // residual covariance stays in the model. Positions are renumbered.
  const std::vector<int32_t> full_components = info->reml_components;
  info->bivar_positions_orig = info->bivar_positions;
  const std::vector<int32_t>& covariance = info->bivar_positions_orig[2];
  // One held correlation with two covariance positions removes just the first, so a residual
  // covariance in second place stays.
  const std::size_t held = std::min(rg.size(), covariance.size());
  const std::vector<int32_t> removed(covariance.begin(), covariance.begin() + held);
  // Maps old positions to new ones, -1 marking a removed component. With position 2 of five
  // removed, positions 0, 1, 3, 4 become 0, 1, 2, 3.
  std::vector<int32_t> new_position(full_components.size(), -1);
  std::vector<int32_t> kept;
  std::vector<double> values;
  for (std::size_t j = 0; j < full_components.size(); ++j) {
    if (std::find(removed.begin(), removed.end(), static_cast<int32_t>(j)) != removed.end())
      continue;
    new_position[j] = static_cast<int32_t>(kept.size());
    kept.push_back(full_components[j]);
    // Starting values are made positive, and one that is practically zero becomes 0.1 so that no
    // component starts at nothing.
    const double v = std::fabs(varcmp[j]);
    values.push_back(v < 1e-30 ? 0.1 : v);
  }
  VectorXd start = Eigen::Map<VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
  info->reml_components = kept;
  // The position lists index the component vector, so they must follow its shortening; removed
  // positions drop out of their list.
  for (std::vector<int32_t>& list : info->bivar_positions) {
    std::vector<int32_t> renumbered;
    for (int32_t p : list)
      if (new_position[p] >= 0) renumbered.push_back(new_position[p]);
    list = renumbered;
  }
  // Kept so that the matrices of the full model can be put back once the fit with held
  // correlations is over.
  info->sparse_a_orig = info->sparse_a;

  const double L = side_fit(info, start, no_constrain, true, A, X, y);

  // Done before the caller looks at remlstatus, so the data set describes the full model again
  // even after a failed fit.
  info->reml_components = full_components;
  info->bivar_positions = info->bivar_positions_orig;
  info->sparse_a = info->sparse_a_orig;
  return L;
}

// Results are returned through info, Vi, the files and remlstatus. For a bivariate model both
// phenotypic variances must already be set, as they are computed here for a single trait only.
void reml(eInfo* info, bool pred_rand, bool est_fix, std::vector<double>& priors,
          std::vector<double>& priors_var, double prevalence1, double prevalence2,
          bool no_constrain, bool no_lrt, bool, int c, MatrixXd& X, VectorXd& y,
          std::vector<MatrixXd>& A, MatrixXd& Vi, std::string out, PendingRemlFiles* pending) {
  const Eigen::Index n = y.size();
  const std::size_t k = info->reml_components.size();

  if (!info->bivariate) {
    const double mean = n > 0 ? y.mean() : 0.0;
    info->pheno_var1 = (y.array() - mean).square().sum() / static_cast<double>(n - 1);
    // A single observation gives 0 / 0, which is caught here as NaN.
    if (std::isnan(info->pheno_var1) || std::fabs(info->pheno_var1) >= 1e30)
      fatal(
          "Error: the phenotypic variance is infinite. Please check the missing data in your "
          "phenotype file. Missing values should be represented by \"NA\" or \"-9\".");
  }

  // A list of variances without exactly k entries is emptied, in the caller's vector too, and the
  // start then comes from the shares or the default split.
  if (!priors_var.empty() && priors_var.size() != k) priors_var.clear();
  check_prior_count(priors, k);
  // Taken after the list may have been emptied, so discarded variances do not suppress the EM step
  // of the first iteration.
  const bool priors_given = !priors.empty() || !priors_var.empty();

  if (loud) logprintf("\nPerforming %s REML analysis ...\n", info->bivariate ? "bivariate" : "");
  if (n < 10) fatal("Error: sample size is too small.");
  if (loud)
    logprintf(
        "%d observations, %d fixed effect(s), and %ld variance component(s)(including residual "
        "variance).\n",
        static_cast<int>(n), c, static_cast<long>(k));

  MatrixXd ViX(n, c), XtViX_inv(c, c), Hi(k, k);
  VectorXd Py(n), varcmp;
  init_varcomp(info, priors_var, priors, varcmp);

  RemlSummary s;
  s.logL = reml_iteration(info, ViX, XtViX_inv, Hi, Py, varcmp, priors_given, no_constrain, false,
                          Vi, A, X, y);
  if (!reml_accepted(remlstatus)) return;

  // The estimates go back through the caller's vector, so a further call with it and the same
  // number of components starts from them.
  if (remloasi) eigenVector2Vector(varcmp, priors_var);

  MatrixXd u;
  if (pred_rand) {
    const ComponentMatrices comps = ComponentMatrices::of_model(info, A);
    u.resize(n, static_cast<Eigen::Index>(k));
    // The predicted effects of component j are its variance times its matrix times Py, one column
    // per component.
    for (int j = 0; j < comps.size(); ++j) u.col(j) = varcmp[j] * comps.times(j, Py);
  }
  if (est_fix) {
    // Generalised least squares: ViX' y is X'V^-1 y because V^-1 is symmetric. The diagonal of
    // (X'V^-1 X)^-1 then gives the sampling variances.
    info->fixed_effects = XtViX_inv * (ViX.transpose() * y);
    info->fixed_effect_vars = XtViX_inv.diagonal();
  }

  s.n = static_cast<int>(n);
  s.c = c;
  s.k = static_cast<int>(k);
  // The total variances come first because the ratios are computed from them. The residual gets no
  // ratio, hence k - 1 entries.
  calcu_Vp(info, s.Vp, s.Vp2, s.var_Vp, s.var_Vp2, varcmp, Hi);
  s.h.assign(k > 0 ? k - 1 : 0, 0.0);
  s.var_h.assign(s.h.size(), 0.0);
  for (std::size_t j = 0; j < s.h.size(); ++j)
    calcu_hsq(info, static_cast<int>(j), s.Vp, s.Vp2, s.var_Vp, s.var_Vp2, s.h[j], s.var_h[j],
              varcmp, Hi);

  s.no_lrt = no_lrt;
  if (!no_lrt) {
    s.logL0 = lgL_reduce_mdl(info, no_constrain, c, Vi, A, X, y);
    if (failed(remlstatus)) return;
    // Log-likelihoods of -100 and -102.5 give 5. If the reduced fit ends slightly higher, the
    // negative statistic is set to 0.
    s.LRT = std::max(0.0, 2 * (s.logL - s.logL0));
  }
  if (info->bivariate && !info->fixed_rg.empty()) {
    s.logL_rg = lgL_fix_rg(info, varcmp, no_constrain, c, Vi, A, X, y);
    if (failed(remlstatus)) return;
    s.LRT_rg = std::max(0.0, 2 * (s.logL - s.logL_rg));
  }

  eigenVector2Vector(varcmp, info->var_estimates);
  // With fewer than three components there is at most one ratio, so a sum would add nothing.
  if (!info->bivariate && k >= 3)
    calcu_sum_hsq(info, s.Vp, s.var_Vp, s.sum_h, s.var_sum_h, varcmp, Hi);

  s.varcmp = varcmp;
  s.Hi = Hi;
  s.prevalence1 = prevalence1;
  s.prevalence2 = prevalence2;
  s.est_fix = est_fix;
  s.XtViX_inv = XtViX_inv;
  if (loud) print_reml_summary(info, s);

  if (info->bivariate) {
    // Uses the position lists of the full model, which lgL_fix_rg has put back by now.
    calcu_rg(varcmp, Hi, s.rg, s.var_rg, s.rg_names, info->bivar_positions);
    for (Eigen::Index g = 0; g < s.rg.size(); ++g)
      std::printf(loud ? "%s\t%.6f\t%.6f\n" : "%s\t%g\t%g\n", s.rg_names[g].c_str(), s.rg[g],
                  std::sqrt(s.var_rg[g]));
    std::fflush(stdout);
  }

  const std::string rsq = out + ".rsq";
  commit_or_hold(written_reml_summary(rsq, info, s),
                 loud ? "\nSummary result of REML analysis has been saved in the file [" + rsq + "].\n"
                      : std::string(),
                 pending);
  if (pred_rand) {
    const std::string blp = out + ".indi.blp";
    commit_or_hold(written_indi_blup(blp, info, varcmp, Py, u),
                   "\nBLUP of the genetic effects for " + std::to_string(static_cast<long>(n)) +
                       " individuals has been saved in the file [" + blp + "].\n",
                   pending);
  }
}

}  // namespace EFILE
