/*
 * Estimates logistic coefficients by repeated weighted least-squares steps and tests the last one.
 * logistic_fit does the work and classifies the ending; LogisticReg runs the same fit but discards
 * that outcome, so its caller sees only the numbers.
 */
#include "stats/logistic_regression.h"

#include <cmath>
#include <limits>

#include "base/pvalues.h"
#include "stats/basic_statistics.h"
#include "stats/svd.h"

namespace {

constexpr int kMaxSteps = 20;
constexpr double kStepTolerance = 1e-6;

void set_failed(double& beta, double& se, double& p) {
  beta = 0.0;
  se = -9.0;
  p = -9.0;
}

// X'WX as the cross product of sqrt(W) X.
template <class Mat>
Eigen::MatrixXd weighted_cross_product(const Mat& X, const Eigen::ArrayXd& w) {
  // Scaling each row by the root of its weight puts the full weight into the product: w = 0.25
  // halves the row, and its products count a quarter.
  return cross_product(w.sqrt().matrix().asDiagonal() * X);
}

}  // namespace

void LogisticReg(const Eigen::VectorXi& y, const Eigen::MatrixXd& X, double& beta, double& se,
                 double& p) {
  logistic_fit(y, X, beta, se, p);
}

LogisticOutcome logistic_fit(const Eigen::VectorXi& y, const Eigen::MatrixXd& X, double& beta,
                             double& se, double& p) {
  const Eigen::Index n = y.size(), k = X.cols();
  const auto Xn = X.topRows(n);
  const Eigen::VectorXd yd = y.cast<double>();
  Eigen::VectorXd b = Eigen::VectorXd::Zero(k);
  Eigen::MatrixXd info_inverse;  // pseudo-inverse of X'WX at the last step's weights
  bool settled = false;
  for (int step = 0; step < kMaxSteps && !settled; ++step) {
    // At the zero start every fitted probability is 0.5 and every weight 0.25.
    const Eigen::ArrayXd mu = 1.0 / (1.0 + (-(Xn * b).array()).exp());
    const Eigen::ArrayXd w = (1.0 - mu) * mu;
    Eigen::MatrixXd A = weighted_cross_product(Xn, w);
    bool converged = false;
    info_inverse = svd_inverse(A, converged);
    if (!converged) {
      set_failed(beta, se, p);
      return LogisticOutcome::failed;
    }
    const Eigen::VectorXd delta = info_inverse * (Xn.transpose() * (yd - mu.matrix()));
    b += delta;
    // The changes are summed over the coefficients, so 4e-7 and 7e-7 together (1.1e-6) still call
    // for another step.
    settled = delta.lpNorm<1>() < kStepTolerance;
  }
  // The information matrix at the final weights is the matrix the last step
  // inverted, so its pseudo-inverse is already at hand.
  beta = b(k - 1);
  se = std::sqrt(info_inverse(k - 1, k - 1));
  p = pchisq((beta / se) * (beta / se), 1);
  constexpr double kNumericallyZero = 10 * std::numeric_limits<double>::epsilon();
  // The probabilities are computed again because b moved after the last step used them. The limit
  // is about 2.2e-15, reached when a linear predictor passes roughly 33.7 in either direction.
  // This test comes first, so a settled fit can still be reported as separated.
  const Eigen::ArrayXd mu = 1.0 / (1.0 + (-(Xn * b).array()).exp());
  if (n > 0 && (mu.minCoeff() < kNumericallyZero || mu.maxCoeff() > 1 - kNumericallyZero))
    return LogisticOutcome::separated;
  return settled ? LogisticOutcome::converged : LogisticOutcome::not_converged;
}
