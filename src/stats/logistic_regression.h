// Logistic regression by Newton-Raphson (iteratively reweighted least
// squares).
#pragma once

#include <Eigen/Dense>

// Fits the 0/1 outcome y (n entries) on the first n rows of the design X
// (the caller's intercept and covariates, the tested variable last), from
// zero coefficients, for at most 20 steps, stopping when the sum of the
// absolute coefficient changes falls below 1e-6. Gives the last column's
// coefficient, its standard error from the inverse information matrix and
// the Wald p-value of (beta/se)^2 on a chi-square with 1 df. When a
// pseudo-inverse of X'WX fails to converge: beta = 0, se = -9, p = -9.
// Safe to call from several threads at once.
void LogisticReg(const Eigen::VectorXi& y, const Eigen::MatrixXd& X, double& beta, double& se,
                 double& p);

// How a fit ended: the step tolerance was met with fitted probabilities
// inside (0, 1); the 20 steps ran out first; a fitted probability is
// numerically 0 or 1 (within ten rounding units: the classes are separated,
// and b and se grow without bound); or an inversion failed.
enum class LogisticOutcome { converged, not_converged, separated, failed };

// The same fit, reporting how it ended. A caller that tests the last
// column trusts b, se and p only for LogisticOutcome::converged.
LogisticOutcome logistic_fit(const Eigen::VectorXi& y, const Eigen::MatrixXd& X, double& beta,
                             double& se, double& p);
