#include "base/classic_distributions.h"

#include <cmath>
#include <limits>

#include "base/kernel_fatal.h"
#include "base/log.h"

namespace {

// Smallest denominator of the continued fractions: the smallest normal
// double divided by the machine epsilon, 2^-970.
constexpr double kFpMin = 1.0020841800044864e-292;
constexpr double kDoubleEpsilon = 2.220446049250313e-16;

constexpr double kBetacfTolerance = 1e-8;
constexpr int kBetacfIterations = 300;
constexpr double kGserTolerance = 1e-8;
constexpr int kGserTerms = 500;
constexpr int kGcfIterations = 100;

inline double floor_magnitude(double v) { return std::fabs(v) < kFpMin ? kFpMin : v; }

// Upper-tail normal probability to full double precision.
inline double normal_upper_tail(double x) { return 0.5 * std::erfc(x * M_SQRT1_2); }

// Normal quantile whose upper-tail probability is q, for 0 < q <= 0.5.
double upper_quantile_lower_half(double q) {
  // Start: rational approximation in t = sqrt(-2 ln q) (error below 5e-4),
  // then Halley steps on Q(x) - q, which converge cubically.
  const double t = std::sqrt(-2.0 * std::log(q));
  double x = t - (2.515517 + t * (0.802853 + t * 0.010328)) /
                     (1.0 + t * (1.432788 + t * (0.189269 + t * 0.001308)));
  const double inv_sqrt_2pi = 0.5 * M_2_SQRTPI * M_SQRT1_2;
  for (int iter = 0; iter < 20; ++iter) {
    const double density = inv_sqrt_2pi * std::exp(-0.5 * x * x);
    if (!(density > 0.0)) break;  // beyond the range of doubles
    const double u = (normal_upper_tail(x) - q) / density;
    const double step = u / (1.0 - 0.5 * x * u);
    if (!std::isfinite(step)) break;
    x += step;
    if (std::fabs(step) <= 1e-15 * std::fmax(1.0, std::fabs(x))) break;
  }
  return x;
}

}  // namespace

double gammln(double x) {
  static const double coefficients[6] = {76.18009172947146,     -86.50532032941678,
                                         24.01409824083091,     -1.231739572450155,
                                         0.001208650973866179, -5.395239384953e-6};
  const double shifted = x + 5.5;
  const double t = shifted - (x + 0.5) * std::log(shifted);
  double series = 1.000000000190015;
  for (int j = 0; j < 6; ++j) series += coefficients[j] / (x + j + 1);
  return std::log(2.5066282746310007 * series / x) - t;
}

double betacf(double a, double b, double x) {
  // Modified Lentz evaluation of the continued fraction, two terms a pass.
  double c = 1.0;
  double d = 1.0 / floor_magnitude(1.0 - (a + b) * x / (a + 1.0));
  double h = d;
  for (int m = 1; m <= kBetacfIterations; ++m) {
    const double two_m = 2.0 * m;
    double aa = m * (b - m) * x / ((a - 1.0 + two_m) * (a + two_m));
    d = 1.0 / floor_magnitude(1.0 + aa * d);
    c = floor_magnitude(1.0 + aa / c);
    h *= d * c;
    aa = -(a + m) * (a + b + m) * x / ((a + two_m) * (a + 1.0 + two_m));
    d = 1.0 / floor_magnitude(1.0 + aa * d);
    c = floor_magnitude(1.0 + aa / c);
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) <= kBetacfTolerance) break;
  }
  return h;
}

double betai(double a, double b, double x) {
  if (x < 0.0 || x > 1.0) kernel_fatal("Bad x in routine betai!.\n");
  double front = 0.0;
  if (x != 0.0 && x != 1.0)
    front = std::exp(gammln(a + b) - gammln(a) - gammln(b) + a * std::log(x) +
                     b * std::log(1.0 - x));
  // The fraction converges fast on the side of the mean; use symmetry beyond.
  if (x < (a + 1.0) / (a + b + 2.0)) return front * betacf(a, b, x) / a;
  return 1.0 - front * betacf(b, a, 1.0 - x) / b;
}

double F_prob(double df1, double df2, double F) {
  return betai(0.5 * df2, 0.5 * df1, df2 / (df2 + df1 * F));
}

double t_prob(double df, double t, bool two_sided) {
  const double p = betai(0.5 * df, 0.5, df / (df + t * t));
  return two_sided ? p : 0.5 * p;
}

void gser(double& result, double a, double x, double& log_gamma) {
  log_gamma = gammln(a);
  if (x < 0.0) throw VarnError("x less than 0 in routine gser");
  if (x == 0.0) {
    result = 0.0;
    return;
  }
  double ap = a;
  double term = 1.0 / a;
  double total = term;
  for (int n = 0; n < kGserTerms; ++n) {
    ap += 1.0;
    term *= x / ap;
    total += term;
    if (std::fabs(term) < std::fabs(total) * kGserTolerance) {
      result = total * std::exp(-x + a * std::log(x) - log_gamma);
      return;
    }
  }
  throw VarnError("a too large, ITMAX too small in routine gser");
}

void gcf(double& result, double a, double x, double& log_gamma) {
  log_gamma = gammln(a);
  double b = x + 1.0 - a;
  double c = 1.0 / kFpMin;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= kGcfIterations; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = 1.0 / floor_magnitude(an * d + b);
    c = floor_magnitude(b + an / c);
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) <= kDoubleEpsilon) {
      result = std::exp(-x + a * std::log(x) - log_gamma) * h;
      return;
    }
  }
  throw VarnError("a too large, ITMAX too small in gcf");
}

double gammp(double a, double x) {
  if (x < 0.0 || a <= 0.0) throw VarnError("Invalid arguments in routine gammp");
  double result, log_gamma;
  if (x < a + 1.0) {
    gser(result, a, x, log_gamma);
    return result;
  }
  gcf(result, a, x, log_gamma);
  return 1.0 - result;
}

double chi_prob(double df, double x) {
  // A statistic that is not a finite number has no p-value: report the
  // failure value rather than stopping the run.
  if (!std::isfinite(x)) return -9;
  const double a = 0.5 * df, y = 0.5 * x;
  if (y < 0.0 || a <= 0.0) throw VarnError("Invalid arguments in routine gammp");
  double result, log_gamma;
  if (y < a + 1.0) {
    gser(result, a, y, log_gamma);
    return 1.0 - result;
  }
  gcf(result, a, y, log_gamma);
  return result;
}

double pnorm(double x) {
  const double t = 1.0 / (1.0 + 0.2316419 * std::fabs(x));
  const double poly =
      t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
  const double q = std::exp(-0.5 * x * x) / 2.50662827463 * poly;
  return x >= 0.0 ? q : 1.0 - q;
}

double dnorm(double x) { return 0.39894228 * std::exp(-0.5 * x * x); }

double qnorm_sub(double x, double y) {
  const double y2 = y * y;
  return y + x * y2 / 2.0 + (2.0 * x * x + 1.0) * y2 * y / 6.0 +
         (6.0 * x * x * x + 7.0 * x) * y2 * y2 / 12.0;
}

double qnorm(double p, bool lower) {
  if (!(p >= 0.0 && p <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  // The lower-tail quantile of p is minus the upper-tail one, which keeps full
  // precision for small p (1 - p would round it away).
  const double sign = lower ? -1.0 : 1.0;
  if (p == 0.0) return sign * std::numeric_limits<double>::infinity();
  if (p == 1.0) return -sign * std::numeric_limits<double>::infinity();
  if (p <= 0.5) return sign * upper_quantile_lower_half(p);
  return -sign * upper_quantile_lower_half(1.0 - p);  // 1 - p is exact here
}
