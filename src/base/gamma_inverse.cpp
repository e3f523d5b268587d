/*
 * Finds x from the two tail probabilities of a gamma distribution with shape a. gaminv settles the
 * invalid and closed-form cases, then picks a start value by the size of a and of the tails and
 * hands it to schroeder, which refines it with gratio for the ratios and rcomp for the slope. A
 * few extreme starts are accurate enough to be returned without iterating. *ierr must be 0 when
 * schroeder is entered, since it counts the iterations there and turns negative on failure.
 */
#include "base/gamma_inverse.h"

#include <cmath>

#include "base/gamma_ratio.h"
#include "base/special_functions.h"

double rcomp(const double* a, const double* x) {
  const double rt2pin = .398942280401433e0;
  double av = *a, xv = *x;
  if (av < 20.0e0) {
    double t = av * std::log(xv) - xv;
    // gam1(a) is 1/Gamma(a + 1) - 1, so a * (1 + gam1(a)) is 1/Gamma(a) without evaluating Gamma
    // near its pole at 0.
    if (av < 1.0) return av * std::exp(t) * (1.0 + gam1(a));
    return std::exp(t) / Xgamm(a);
  }
  double u = xv / av;
  if (u == 0.0) return 0.0;
  double t = 1.0 / av;
  t *= t;
  // Stirling's correction to ln Gamma(a), with -1/(12 a) as its leading term. Together with a *
  // rlog(x/a) it avoids subtracting the large, nearly equal logarithms of x^a e^-x and Gamma(a).
  double t1 = (((0.75e0 * t - 1.0) * t + 3.5e0) * t - 105.0e0) / (av * 1260.0e0);
  t1 -= av * rlog(&u);
  return rt2pin * std::sqrt(av) * std::exp(t1);
}

namespace {

const double kEuler = .577215664901533e0;
const double kLn10 = 2.302585e0;  // 7 digits, as published
const double kTol = 1.e-5;
// Settings for IEEE double (relative precision below 1e-10).
const double kAmin = 500.0e0, kBmin = 1.e-28, kDmin = 1.e-06, kEmin = 2.e-03, kEps0 = 1.e-10;

// x ~ y + c1 + c2/y + ... + c5/y^4, the asymptotic form of the inverse
// for a small upper tail, with s = 1 - a and z = ln y.
double asymptotic_inverse(double a, double y, double s, double z) {
  double c1 = -(s * z);
  double c2 = -(s * (1.0 + c1));
  double c3 = s * ((0.5e0 * c1 + (2.0 - a)) * c1 + (2.5e0 - 1.5e0 * a));
  double c4 = -(s * (((c1 / 3.0 + (2.5e0 - 1.5e0 * a)) * c1 + ((a - 6.0) * a + 7.0)) * c1 +
                     ((11.0 * a - 46.0) * a + 47.0) / 6.0));
  double c5 = -(s * ((((-(c1 / 4.0) + (11.0 * a - 17.0) / 6.0) * c1 + ((-(3.0 * a) + 13.0) * a - 13.0)) * c1 +
                      0.5e0 * (((2.0 * a - 25.0) * a + 72.0) * a - 61.0)) *
                         c1 +
                     (((25.0 * a - 195.0) * a + 477.0) * a - 379.0) / 12.0));
  return (((c5 / y + c4) / y + c3) / y + c2) / y + c1 + y;
}

// Schroeder iteration from xn on P (lower) or on Q.
void schroeder(double a, double xn, double p, double q, bool on_p, double* x, int* ierr) {
  const double e = kMachineEps;
  const double e2 = 2.0 * e;
  const double amax = 0.4e-10 / (e * e);
  double target = on_p ? p : q;
  if (target <= 1.e10 * kSmallestNormal) {
    *x = xn;
    *ierr = -8;
    return;
  }
  double am1 = a - 0.5 - 0.5;
  const int accuracy = 0;
  for (;;) {
    // For such a large a, gratio may give its error value 2 when x is this close to a, so the
    // current x is kept and reported with -8.
    if (a > amax && std::fabs(0.5 + (0.5 - xn / a)) <= e2) {
      *x = xn;
      *ierr = -8;
      return;
    }
    if (*ierr >= 20) {
      *x = xn;
      *ierr = -6;
      return;
    }
    *ierr += 1;
    double pn, qn;
    gratio(&a, &xn, &pn, &qn, &accuracy);
    if (pn == 0.0 || qn == 0.0) {
      *x = xn;
      *ierr = -8;
      return;
    }
    double r = rcomp(&a, &xn);
    if (r == 0.0) {
      *x = xn;
      *ierr = -8;
      return;
    }
    // r is x times the derivative of P, so t is the Newton step relative to x. Q falls as P rises,
    // hence the reversed difference.
    double t = on_p ? (pn - p) / r : (q - qn) / r;
    double w = 0.5e0 * (am1 - xn);
    double d;
    // Near the root the second-order term w t^2 is added, where w is half of x P''/P'. Farther out
    // that term could mislead, so the plain Newton step is taken.
    if (std::fabs(t) <= 0.1e0 && std::fabs(w * t) <= 0.1e0) {
      double h = t * (1.0 + w * t);
      *x = xn * (1.0 - h);
      if (*x <= 0.0) {
        *ierr = -7;
        return;
      }
      if (std::fabs(w) >= 1.0 && std::fabs(w) * t * t <= kEps0) return;
      d = std::fabs(h);
    } else {
      *x = xn * (1.0 - t);
      if (*x <= 0.0) {
        *ierr = -7;
        return;
      }
      d = std::fabs(t);
    }
    xn = *x;
    if (d <= kTol) {
      if (d <= kEps0) return;
      // pn and qn belong to the x before this step. A step of at most 1e-5 is accepted if that
      // earlier x already matched its target to 1e-5 relative.
      double miss = on_p ? std::fabs(p - pn) : std::fabs(q - qn);
      if (miss <= kTol * target) return;
    }
  }
}

}  // namespace

void gaminv(const double* a_in, double* x, const double* x0, const double* p_in, const double* q_in,
            int* ierr) {
  static const double a0 = 3.31125922108741e0, a1 = 11.6616720288968e0, a2 = 4.28342155967104e0,
                      a3 = .213623493715853e0;
  static const double b1 = 6.61053765625462e0, b2 = 6.40691597760039e0, b3 = 1.27364489782223e0,
                      b4 = .036117081018842e0;
  const double e = kMachineEps;
  double a = *a_in, p = *p_in, q = *q_in;
  *x = 0.0;
  if (a <= 0.0) {
    *ierr = -2;
    return;
  }
  if (std::fabs(p + q - 0.5 - 0.5) > e) {
    *ierr = -4;
    return;
  }
  *ierr = 0;
  if (p == 0.0) return;
  if (q == 0.0) {
    *x = kLargestDouble;
    return;
  }
  if (a == 1.0) {
    // For a = 1, Q is e^-x. With q near 1, ln q would lose the digits of a small p, so ln(1 - p)
    // is computed from p itself.
    if (q >= 0.9e0) {
      double mp = -p;
      *x = -alnrel(&mp);
    } else {
      *x = -std::log(q);
    }
    return;
  }
  if (*x0 > 0.0) {
    schroeder(a, *x0, p, q, p <= 0.5e0, x, ierr);
    return;
  }

  if (a < 1.0) {
    double ap1 = a + 1.0;
    double g = Xgamm(&ap1);
    double qg = q * g;
    if (qg == 0.0) {
      *x = kLargestDouble;
      *ierr = -8;
      return;
    }
    // g is Gamma(a + 1), so b is q Gamma(a), the unnormalised upper tail that the start formulas
    // below work with.
    double b = qg / a;
    if (qg <= 0.6e0 * a) {
      if (a < 0.30e0 && b >= 0.35e0) {
        double t = std::exp(-(b + kEuler));
        double u = t * std::exp(t);
        schroeder(a, t * std::exp(u), p, q, p <= 0.5e0, x, ierr);
        return;
      }
      if (b < 0.45e0) {
        if (b == 0.0) {
          *x = kLargestDouble;
          *ierr = -8;
          return;
        }
        double y = -std::log(b);
        double s = 0.5e0 + (0.5e0 - a);
        double z = std::log(y);
        double t = y - s * z;
        double xn;
        if (b >= 0.15e0) {
          xn = y - s * std::log(t) - std::log(1.0 + s / (t + 1.0));
        } else if (b > 0.01e0) {
          double u = ((t + 2.0 * (3.0 - a)) * t + (2.0 - a) * (3.0 - a)) / ((t + (5.0 - a)) * t + 2.0);
          xn = y - s * std::log(t) - std::log(u);
        } else {
          xn = asymptotic_inverse(a, y, s, z);
          // With b this small the expansion is accurate enough to be the result, and *ierr stays
          // 0.
          if (a <= 1.0 && b <= kBmin) {
            *x = xn;
            return;
          }
        }
        schroeder(a, xn, p, q, false, x, ierr);
        return;
      }
    }
    // qg > 0.6 a, or b >= 0.45.
    double xn;
    if (b * q <= 1.e-8) {
      xn = std::exp(-(q / a + kEuler));
    } else if (p > 0.9e0) {
      double mq = -q;
      xn = std::exp((alnrel(&mq) + gamln1(&a)) / a);
    } else {
      xn = std::exp(std::log(p * g) / a);
    }
    if (xn == 0.0) {
      *ierr = -3;
      return;
    }
    // xn solves x^a = p Gamma(a + 1), the first term of the series for P; this division brings in
    // the next term. For a = p = 0.5 it moves 0.1963 to 0.2259, close to the root 0.2275.
    double t = 0.5e0 + (0.5e0 - xn / (a + 1.0));
    xn /= t;
    schroeder(a, xn, p, q, p <= 0.5e0, x, ierr);
    return;
  }

  // a > 1: start from the Cornish-Fisher-type expansion around the normal
  // quantile.
  double w = q > 0.5e0 ? std::log(p) : std::log(q);
  double t = std::sqrt(-(2.0 * w));
  double s = t - (((a3 * t + a2) * t + a1) * t + a0) / ((((b4 * t + b3) * t + b2) * t + b1) * t + 1.0);
  if (q > 0.5e0) s = -s;
  double rta = std::sqrt(a);
  double s2 = s * s;
  // For a = 10 and p = q = 0.5, s is about 0 and xn is 10 - 1/3 + 16/8100, or 9.669.
  double xn = a + s * rta + (s2 - 1.0) / 3.0 + s * (s2 - 7.0) / (36.0 * rta) -
              ((3.0 * s2 + 7.0) * s2 - 16.0) / (810.0 * a) +
              s * ((9.0 * s2 + 256.0) * s2 - 433.0) / (38880.0 * a * rta);
  // The expansion can fall below 0 for a small p; clamped to 0, it leads to the small-x start
  // further down.
  xn = fifdmax1(xn, 0.0);
  if (a >= kAmin) {
    *x = xn;
    double d = 0.5e0 + (0.5e0 - *x / a);
    if (std::fabs(d) <= kDmin) return;
  }
  if (p > 0.5e0) {
    if (xn < 3.0e0 * a) {
      schroeder(a, xn, p, q, false, x, ierr);
      return;
    }
    // Here q is the smaller tail and w is ln q, so y is -ln(q Gamma(a)), as in the branch for a <
    // 1.
    double y = -(w + gamln(&a));
    double d = fifdmax1(2.0e0, a * (a - 1.0));
    if (y >= kLn10 * d) {
      double sa = 1.0 - a;
      double z = std::log(y);
      schroeder(a, asymptotic_inverse(a, y, sa, z), p, q, false, x, ierr);
      return;
    }
    double am1 = a - 1.0;
    for (int k = 0; k < 2; ++k) {
      double arg = -(am1 / (xn + 1.0));
      xn = y + am1 * std::log(xn) - alnrel(&arg);
    }
    schroeder(a, xn, p, q, false, x, ierr);
    return;
  }
  double ap1 = a + 1.0;
  if (xn > 0.70e0 * ap1) {
    schroeder(a, xn, p, q, true, x, ierr);
    return;
  }
  // From here w is ln(p Gamma(a + 1)), the right side of the series equation for P.
  w += gamln(&ap1);
  bool correct = xn > 0.15e0 * ap1;
  if (!correct) {
    // Fixed-point steps on x^a e^-x / Gamma(a + 1) (1 + x/(a+1) + ...) = p.
    double ap2 = a + 2.0, ap3 = a + 3.0;
    *x = std::exp((w + *x) / a);
    *x = std::exp((w + *x - std::log(1.0 + *x / ap1 * (1.0 + *x / ap2))) / a);
    *x = std::exp((w + *x - std::log(1.0 + *x / ap1 * (1.0 + *x / ap2))) / a);
    *x = std::exp((w + *x - std::log(1.0 + *x / ap1 * (1.0 + *x / ap2 * (1.0 + *x / ap3)))) / a);
    xn = *x;
    // Above 0.01 (a + 1) the few series terms used so far are too coarse and the longer sum below
    // follows; at or below 0.002 (a + 1) they suffice and *x is final.
    if (xn > 1.e-2 * ap1) {
      correct = true;
    } else if (xn <= kEmin * ap1) {
      return;
    }
  }
  if (correct) {
    double apn = ap1;
    double term = xn / apn;
    double sum = 1.0 + term;
    do {
      apn += 1.0;
      term *= xn / apn;
      sum += term;
    } while (term > 1.e-4);
    double tt = w - std::log(sum);
    xn = std::exp((xn + tt) / a);
    // One Newton step on a ln x - x = tt, after the fixed-point step above.
    xn *= 1.0 - (a * std::log(xn) - xn - tt) / (a - xn);
  }
  schroeder(a, xn, p, q, true, x, ierr);
}
