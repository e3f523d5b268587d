// Replacing data by their least-squares residuals on a covariate matrix, in
// place. No intercept is added: C holds a column of ones when one is wanted.
#pragma once

#include <Eigen/Dense>

// The non-missing entries of y (below 1e9) become their residuals on the
// matching rows of C; missing entries keep their value. A length of y that
// differs from C's row count (or an empty y) and a singular C'C end the run.
void getResidual(Eigen::VectorXd& y, const Eigen::MatrixXd& C);

// Each column of Y as above, with an entry of 1e5 or more counting as
// missing. A column without present entries ends the run.
void getResidual(Eigen::MatrixXd& Y, const Eigen::MatrixXd& C);

// Every column y of Y becomes y - C M C' y, M being the caller's inverse of
// C'C (k x k).
void fast_getResidual(Eigen::MatrixXd& Y, const Eigen::MatrixXd& C, const Eigen::MatrixXd& M);

// Y becomes Y - H Y for the caller's n x n projection H.
void fast_getResidual(Eigen::MatrixXd& Y, const Eigen::MatrixXd& H);
