#include "base/chisq_sum.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/cdf_normal.h"
#include "base/classic_distributions.h"
#include "base/pvalues.h"
#include "base/vector_utils.h"

namespace {
// The search ends lie this far inside the nearest singularity 1/(2 w) of K.
constexpr double kInsideSingularity = 0.499995;
constexpr int kBrentPasses = 1000;
}  // namespace

double K(double z, const Eigen::VectorXd& weights) {
  double s = 0.0;
  for (Eigen::Index j = 0; j < weights.size(); ++j) s += std::log(1.0 - 2.0 * z * weights[j]);
  return -0.5 * s;
}

double Kp(double z, const Eigen::VectorXd& weights) {
  double s = 0.0;
  for (Eigen::Index j = 0; j < weights.size(); ++j) s += weights[j] / (1.0 - 2.0 * z * weights[j]);
  return s;
}

double Kpp(double z, const Eigen::VectorXd& weights) {
  double s = 0.0;
  for (Eigen::Index j = 0; j < weights.size(); ++j) {
    const double r = weights[j] / (1.0 - 2.0 * z * weights[j]);
    s += r * r;
  }
  return 2.0 * s;
}

double Kp_min_x(double z, const Eigen::VectorXd& weights, double x) { return Kp(z, weights) - x; }

double Brents_Kp_min_x(const Eigen::VectorXd& weights, double x, double lower, double upper,
                       double tol) {
  double a = lower, b = upper;
  double fa = Kp_min_x(a, weights, x), fb = Kp_min_x(b, weights, x);
  if (fa * fb >= 0.0) return fa < fb ? a : b;  // no change of sign
  if (std::fabs(fb) > std::fabs(fa)) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  if (fb == 0.0 || std::fabs(b - a) <= tol) return b;

  double c = a, fc = fa, d = 0.0;
  bool bisected = true;  // whether the last step was a bisection
  for (int pass = 1;; ++pass) {
    double s;
    if (fa != fc && fb != fc) {  // inverse quadratic interpolation
      s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
          c * fa * fb / ((fc - fa) * (fc - fb));
    } else {  // secant
      s = b - fb * (b - a) / (fb - fa);
    }
    const double edge = (3.0 * a + b) / 4.0;
    const bool outside = !(s > std::min(edge, b) && s < std::max(edge, b));
    const bool slow_after_bisection =
        bisected && (std::fabs(s - b) >= std::fabs(b - c) / 2.0 || std::fabs(b - c) < tol);
    const bool slow_after_interpolation =
        !bisected && (std::fabs(s - b) >= std::fabs(c - d) / 2.0 || std::fabs(c - d) < tol);
    if (outside || slow_after_bisection || slow_after_interpolation) {
      s = 0.5 * (a + b);
      bisected = true;
    } else {
      bisected = false;
    }

    const double fs = Kp_min_x(s, weights, x);
    const double old_b = b, old_fb = fb;
    if (fa * fs < 0.0) {
      b = s;
      fb = fs;
    } else {
      a = s;
      fa = fs;
    }
    if (std::fabs(fa) < std::fabs(fb)) {
      std::swap(a, b);
      std::swap(fa, fb);
    }
    if (pass > kBrentPasses) return upper + 10.0;
    if (fb == 0.0 || std::fabs(b - a) <= tol) return b;
    d = c;
    c = old_b;
    fc = old_fb;
  }
}

double psadd(double Q, Eigen::VectorXd weights) {
  const Eigen::Index n = weights.size();
  if (n == 0) return 2;
  const double d = weights.maxCoeff();
  if (d <= 0.0) return 2;
  weights /= d;
  const double x = Q / d;

  const double smallest = weights.minCoeff();
  double lower;
  if (smallest < 0.0)
    lower = kInsideSingularity / smallest;
  else if (x > weights.sum())
    lower = -0.01;
  else
    lower = static_cast<double>(n) * -0.5 / x;
  const double upper = kInsideSingularity / weights.maxCoeff();

  const double zeta = Brents_Kp_min_x(weights, x, lower, upper, 1e-8);
  if (zeta > upper + 9.0) return 2;

  const double k0 = K(zeta, weights);
  const double w2 = 2.0 * (x * zeta - k0);
  const double k2 = Kpp(zeta, weights);
  if (std::fabs(zeta) < 1e-4) return 2;

  const double w = (zeta < 0.0 ? -1.0 : 1.0) * std::sqrt(w2);
  const double v = zeta * std::sqrt(k2);
  const double u = w + std::log(v / w) / w;
  // The normal tail at u to full precision (Cody's approximation): the
  // statistics behind this approximation are tested far into the tail,
  // where a formula of fixed absolute error (7.5e-8) has none left.
  double lower_tail, p;
  cumnor(&u, &lower_tail, &p);
  // An unbracketed root or a statistic at or below 0 leaves w2 negative or
  // the saddlepoint infinite; such a value is a failure of this step.
  if (!std::isfinite(p)) return 2;
  return p;
}

double psatt(double Q, Eigen::VectorXd weights) {
  const double s1 = weights.sum();
  if (FloatEqual(s1, 0.0)) return 2;
  const double s2 = weights.squaredNorm();
  const double scale = s2 / s1;
  const double df = s1 * s1 / s2;
  const double x = Q / scale;
  if (x < 0.0) return -9;
  return pchisq(x, df);
}

double pchisqsum(double Q, Eigen::VectorXd weights) {
  const double r = psadd(Q, weights);
  if (r > 1.0) return psatt(Q, std::move(weights));
  return r;
}
