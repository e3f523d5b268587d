// INTERIM: GSL-backed p-values so that dependent code can build and be tested
// while the program's own distribution library is written. This file is
// deleted when src/base gets its own pchisq, qchisq and pT.
#include <gsl/gsl_cdf.h>

#include <cmath>

#include "base/pvalues.h"

double pchisq(double x, double df) {
  if (!(x >= 0) || !(df > 0)) return -9;
  return gsl_cdf_chisq_Q(x, df);
}
double qchisq(double q, double df) {
  if (!(q >= 0 && q <= 1) || !(df > 0)) return -9;
  return gsl_cdf_chisq_Qinv(q, df);
}
double pT(double t, double df) {
  if (!std::isfinite(t) || !(df > 0)) return -9;
  return 2.0 * gsl_cdf_tdist_Q(std::fabs(t), df);
}
