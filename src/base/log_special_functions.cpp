/*
 * Computes logarithms of the gamma and beta functions and of the far normal tail, along with the
 * small correction terms of Stirling's formula. Each routine picks a formula by the size of its
 * argument, mostly a short polynomial evaluated by devlpl. The beta correction is built from three
 * Stirling corrections, and the one-line functions at the end forward to other routines under a
 * second name. Arguments are passed by pointer and are not modified.
 */
#include "base/log_special_functions.h"

#include <cmath>

#include "base/cdf_search.h"
#include "base/special_functions.h"

double alngam(const double* x) {
  static const double scoefn[9] = {0.62003838007127258804e2, 0.36036772530024836321e2,
                                   0.20782472531792126786e2, 0.6338067999387272343e1,
                                   0.215994312846059073e1,   0.3980671310203570498e0,
                                   0.1093115956710439502e0,  0.92381945590275995e-2,
                                   0.29737866448101651e-2};
  static const double scoefd[4] = {0.62003838007126989331e2, 0.9822521104713994894e1,
                                   -0.8906016659497461257e1, 0.1000000000000000000e1};
  static const double coef[5] = {0.83333333333333023564e-1, -0.27777777768818808e-2,
                                 0.79365006754279e-3, -0.594997310889e-3, 0.8065880899e-3};
  const double hln2pi = 0.91893853320467274178e0;
  if (*x <= 6.0e0) {
    // Shift to [2, 3], collecting the factors in prod.
    double prod = 1.0;
    // Uses Gamma(x) = (x - 1) Gamma(x - 1) in either direction, for positive x. For 5.5, prod
    // becomes 4.5 * 3.5 * 2.5 and xx ends at 2.5; for 0.5, prod becomes 1 / (0.5 * 1.5), again
    // with xx at 2.5.
    double xx = *x;
    while (xx > 3.0) {
      xx -= 1.0;
      prod *= xx;
    }
    while (xx < 2.0) {
      prod /= xx;
      xx += 1.0;
    }
    double t = xx - 2.0;
    const int nn = 9, nd = 4;
    return std::log(prod * devlpl(scoefn, &nn, &t) / devlpl(scoefd, &nd, &t));
  }
  double offset = hln2pi;
  double xx = *x;
  // Raises the argument above 11, where the short Stirling series is accurate. For 7.5, n is 4:
  // the series runs at 11.5 and the log of 7.5 * 8.5 * 9.5 * 10.5 is taken off again.
  int n = static_cast<int>(12.0e0 - *x);
  if (n > 0) {
    double prod = 1.0;
    for (int i = 0; i < n; ++i) prod *= *x + i;
    offset -= std::log(prod);
    xx = *x + n;
  }
  double t = 1.0 / (xx * xx);
  const int nc = 5;
  return devlpl(coef, &nc, &t) / xx + offset + (xx - 0.5) * std::log(xx) - xx;
}

double dlanor(const double* x) {
  static const double coef[12] = {-1.0e0,          3.0e0,          -15.0e0,        105.0e0,
                                  -945.0e0,        10395.0e0,      -135135.0e0,    2027025.0e0,
                                  -34459425.0e0,   654729075.0e0,  -13749310575.e0, 316234143225.0e0};
  const double dlsqpi = 0.91893853320467274177e0;
  // The sign is dropped, so x and -x both give the log of the tail area beyond |x|. The series in
  // 1/x^2 has fast-growing coefficients and is usable only for large |x|.
  double xx = std::fabs(*x);
  if (xx < 5.0e0) ftnstop(" Argument too small in DLANOR");
  double approx = -dlsqpi - 0.5 * xx * xx - std::log(xx);
  double xx2 = xx * xx;
  double t = 1.0 / xx2;
  const int n = 12;
  // The extra division makes the sum -1/x^2 + 3/x^4 - ..., the relative correction whose log(1 +
  // correc) is added below.
  double correc = devlpl(coef, &n, &t) / xx2;
  correc = dln1px(&correc);
  return approx + correc;
}

double dstrem(const double* z) {
  static const double coef[10] = {0.0e0,
                                  0.0833333333333333333333333333333e0,
                                  -0.00277777777777777777777777777778e0,
                                  0.000793650793650793650793650793651e0,
                                  -0.000595238095238095238095238095238e0,
                                  0.000841750841750841750841750841751e0,
                                  -0.00191752691752691752691752691753e0,
                                  0.00641025641025641025641025641026e0,
                                  -0.0295506535947712418300653594771e0,
                                  0.179644372368830573164938490016e0};
  const double hln2pi = 0.91893853320467274178e0;
  if (*z <= 0.0) ftnstop("Zero or negative argument in DSTREM");
  // Above 6 the remainder comes straight from its series, since subtracting two nearly equal large
  // values would lose digits. The leading zero coefficient and the factor z make the first term
  // 1/(12z), about 0.00833 for z = 10.
  if (*z > 6.0e0) {
    double t = 1.0 / (*z * *z);
    const int n = 10;
    return devlpl(coef, &n, &t) * *z;
  }
  return dlngam(z) - (hln2pi + (*z - 0.5) * std::log(*z) - *z);
}

double dbetrm(const double* a, const double* b) {
  double apb = *a + *b;
  // Sorting makes the result independent of argument order and adds the smaller correction, that
  // of the larger argument, first. Both arguments must be positive, as dstrem requires.
  double hi = fifdmax1(*a, *b), lo = fifdmin1(*a, *b);
  double r = -dstrem(&apb);
  r += dstrem(&hi);
  r += dstrem(&lo);
  return r;
}

double dlnbet(const double* a0, const double* b0) { return betaln(a0, b0); }
double dlngam(const double* a) { return gamln(a); }
double dln1px(const double* a) { return alnrel(a); }
// Gets ln(1 - x) from the ln(1 + a) routine with a = -x, so a tiny x is not lost in rounding 1 -
// x.
double dln1mx(const double* x) {
  double mx = -*x;
  return dln1px(&mx);
}
double dexpm1(const double* x) { return rexp(x); }
