// One complete REML analysis of a trait on a data set's model: starting
// values, the fit, the variance ratios, fixed effects, BLUP, the
// likelihood-ratio test of the reduced model, the summary and its files.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"
#include "reml/reml_summary.h"

namespace EFILE {

// Fits y on the fixed effects X (c columns, the first the mean) and the
// components info->reml_components of the list A (the residual's matrix the
// identity, last), then, for an accepted outcome (reml_accepted),
// reports the summary, writes <out>.rsq and, with pred_rand, <out>.indi.blp.
// On return Vi holds V^-1 of the fit, info->reml_p its P, var_estimates the
// estimates and, with est_fix, fixed_effects and fixed_effect_vars the
// generalised least-squares estimates and their sampling variances. With
// `remloasi` the estimates also replace the content of priors_var. The
// caller resets remlstatus before the call and reads it afterwards; for any
// other outcome nothing is reported or written beyond the fit's messages.
// The tenth argument is not read. With `pending` the files are left
// complete but not in place, for the caller to rename with its own outputs.
void reml(eInfo* info, bool pred_rand, bool est_fix, std::vector<double>& priors,
          std::vector<double>& priors_var, double prevalence1, double prevalence2,
          bool no_constrain, bool no_lrt, bool, int c, Eigen::MatrixXd& X, Eigen::VectorXd& y,
          std::vector<Eigen::MatrixXd>& A, Eigen::MatrixXd& Vi, std::string out,
          PendingRemlFiles* pending = nullptr);

// Starting values: the variances of priors_var when given, else the shares
// of priors times pheno_var1 (the residual taking the rest), else pheno_var1
// split equally.
void init_varcomp(eInfo* info, std::vector<double>& priors_var, std::vector<double>& priors,
                  Eigen::VectorXd& varcmp);

// Fits the reduced model reml_reduced_components and returns its
// log-likelihood (0 for a model of one component). The full model's Vi,
// reml_p and outcome are left as they were, except that a failed reduced
// fit leaves its code (kRemlNotInvertible, kRemlTooManyConstrained or
// kRemlNotConverged) in remlstatus.
double lgL_reduce_mdl(eInfo* info, bool no_constrain, int c, Eigen::MatrixXd& Vi,
                      std::vector<Eigen::MatrixXd>& A, Eigen::MatrixXd& X, Eigen::VectorXd& y);

// Bivariate: fits the model with the genetic correlations held at fixed_rg
// and returns its log-likelihood; the same guarantees as lgL_reduce_mdl.
double lgL_fix_rg(eInfo* info, Eigen::VectorXd& varcmp, bool no_constrain, int c,
                  Eigen::MatrixXd& Vi, std::vector<Eigen::MatrixXd>& A, Eigen::MatrixXd& X,
                  Eigen::VectorXd& y);

void eigenVector2Vector(Eigen::VectorXd& from, std::vector<double>& to);

}  // namespace EFILE
