/*
 * Evaluates the normal distribution function and inverts it. cumnor chooses one of three rational
 * approximations by the size of |x| and returns both tails. stvaln gives a rough quantile, which
 * dinvnr improves by Newton steps that call cumnor. The inversion works in the lower half of the
 * distribution and mirrors the sign at the end if the upper tail was the smaller one.
 */
#include "base/cdf_normal.h"

#include <cmath>

#include "base/special_functions.h"

void cumnor(const double* arg, double* result, double* ccum) {
  static const double a[5] = {2.2352520354606839287e00, 1.6102823106855587881e02,
                              1.0676894854603709582e03, 1.8154981253343561249e04,
                              6.5682337918207449113e-2};
  static const double b[4] = {4.7202581904688241870e01, 9.7609855173777669322e02,
                              1.0260932208618978205e04, 4.5507789335026729956e04};
  static const double c[9] = {3.9894151208813466764e-1, 8.8831497943883759412e00,
                              9.3506656132177855979e01, 5.9727027639480026226e02,
                              2.4945375852903726711e03, 6.8481904505362823326e03,
                              1.1602651437647350124e04, 9.8427148383839780218e03,
                              1.0765576773720192317e-8};
  static const double d[8] = {2.2266688044328115691e01, 2.3538790178262499861e02,
                              1.5193775994075548050e03, 6.4855582982667607550e03,
                              1.8615571640885098091e04, 3.4900952721145977266e04,
                              3.8912003286093271411e04, 1.9685429676859990727e04};
  static const double p[6] = {2.1589853405795699e-1,  1.274011611602473639e-1,
                              2.2235277870649807e-2,  1.421619193227893466e-3,
                              2.9112874951168792e-5,  2.307344176494017303e-2};
  static const double q[5] = {1.28426009614491121e00, 4.68238212480865118e-1,
                              6.59881378689285515e-2, 3.78239633202758244e-3,
                              7.29751555083966205e-5};
  const double half = 0.5e0, one = 1.0e0, zero = 0.0e0;
  const double sixten = 1.60e0;  // where x^2 is split; the value does not change the result
  const double sqrpi = 3.9894228040143267794e-1;
  const double thrsh = 0.66291e0;
  const double root32 = 5.656854248e0;
  const double eps = kMachineEps * 0.5;
  const double min = kSmallestNormal;

  double x = *arg;
  double y = std::fabs(x);
  double res, cc;
  // Near 0 both tails are close to 0.5, so they are formed as 0.5 plus and minus a correction. For
  // |x| up to eps the square stays 0 and the correction reduces to x * a[3] / b[3], about 0.39894
  // x.
  if (y <= thrsh) {
    double xsq = zero;
    if (y > eps) xsq = x * x;
    double xnum = a[4] * xsq, xden = xsq;
    for (int i = 0; i < 3; ++i) {
      xnum = (xnum + a[i]) * xsq;
      xden = (xden + b[i]) * xsq;
    }
    double temp = x * (xnum + a[3]) / (xden + b[3]);
    res = half + temp;
    cc = half - temp;
  } else {
    double tail;
    if (y <= root32) {
      double xnum = c[8] * y, xden = y;
      for (int i = 0; i < 7; ++i) {
        xnum = (xnum + c[i]) * y;
        xden = (xden + d[i]) * y;
      }
      tail = (xnum + c[7]) / (xden + d[7]);
      // exp(-y * y / 2) is split so that the rounding error of the square is not magnified by exp.
      // For y = 2.3, xsq is 3 / 1.6 = 1.875 and del is 0.425 * 4.175 = 1.774; 1.875 squared plus
      // del gives back 5.29.
      double xsq = std::trunc(y * sixten) / sixten;
      double del = (y - xsq) * (y + xsq);
      tail = std::exp(-xsq * xsq * half) * std::exp(-del * half) * tail;
    } else {
      double xsq = one / (x * x);
      double xnum = p[5] * xsq, xden = xsq;
      for (int i = 0; i < 4; ++i) {
        xnum = (xnum + p[i]) * xsq;
        xden = (xden + q[i]) * xsq;
      }
      tail = xsq * (xnum + p[4]) / (xden + q[4]);
      tail = (sqrpi - tail) / y;
      // Using the signed x instead of y makes no difference: trunc rounds towards 0, so both
      // factors of del change sign together.
      xsq = std::trunc(x * sixten) / sixten;
      double del = (x - xsq) * (x + xsq);
      tail = std::exp(-xsq * xsq * half) * std::exp(-del * half) * tail;
    }
    // tail belongs to the side away from 0, which is the lower tail for a negative x. For x = 2 it
    // is 0.0228 and the swap makes that the upper tail, so the small value never comes from a
    // subtraction.
    res = tail;
    cc = one - tail;
    if (x > zero) {
      double t = res;
      res = cc;
      cc = t;
    }
  }
  if (res < min) res = 0.0;
  if (cc < min) cc = 0.0;
  *result = res;
  *ccum = cc;
}

double stvaln(const double* p) {
  static const double xnum[5] = {-0.322232431088e0, -1.000000000000e0, -0.342242088547e0,
                                 -0.204231210245e-1, -0.453642210148e-4};
  static const double xden[5] = {0.993484626060e-1, 0.588581570495e0, 0.531103462366e0,
                                 0.103537752850e0, 0.38560700634e-2};
  const int five = 5;
  double sign, z;
  // The formula covers probabilities up to 0.5, so a larger p is replaced by 1 - p and the sign
  // turned. For p = 0.975, z is 0.025 and y is 2.716. p must lie strictly between 0 and 1, or the
  // logarithm is infinite.
  if (*p <= 0.5e0) {
    sign = -1.0;
    z = *p;
  } else {
    sign = 1.0;
    z = 1.0 - *p;
  }
  double y = std::sqrt(-(2.0 * std::log(z)));
  return sign * (y + devlpl(xnum, &five, &y) / devlpl(xden, &five, &y));
}

double dinvnr(const double* p, const double* q) {
  const int maxit = 100;
  const double eps = 1.0e-13;
  const double r2pi = 0.3989422804014326e0;
  const double nhalf = -0.5e0;
  bool qporq = *p <= *q;
  double pp = qporq ? *p : *q;
  double strtx = stvaln(&pp);
  double xcur = strtx;
  for (int i = 0; i < maxit; ++i) {
    double cum, ccum;
    cumnor(&xcur, &cum, &ccum);
    // The divisor is the normal density at xcur, the derivative of cum, which makes this a Newton
    // step.
    double dx = (cum - pp) / (r2pi * std::exp(nhalf * xcur * xcur));
    xcur -= dx;
    if (std::fabs(dx / xcur) < eps) return qporq ? xcur : -xcur;
  }
  // Reached when no step met the tolerance; the last iterate is dropped in favour of the start
  // value.
  return qporq ? strtx : -strtx;
}
