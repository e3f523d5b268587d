// Ordinary least squares of a response on covariates plus one tested
// variable: the tested variable's coefficient, its standard error and the
// Wald p-value of (b/se)^2 on a chi-square with 1 df. No intercept is added:
// the caller's covariates hold a column of ones when one is wanted.
#pragma once

#include <vector>

#include <Eigen/Dense>

// Fits y on [C | x]. rst is emptied and filled with b, se, p of x. Returns
// true when X'X was singular (inverse_V then dropped its negligible
// directions and dumped the matrix); callers treat that as fatal. Lengths of
// x and y that differ (or n < 1) and a C whose row count is not n end the run.
// Without residual degrees of freedom (n <= columns) se and p are -9.
bool lin(const Eigen::VectorXd& y, const Eigen::MatrixXd& C, const Eigen::VectorXd& x,
         std::vector<double>& rst);

// Fits y on the whole design X; rst receives b, se, p of X's last column. A
// singular X'X is not reported.
void lin2(const Eigen::VectorXd& y, const Eigen::MatrixXd& X, std::vector<double>& rst);

// Drops the individuals whose x is missing (1e9 or more), then runs lin; a
// singular model ends the run.
void LR(const Eigen::VectorXd& y, const Eigen::VectorXd& x, const Eigen::MatrixXd& C, double& beta,
        double& se, double& p);
