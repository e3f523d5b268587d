// Upper-tail probability of a weighted sum of independent 1-df chi-squares,
// S = sum_j w_j X_j: a saddlepoint approximation, with Satterthwaite's
// scaled chi-square where the saddlepoint step fails. No shared state.
#pragma once

#include <Eigen/Dense>

// P(S > Q). A probability; 2 when neither approximation can be computed
// (the saddlepoint fails and the weights sum to zero); -9 when the
// Satterthwaite step fails (negative scaled statistic, chi-square failure).
double pchisqsum(double Q, Eigen::VectorXd weights);
// Saddlepoint value (Barndorff-Nielsen form) with the normal tail to full
// precision, or 2 when it cannot be computed or is not finite.
double psadd(double Q, Eigen::VectorXd weights);
// Satterthwaite value, 2 when the weights sum to zero, or -9.
double psatt(double Q, Eigen::VectorXd weights);
// Brent's root of K'(z) - x in [lower, upper]; the end with the smaller
// value when K'(z) - x does not change sign there; upper + 10 when the
// search does not end within 1000 passes.
double Brents_Kp_min_x(const Eigen::VectorXd& weights, double x, double lower, double upper,
                       double tol);
// The cumulant generating function of S and its first two derivatives,
// for z with 1 - 2 z w_j > 0 for every j.
double K(double z, const Eigen::VectorXd& weights);
double Kp(double z, const Eigen::VectorXd& weights);
double Kpp(double z, const Eigen::VectorXd& weights);
// K'(z) - x.
double Kp_min_x(double z, const Eigen::VectorXd& weights, double x);
