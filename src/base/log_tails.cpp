#include "base/log_tails.h"

#include <cmath>
#include <limits>

#include "base/classic_distributions.h"

namespace {

constexpr double kTiny = 1e-300;
constexpr double kEpsilon = 1e-15;
constexpr int kIterations = 1000;

// Continued fraction of Q(a, x) without its factor e^-x x^a / Γ(a), by the
// modified Lentz method; converges fast for x > a + 1.
double upper_gamma_fraction(double a, double x) {
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= kIterations; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEpsilon) break;
  }
  return h;
}

}  // namespace

double log_chisq_upper(double x, double df) {
  const double a = 0.5 * df, t = 0.5 * x;
  if (t < a + 1.0) return std::log(1.0 - gammp(a, t));
  return -t + a * std::log(t) - gammln(a) + std::log(upper_gamma_fraction(a, t));
}

double log_F_upper(double df1, double df2, double f) {
  // P(F > f) = I_x(df2/2, df1/2) at x = df2 / (df2 + df1 f).
  const double a = 0.5 * df2, b = 0.5 * df1;
  const double x = df2 / (df2 + df1 * f);
  if (x >= (a + 1.0) / (a + b + 2.0)) return std::log(betai(a, b, x));
  return gammln(a + b) - gammln(a) - gammln(b) + a * std::log(x) + b * std::log1p(-x) -
         std::log(a) + std::log(betacf(a, b, x));
}

double chisq1_from_log_upper(double log_p) {
  // P(X > z^2) = 2 Φ(-z) = sqrt(2/π) e^(-z²/2) / z · (1 - 1/z² + 3/z⁴ - 15/z⁶ + 105/z⁸ ...),
  // the series exact to double precision for z above 30 (tails below 1e-197).
  // Solved by fixed-point iteration on z² = -2 (log_p + ln z + ln sqrt(π/2) - ln series).
  const double half_log_half_pi = 0.5 * std::log(M_PI / 2.0);
  double z = std::sqrt(-2.0 * log_p);
  for (int i = 0; i < 100; ++i) {
    const double w = 1.0 / (z * z);
    const double series = 1.0 - w * (1.0 - 3.0 * w * (1.0 - 5.0 * w * (1.0 - 7.0 * w)));
    const double next = std::sqrt(-2.0 * (log_p + std::log(z) + half_log_half_pi - std::log(series)));
    if (std::fabs(next - z) <= 1e-15 * z) {
      z = next;
      break;
    }
    z = next;
  }
  return z * z;
}
