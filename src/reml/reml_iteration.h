// The iterations of one REML fit on a data set's model, the inverse of V and
// the projection matrix P, and the positivity constraint of the components.
//
// The outcome is left in the calling thread's `remlstatus`, with the codes
// of reml/reml_outcome.h; the iterations are those of reml/reml_loop.h, with
// the data set's extra paths (held genetic correlations, forced convergence,
// fixed variances, the bivariate and family-block inverses, bending) as the
// hooks of its model.
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// Runs the fit from the starting values in `varcmp` (EM for the first
// iteration unless priors_given) and returns the restricted log-likelihood
// -0.5 (log|V| + log|X'V^-1X| + y'Py) of the last components evaluated. On
// return Vi, ViX, XtViX_inv, Py and info->reml_p belong to those components
// and varcmp holds them after that iteration's update; Hi holds the
// sampling covariance matrix of the estimates.
double reml_iteration(eInfo* info, Eigen::MatrixXd& ViX, Eigen::MatrixXd& XtViX_inv,
                      Eigen::MatrixXd& Hi, Eigen::VectorXd& Py, Eigen::VectorXd& varcmp,
                      bool priors_given, bool no_constrain, bool fix_rg, Eigen::MatrixXd& Vi,
                      std::vector<Eigen::MatrixXd>& A, Eigen::MatrixXd& X, Eigen::VectorXd& y);

// Vi := V^-1 for V = sum_j varcmp_j A[reml_components[j]] (by Cholesky, or
// by bending once the data set has switched to it), logdet := log|V|. A
// single component is the residual: V = v_0 I. False when V is not positive
// definite (Vi then holds V). The integer is not used.
bool calcu_Vi(eInfo* info, Eigen::MatrixXd& Vi, Eigen::VectorXd& varcmp, double& logdet, int&,
              std::vector<Eigen::MatrixXd>& A);

// ViX = Vi X, XtViX_inv = (X'Vi X)^-1, P = Vi - ViX XtViX_inv ViX'; returns
// log|X'Vi X|. A singular X'Vi X ends the run.
double calcu_P(Eigen::MatrixXd& Vi, Eigen::MatrixXd& ViX, Eigen::MatrixXd& XtViX_inv,
               Eigen::MatrixXd& P, Eigen::MatrixXd& X);

// Replaces the symmetric V by the inverse of its bent version (eigenvalues
// bent positive); `logdet`, when given, receives the log-determinant of the
// bent matrix.
void bend_V(Eigen::MatrixXd& V, double* logdet = nullptr);

// Raises every negative component to Vp * 1e-6 and lowers the others by the
// amount raised, shared out; returns the number raised.
int constrain_varcmp(double Vp, Eigen::VectorXd& varcmp);
// The same on the data set's model with Vp = pheno_var1; a bivariate model
// constrains its trait-1 (pheno_var1) and trait-2 (pheno_var2) components
// apart and leaves the covariance components alone.
int constrain_varcmp(eInfo* info, Eigen::VectorXd& varcmp);

// V of the data set's sparse matrices inverted as in a bivariate model
// (Cholesky, then LU; kRemlNotInvertible when neither works), and block by block
// over the family blocks (always true; kRemlNotInvertible for a failed block).
// The integers are not used.
void calcu_Vi_bivar(eInfo* info, Eigen::MatrixXd& Vi, Eigen::VectorXd& v, double& logdet, int&);
bool calcu_Vi_within_family(eInfo* info, Eigen::MatrixXd& Vi, Eigen::VectorXd& v, double& logdet,
                            int&);

}  // namespace EFILE
