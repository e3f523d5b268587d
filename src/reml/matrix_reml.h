// REML of one phenotype on plain matrices, without an omics data set: for
// analyses that fit one model per probe or per SNP, often on many threads
// at once.
//
// Two forms of EFILE::reml:
//   - two-component: one relationship matrix A_0 plus the residual, worked
//     in the eigen basis of A_0 = U diag(e) U' that the caller computes once
//     (see reml/eigen_basis_reml.h for the form that also takes the data
//     already rotated);
//   - general: any list of dense matrices (the residual's identity last),
//     V assembled and inverted by Cholesky in every iteration.
//
// Both take: prediction flag (changes nothing), est_fix (fill b and varb
// after a successful fit), priors (starting values as fractions of Vp),
// priors_var (starting values; receives the final components when remloasi
// is set), no_constrain, p (columns of X), X, y, A. b = (X'V^-1X)^-1 X'V^-1 y
// and varb = diag((X'V^-1X)^-1) are written only when the outcome in this
// thread's remlstatus is accepted (reml/reml_outcome.h) and est_fix is set.
// remlstatus is reset at the start of every call, so it always belongs to
// this call.
//
// A fit touches only its arguments and the thread's remlstatus and log
// buffer, so fits may run on several threads at once. A fatal condition (Vp
// not finite, too few starting values, n < 10, priors summing above 1, a
// singular X'V^-1X or Fisher information) ends the run; inside a parallel
// region it throws VarnError with the message instead.
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// Two-component form. U and e: the eigenvectors (columns) and eigenvalues of
// A_0; A must hold (A_0, I) and is not read. Vi receives V^-1 at the last
// evaluated components (when any V was inverted).
void reml(bool pred_rand, bool est_fix, std::vector<double>& priors,
          std::vector<double>& priors_var, bool no_constrain, int p, Eigen::MatrixXd& X,
          Eigen::VectorXd& y, std::vector<Eigen::MatrixXd>& A, Eigen::MatrixXd& U,
          Eigen::VectorXd& e, Eigen::MatrixXd& Vi, int method, int max_iter, Eigen::VectorXd& b,
          Eigen::VectorXd& varb);

// General form; varcmp_out always receives the final components.
void reml(bool pred_rand, bool est_fix, std::vector<double>& priors,
          std::vector<double>& priors_var, bool no_constrain, int p, Eigen::MatrixXd& X,
          Eigen::VectorXd& y, std::vector<Eigen::MatrixXd>& A, Eigen::MatrixXd& Vi, int method,
          int max_iter, Eigen::VectorXd& b, Eigen::VectorXd& varb,
          std::vector<double>& varcmp_out);

// The iterations of one fit from the starting values in varcmp; returns the
// log-likelihood of the last evaluated components. On return Vi, ViX,
// XtViX_inv and Py belong to those components, varcmp holds them after the
// last update and Hi the sampling covariance matrix of the components.
double reml_iter(Eigen::MatrixXd& ViX, Eigen::MatrixXd& XtViX_inv, Eigen::MatrixXd& Hi,
                 Eigen::VectorXd& Py, Eigen::VectorXd& varcmp, bool priors_given,
                 bool no_constrain, Eigen::MatrixXd& Vi, Eigen::MatrixXd& U, Eigen::VectorXd& e,
                 std::vector<Eigen::MatrixXd>& A, Eigen::MatrixXd& X, Eigen::VectorXd& y,
                 int method, int max_iter, double Vp);
double reml_iter(Eigen::MatrixXd& ViX, Eigen::MatrixXd& XtViX_inv, Eigen::MatrixXd& Hi,
                 Eigen::VectorXd& Py, Eigen::VectorXd& varcmp, bool priors_given,
                 bool no_constrain, Eigen::MatrixXd& Vi, std::vector<Eigen::MatrixXd>& A,
                 Eigen::MatrixXd& X, Eigen::VectorXd& y, int method, int max_iter, double Vp);

// V^-1 and log|V| for V = v_0 A_0 + v_1 I from A_0 = U diag(e) U'. False
// (Vi unchanged) when some v_0 e_k + v_1 < 1e-8.
bool calcu_Vi(Eigen::MatrixXd& Vi, Eigen::VectorXd& v, double& logdet, Eigen::MatrixXd& U,
              Eigen::VectorXd& e);
// V = sum_i v_i A_i inverted by Cholesky (false when not positive definite);
// a list of one matrix is the residual alone: V^-1 = I / v_0, A_0 not read
// (false when v_0 is not positive).
bool calcu_Vi(Eigen::MatrixXd& Vi, Eigen::VectorXd& v, double& logdet,
              std::vector<Eigen::MatrixXd>& A);

// The eigen-decomposition inverse built column by column; on failure Vi
// holds the columns scaled so far.
bool calcu_Vii(Eigen::MatrixXd& Vi, Eigen::VectorXd& v, double& logdet, Eigen::MatrixXd& U,
               Eigen::VectorXd& e);

// V from the data set's sparse matrices (bivariate inversion, and block by
// block over family blocks): calcu_Vi_bivar and calcu_Vi_within_family in
// reml/reml_iteration.h.

// Inverts M in place by Cholesky; false (M unchanged) when it fails.
bool inverse_H(Eigen::MatrixXd& M);

}  // namespace EFILE
