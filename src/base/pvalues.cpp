// The program's p-value functions on top of the chi-square and t drivers:
// upper-tail chi-square probabilities and quantiles, two-sided t p-values,
// with -9 for any failure.
#include "base/pvalues.h"

#include <cmath>

#include "base/cdf_chisq_t.h"

double pchisq(double x, double df) {
  if (std::isnan(x) || x < 0.0) return -9;
  int which = 1, status = 0;
  double p = 0.0, q = 0.0, bound = 0.0;
  cdfchi(&which, &p, &q, &x, &df, &status, &bound);
  if (status != 0) return -9;
  // The upper tail of an infinite statistic is 0 for every df.
  if (std::isinf(x)) return 0.0;
  // A ratio that could not be computed (its error value 2, or a df that is
  // not a number) is a failure, never a probability.
  if (!(q >= 0.0 && q <= 1.0)) return -9;
  return q;
}

double qchisq(double p, double df) {
  if (p < 0.0) return -9;
  if (p >= 1.0) return 0.0;
  // The search would take the NaN tails of a df that is not a number for a
  // root and report a value.
  if (std::isnan(df)) return -9;
  int which = 2, status = 0;
  double lower = 1.0 - p, upper = p, x = 0.0, bound = 0.0;
  cdfchi(&which, &lower, &upper, &x, &df, &status, &bound);
  if (status != 0) return -9;
  if (p >= 1e-161) return x;
  // Far in the tail the search's tolerance is coarse compared with p:
  // step X until p / Q(X) lies just above 1. A tail that fails on the way
  // (-9) is a failure of the quantile, not a ratio to step on: the upward
  // steps would never bring it to 1.01. An X so large that a step does not
  // change it (beyond about 1e15) is left where the steps stopped.
  bool failed = false;
  double r = 0.0;
  auto evaluate = [&]() {
    const double q = pchisq(x, df);
    if (q < 0.0) failed = true;
    r = p / q;
    return !failed;
  };
  // Moves X by delta and evaluates r there; false when X cannot move or
  // the tail failed.
  auto step = [&](double delta) {
    const double next = x + delta;
    if (next == x) return false;
    x = next;
    return evaluate();
  };
  evaluate();
  while (!failed && r > 10.0 && step(-10.0)) {
  }
  if (!failed && r > 1.01) {
    while (step(-0.1) && r > 1.01) {
    }
  } else if (!failed && r < 1.0) {
    while (step(0.1) && r < 1.01) {
    }
  }
  return failed ? -9 : x;
}

double pT(double t, double df) {
  if (!std::isfinite(t)) return -9;
  int which = 1, status = 0;
  double p = 0.0, q = 0.0, bound = 0.0;
  double at = std::fabs(t);
  cdft(&which, &p, &q, &at, &df, &status, &bound);
  if (status != 0) return -9;
  // A tail that could not be formed (a df that is not a number) is a
  // failure, never a probability.
  if (!(q >= 0.0 && q <= 1.0)) return -9;
  return 2.0 * q;
}
