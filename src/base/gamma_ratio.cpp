// Incomplete gamma ratios by the method of DiDonato and Morris (ACM TOMS 654):
// the error function for a = 1/2, finite sums for integer and half-integer a,
// series and continued fractions around the leading factor
// r = e^-x x^a / Gamma(a), and Temme's uniform expansion for large a near x.
#include "base/gamma_ratio.h"

#include <cmath>

#include "base/special_functions.h"

namespace {

const double kLn10 = 2.30258509299405e0;
const double kRt2Pin = .398942280401433e0;  // 1/sqrt(2 pi)
const double kRtPi = 1.77245385090552e0;    // sqrt(pi)
const double kThird = .333333333333333e0;

// Accuracy settings by ind = 0, 1, other.
const double kAcc0[3] = {5.e-15, 5.e-7, 5.e-4};
const double kBig[3] = {20.0e0, 14.0e0, 10.0e0};
const double kE00[3] = {.25e-3, .25e-1, .14e0};
const double kX00[3] = {31.0e0, 17.0e0, 9.7e0};

// Temme coefficients: dK[j] multiplies z^(j+1); dK0 is the constant term.
const double kD10 = -.185185185185185e-02, kD20 = .413359788359788e-02,
             kD30 = .649434156378601e-03, kD40 = -.861888290916712e-03,
             kD50 = -.336798553366358e-03, kD60 = .531307936463992e-03,
             kD70 = .344367606892378e-03;
const double kD0[13] = {.833333333333333e-01, -.148148148148148e-01, .115740740740741e-02,
                        .352733686067019e-03, -.178755144032922e-03, .391926317852244e-04,
                        -.218544851067999e-05, -.185406221071516e-05, .829671134095309e-06,
                        -.176659527368261e-06, .670785354340150e-08, .102618097842403e-07,
                        -.438203601845335e-08};
const double kD1[12] = {-.347222222222222e-02, .264550264550265e-02, -.990226337448560e-03,
                        .205761316872428e-03,  -.401877572016461e-06, -.180985503344900e-04,
                        .764916091608111e-05,  -.161209008945634e-05, .464712780280743e-08,
                        .137863344691572e-06,  -.575254560351770e-07, .119516285997781e-07};
const double kD2[10] = {-.268132716049383e-02, .771604938271605e-03,  .200938786008230e-05,
                        -.107366532263652e-03, .529234488291201e-04,  -.127606351886187e-04,
                        .342357873409614e-07,  .137219573090629e-05,  -.629899213838006e-06,
                        .142806142060642e-06};
const double kD3[8] = {.229472093621399e-03,  -.469189494395256e-03, .267720632062839e-03,
                       -.756180167188398e-04, -.239650511386730e-06, .110826541153473e-04,
                       -.567495282699160e-05, .142309007324359e-05};
const double kD4[6] = {.784039221720067e-03, -.299072480303190e-03, -.146384525788434e-05,
                       .664149821546512e-04, -.396836504717943e-04, .113757269706784e-04};
const double kD5[4] = {-.697281375836586e-04, .277275324495939e-03, -.199325705161888e-03,
                       .679778047793721e-04};
const double kD6[2] = {-.592166437353694e-03, .270878209671804e-03};

struct Ratios {
  double p, q;
};

Ratios limits(double a, double x) { return x <= a ? Ratios{0.0, 1.0} : Ratios{1.0, 0.0}; }

// c + d[0] z + d[1] z^2 + ... + d[n-1] z^n.
double temme_poly(const double* d, int n, double z, double c) {
  double s = d[n - 1];
  for (int k = n - 2; k >= 0; --k) s = s * z + d[k];
  return s * z + c;
}

// Legendre continued fraction for Q/r, iterated until two successive
// convergents agree to `tol` relative. The convergents are rescaled by an
// exact power of two when they grow large, which leaves their ratios as
// they are.
double gamma_continued_fraction(double a, double x, double tol) {
  double a2nm1 = 1.0, a2n = 1.0;
  double b2nm1 = x, b2n = x + (1.0 - a);
  double c = 1.0;
  double am0, an0;
  do {
    a2nm1 = x * a2n + c * a2nm1;
    b2nm1 = x * b2n + c * b2nm1;
    am0 = a2nm1 / b2nm1;
    c += 1.0;
    double cma = c - a;
    a2n = a2nm1 + cma * a2n;
    b2n = b2nm1 + cma * b2n;
    an0 = a2n / b2n;
    if (std::fabs(b2n) > 0x1p600) {
      a2nm1 = std::ldexp(a2nm1, -600);
      a2n = std::ldexp(a2n, -600);
      b2nm1 = std::ldexp(b2nm1, -600);
      b2n = std::ldexp(b2n, -600);
    }
  } while (std::fabs(an0 - am0) >= tol * an0);
  return an0;
}

// P and Q for a < 1 and x < 1.1 by the series of P(a, x)/x^a, whose terms
// are summed until they fall to `tol`.
Ratios small_a_series(double a, double x, double tol) {
  double an = 3.0;
  double c = x;
  double sum = x / (a + 3.0);
  double t;
  do {
    an += 1.0;
    c = -(c * (x / an));
    t = c / (a + an);
    sum += t;
  } while (std::fabs(t) > tol);
  double j = a * x * ((sum / 6.0 - 0.5 / (a + 2.0)) * x + 1.0 / (a + 1.0));
  double z = a * std::log(x);
  double h = gam1(&a);
  double g = 1.0 + h;
  bool direct = (x < 0.25e0) ? (z <= -.13394e0) : (a >= x / 2.59e0);
  if (direct) {
    double p = std::exp(z) * g * (0.5 + (0.5 - j));
    return {p, 0.5 + (0.5 - p)};
  }
  double l = rexp(&z);
  double w = 0.5 + (0.5 + l);
  double q = (w * j - l) * g - h;
  if (q < 0.0) return {1.0, 0.0};
  return {0.5 + (0.5 - q), q};
}

// P and Q from the error function (a = 1/2).
Ratios half_shape(double x) {
  double rtx = std::sqrt(x);
  if (x < 0.25e0) {
    double p = erf1(&rtx);
    return {p, 0.5 + (0.5 - p)};
  }
  int zero = 0;
  double q = erfc1(&zero, &rtx);
  return {0.5 + (0.5 - q), q};
}

// Q for a <= x with 2a an integer, by finite sums.
Ratios finite_sums(double a, double x, long m) {
  long i = m / 2;
  double sum;
  if (a == static_cast<double>(i)) {
    // Q = e^-x sum_{k=0}^{a-1} x^k / k!
    sum = std::exp(-x);
    double t = sum;
    for (long n = 1; n < i; ++n) {
      t = x * t / static_cast<double>(n);
      sum += t;
    }
  } else {
    // Q = erfc(sqrt x) + sum_{n=1}^{a-1/2} t_n, t_0 = e^-x / sqrt(pi x),
    // t_n = t_{n-1} x / (n - 1/2).
    double rtx = std::sqrt(x);
    int zero = 0;
    sum = erfc1(&zero, &rtx);
    double t = std::exp(-x) / (kRtPi * rtx);
    for (long n = 1; n <= i; ++n) {
      t = x * t / (static_cast<double>(n) - 0.5);
      sum += t;
    }
  }
  return {0.5 + (0.5 - sum), sum};
}

// P and Q from the leading factor r: a series for P/r when x is at most
// max(a, ln 10), else a continued fraction or, for x >= x0, the asymptotic
// expansion for Q/r. The first terms of the series are kept and added back
// smallest first after the tail.
Ratios from_leading_factor(double a, double x, double r, double acc, double x0) {
  if (r == 0.0) return limits(a, x);
  double wk[20];
  int nk = 0;
  if (x <= fifdmax1(a, kLn10)) {
    double apn = a + 1.0;
    double t = x / apn;
    while (nk < 20 && t > 1.e-3) {
      wk[nk++] = t;
      apn += 1.0;
      t *= x / apn;
    }
    double sum = t;
    while (t > 0.5 * acc) {
      apn += 1.0;
      t *= x / apn;
      sum += t;
    }
    while (nk > 0) sum += wk[--nk];
    double p = r / a * (1.0 + sum);
    return {p, 0.5 + (0.5 - p)};
  }
  if (x < x0) {
    double tol = fifdmax1(5.0 * kMachineEps, acc);
    double q = r * gamma_continued_fraction(a, x, tol);
    return {0.5 + (0.5 - q), q};
  }
  double amn = a - 1.0;
  double t = amn / x;
  while (nk < 20 && std::fabs(t) > 1.e-3) {
    wk[nk++] = t;
    amn -= 1.0;
    t *= amn / x;
  }
  double sum = t;
  while (std::fabs(t) > acc) {
    amn -= 1.0;
    t *= amn / x;
    sum += t;
  }
  while (nk > 0) sum += wk[--nk];
  double q = r / x * (1.0 + sum);
  return {0.5 + (0.5 - q), q};
}

// Temme's uniform expansion for large a, l = x/a near 1.
// `near_one` selects the short expansion of |s| <= e0/sqrt(a) (case B);
// `short_polys` uses the short polynomials with the general c and w.
Ratios temme(double a, double l, double y, double rlog_l, bool near_one, int iop) {
  double rta = std::sqrt(a);
  double c, w;
  if (near_one) {
    c = 0.5 + (0.5 - y);
    w = (0.5 - std::sqrt(y) * (0.5 + (0.5 - y / 3.0)) / kRtPi) / c;
  } else {
    c = std::exp(-y);
    double rty = std::sqrt(y);
    int one = 1;
    w = 0.5 * erfc1(&one, &rty);
  }
  double u = 1.0 / a;
  double z = std::sqrt(rlog_l + rlog_l);
  if (l < 1.0) z = -z;
  double s = 0.5 + (0.5 - l);
  bool short_polys = near_one || (iop == 1 && std::fabs(s) <= 1.e-3);
  double t;
  if (iop == 1) {
    // T = c0 + c1 u + ... + c6 u^6 + d70 u^7, each cK a polynomial in z cut
    // to the lengths of the chosen expansion.
    static const double* const coef[7] = {kD0, kD1, kD2, kD3, kD4, kD5, kD6};
    static const double constant[7] = {-kThird, kD10, kD20, kD30, kD40, kD50, kD60};
    static const int full[7] = {13, 12, 10, 8, 6, 4, 2};
    static const int shortened[7] = {7, 6, 5, 4, 2, 2, 1};
    const int* len = short_polys ? shortened : full;
    t = kD70;
    for (int k = 6; k >= 0; --k) t = t * u + temme_poly(coef[k], len[k], z, constant[k]);
  } else if (iop == 2) {
    if (near_one) {
      double c0 = temme_poly(kD0, 2, z, -kThird);
      double c1 = temme_poly(kD1, 1, z, kD10);
      t = (kD20 * u + c1) * u + c0;
    } else {
      double c0 = temme_poly(kD0, 6, z, -kThird);
      double c1 = temme_poly(kD1, 4, z, kD10);
      double c2 = temme_poly(kD2, 1, z, kD20);
      t = (c2 * u + c1) * u + c0;
    }
  } else {
    t = near_one ? kD0[0] * z - kThird : temme_poly(kD0, 3, z, -kThird);
  }
  if (l >= 1.0) {
    double q = c * (w + kRt2Pin * t / rta);
    return {0.5 + (0.5 - q), q};
  }
  double p = c * (w - kRt2Pin * t / rta);
  return {p, 0.5 + (0.5 - p)};
}

}  // namespace

void gratio(const double* a_in, const double* x_in, double* ans, double* qans, const int* ind) {
  const double e = kMachineEps;
  double a = *a_in, x = *x_in;
  // Both outputs are set before anything can fail, so that a caller never
  // reads an unwritten Q; 2 is the error value.
  *ans = 2.0;
  *qans = 2.0;
  if (a < 0.0 || x < 0.0) return;
  if (a == 0.0 && x == 0.0) return;
  Ratios res;
  if (a * x == 0.0) {
    res = limits(a, x);
    *ans = res.p;
    *qans = res.q;
    return;
  }
  int iop = *ind + 1;
  if (iop != 1 && iop != 2) iop = 3;
  double acc = fifdmax1(kAcc0[iop - 1], e);
  double e0 = kE00[iop - 1];
  double x0 = kX00[iop - 1];

  if (a >= 1.0) {
    if (a >= kBig[iop - 1]) {
      double l = x / a;
      if (l == 0.0) {
        res = {0.0, 1.0};
      } else {
        double s = 0.5 + (0.5 - l);
        double z = rlog(&l);
        if (z >= 700.0e0 / a) {
          if (std::fabs(s) <= 2.0 * e) return;
          res = limits(a, x);
        } else {
          double y = a * z;
          double rta = std::sqrt(a);
          if (std::fabs(s) <= e0 / rta) {
            if (a * e * e > 3.28e-3) return;
            res = temme(a, l, y, z, true, iop);
          } else if (std::fabs(s) <= 0.4e0) {
            if (std::fabs(s) <= 2.0 * e && a * e * e > 3.28e-3) return;
            res = temme(a, l, y, z, false, iop);
          } else {
            double t = 1.0 / a;
            t *= t;
            double t1 = (((0.75e0 * t - 1.0) * t + 3.5e0) * t - 105.0e0) / (a * 1260.0e0);
            t1 -= y;
            double r = kRt2Pin * rta * std::exp(t1);
            res = from_leading_factor(a, x, r, acc, x0);
          }
        }
      }
    } else {
      double twoa = a + a;
      long m = fifidint(twoa);
      if (a <= x && x < x0 && twoa == static_cast<double>(m)) {
        res = finite_sums(a, x, m);
      } else {
        double r = std::exp(a * std::log(x) - x) / Xgamm(&a);
        res = from_leading_factor(a, x, r, acc, x0);
      }
    }
  } else if (a == 0.5e0) {
    res = half_shape(x);
  } else if (x < 1.1e0) {
    res = small_a_series(a, x, 3.0 * acc / (a + 1.0));
  } else {
    double u = a * std::exp(a * std::log(x) - x);
    if (u == 0.0) {
      res = {1.0, 0.0};
    } else {
      double r = u * (1.0 + gam1(&a));
      double tol = fifdmax1(5.0 * e, acc);
      double q = r * gamma_continued_fraction(a, x, tol);
      res = {0.5 + (0.5 - q), q};
    }
  }
  *ans = res.p;
  *qans = res.q;
}

void grat1(const double* a_in, const double* x_in, const double* r, double* p, double* q,
           const double* eps) {
  double a = *a_in, x = *x_in;
  Ratios res;
  if (a * x == 0.0) {
    res = limits(a, x);
  } else if (a == 0.5e0) {
    res = half_shape(x);
  } else if (x < 1.1e0) {
    res = small_a_series(a, x, 0.1e0 * *eps / (a + 1.0));
  } else {
    double qv = *r * gamma_continued_fraction(a, x, *eps);
    res = {0.5 + (0.5 - qv), qv};
  }
  *p = res.p;
  *q = res.q;
}
