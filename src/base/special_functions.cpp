// Special-function kernels of the distribution library. The rational and
// polynomial approximations use the published coefficients of the
// DiDonato-Morris routines (ACM TOMS 654 and 708); literals are kept digit
// for digit, and the forms 0.5 + (0.5 - z) and z - 0.5 - 0.5 are kept where
// they change the rounding.
#include "base/special_functions.h"

#include <cmath>

double spmpar(const int* i) {
  if (*i <= 1) return kMachineEps;
  if (*i == 2) return kSmallestNormal;
  return kLargestDouble;
}

// The index is 1-based: ipmpar(3) is values[2], 2147483647. An index outside 1 to 10 gives 0
// instead of reading past the table.
int ipmpar(const int* i) {
  static const int values[10] = {2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  if (*i < 1 || *i > 10) return 0;
  return values[*i - 1];
}

double exparg(const int* l) { return *l == 0 ? kExpArgMax : kExpArgMin; }

namespace {

// Coefficients shared by erf1 and erfc1.
const double kErfC = .564189583547756e0;
const double kErfA[5] = {.771058495001320e-04, -.133733772997339e-02, .323076579225834e-01,
                         .479137145607681e-01, .128379167095513e+00};
const double kErfB[3] = {.301048631703895e-02, .538971687740286e-01, .375795757275549e+00};
const double kErfP[8] = {-1.36864857382717e-07, 5.64195517478974e-01, 7.21175825088309e+00,
                         4.31622272220567e+01,  1.52989285046940e+02, 3.39320816734344e+02,
                         4.51918953711873e+02,  3.00459261020162e+02};
const double kErfQ[8] = {1.00000000000000e+00, 1.27827273196294e+01, 7.70001529352295e+01,
                         2.77585444743988e+02, 6.38980264465631e+02, 9.31354094850610e+02,
                         7.90950925327898e+02, 3.00459260956983e+02};
const double kErfR[5] = {2.10144126479064e+00, 2.62370141675169e+01, 2.13688200555087e+01,
                         4.65807828718470e+00, 2.82094791773523e-01};
const double kErfS[4] = {9.41537750555460e+01, 1.87114811799590e+02, 9.90191814623914e+01,
                         1.80124575948747e+01};

// x * N/D of the central interval |x| <= 0.5 (t = x^2).
double erf_central(double x) {
  double t = x * x;
  // The last coefficient carries an extra 1, so at t = 0 the ratio is 1.128379..., which is
  // 2/sqrt(pi), the slope of erf at 0.
  double top = (((kErfA[0] * t + kErfA[1]) * t + kErfA[2]) * t + kErfA[3]) * t + kErfA[4] + 1.0;
  double bot = ((kErfB[0] * t + kErfB[1]) * t + kErfB[2]) * t + 1.0;
  return x * (top / bot);
}

// N/D of the interval 0.5 < |x| <= 4, at ax = |x|.
double erf_middle(double ax) {
  // Approximates e^(x^2) erfc(ax), not erf itself; callers supply the factor exp(-x^2) and the
  // sign. Horner's rule runs both polynomials from the highest power down.
  double top = kErfP[0];
  double bot = kErfQ[0];
  for (int k = 1; k < 8; ++k) {
    top = top * ax + kErfP[k];
    bot = bot * ax + kErfQ[k];
  }
  return top / bot;
}

// (c - t N/D) / ax of the outer interval, t = 1/x^2.
double erf_outer(double x, double ax) {
  // Scaled by e^(x^2) like erf_middle. As x grows, t goes to 0 and the result tends to kErfC / ax,
  // where kErfC is 1/sqrt(pi).
  double t = 1.0 / (x * x);
  double top = (((kErfR[0] * t + kErfR[1]) * t + kErfR[2]) * t + kErfR[3]) * t + kErfR[4];
  double bot = (((kErfS[0] * t + kErfS[1]) * t + kErfS[2]) * t + kErfS[3]) * t + 1.0;
  return (kErfC - t * top / bot) / ax;
}

// Gamma(1 + x) = P(x)/Q(x) on [0, 1) (Xgamm).
const double kGamP[7] = {.539637273585445e-03, .261939260042690e-02, .204493667594920e-01,
                         .730981088720487e-01, .279648642639792e+00, .553413866010467e+00,
                         1.0e0};
const double kGamQ[7] = {-.832979206704073e-03, .470059485860584e-02, .225211131035340e-01,
                         -.170458969313360e+00, -.567902761974940e-01, .113062953091122e+01,
                         1.0e0};

// Stirling-series coefficients shared by gamln, algdiv and bcorr.
const double kC0 = .833333333333333e-01, kC1 = -.277777777760991e-02,
             kC2 = .793650666825390e-03, kC3 = -.595202931351870e-03,
             kC4 = .837308034031215e-03, kC5 = -.165322962780713e-02;

// Coefficients shared by rlog and rlog1.
const double kRlA = .566749439387324e-01, kRlB = .456512608815524e-01;
const double kRlP0 = .333333333333333e+00, kRlP1 = -.224696413112536e+00,
             kRlP2 = .620886815375787e-02;
const double kRlQ1 = -.127408923933623e+01, kRlQ2 = .354508718369557e+00;

// 2t (1/(1 - r) - r w) + w1 with r = u/(u + 2), t = r^2 (rlog, rlog1).
double rlog_core(double u, double w1) {
  // Gives u - ln(1 + u) + w1. In terms of r, ln(1 + u) is 2r + 2r^3/3 + ..., so the first-order
  // terms cancel algebraically and a small u does not lose its digits. The ratio w starts at 1/3,
  // the coefficient of the cubic term.
  double r = u / (u + 2.0);
  double t = r * r;
  double w = ((kRlP2 * t + kRlP1) * t + kRlP0) / ((kRlQ2 * t + kRlQ1) * t + 1.0);
  return 2.0 * t * (1.0 / (1.0 - r) - r * w) + w1;
}

// Sums s3..s11 and the correction series shared by algdiv and bcorr:
// (c/b) (c0 + c1 s3 t + ... + c5 s11 t^5) with t = 1/b^2.
double stirling_difference(double c, double x, double b) {
  // Each sum extends the previous one by two powers: s3 = 1 + x + x^2, s5 = 1 + x + ... + x^4.
  // Callers pass x = b/(a + b) and c = 1 - x, so c s_n is 1 - x^n. The result is the Stirling
  // correction at b minus the one at a + b, without subtracting two close numbers.
  double x2 = x * x;
  double s3 = 1.0 + (x + x2);
  double s5 = 1.0 + (x + x2 * s3);
  double s7 = 1.0 + (x + x2 * s5);
  double s9 = 1.0 + (x + x2 * s7);
  double s11 = 1.0 + (x + x2 * s9);
  double t = 1.0 / b;
  t *= t;
  double w = ((((kC5 * s11 * t + kC4 * s9) * t + kC3 * s7) * t + kC2 * s5) * t + kC1 * s3) * t + kC0;
  return w * (c / b);
}

}  // namespace

double erf1(const double* x) {
  double ax = std::fabs(*x);
  if (ax <= 0.5) return erf_central(*x);
  if (ax <= 4.0) {
    // erfc(|x|) is formed first and taken from 1; the sign is put back because erf is odd.
    double r = 0.5 + (0.5 - std::exp(-(*x * *x)) * erf_middle(ax));
    return *x < 0 ? -r : r;
  }
  if (ax < 5.8) {
    double r = 0.5 + (0.5 - std::exp(-(*x * *x)) * erf_outer(*x, ax));
    return *x < 0 ? -r : r;
  }
  // erfc(5.8) is about 2.3e-16, so beyond it erf differs from 1 or -1 by no more than that.
  return *x > 0 ? 1.0 : -1.0;
}

// With *ind = 0 returns erfc(x), otherwise e^(x^2) erfc(x). The scaled form still has a useful
// value, near kErfC / x, at a large positive x where erfc itself underflows.
double erfc1(const int* ind, const double* x) {
  double xv = *x;
  double ax = std::fabs(xv);
  if (ax <= 0.5) {
    double r = 0.5 + (0.5 - erf_central(xv));
    if (*ind != 0) r *= std::exp(xv * xv);
    return r;
  }
  double v;
  if (ax <= 4.0) {
    v = erf_middle(ax);
  } else {
    // From -5.6 down, erfc(x) differs from 2 by less than 3e-15, so the approximation is skipped.
    if (xv <= -5.6) return *ind == 0 ? 2.0 : 2.0 * std::exp(xv * xv);
    if (*ind == 0 && (xv > 100.0 || xv * xv > -kExpArgMin)) return 0.0;
    v = erf_outer(xv, ax);
  }
  // Here v is the scaled value at |x|. A negative x is reflected by erfc(x) = 2 - erfc(|x|), with
  // the 2 multiplied by e^(x^2) in the scaled form.
  if (*ind != 0) {
    if (xv < 0) v = 2.0 * std::exp(xv * xv) - v;
    return v;
  }
  double w = xv * xv;
  double t = w;
  double e = w - t;  // low part of x^2: zero in double precision
  double r = ((0.5 + (0.5 - e)) * std::exp(-t)) * v;
  if (xv < 0) r = 2.0 - r;
  return r;
}

// Gamma(a), by argument shifts below 15 in size and by Stirling's series above. A return of 0
// marks a pole, a result that would overflow, or an argument of size 1000 or more.
double Xgamm(const double* a) {
  const double d = .41893853320467274178e0;
  const double pi = 3.1415926535898e0;
  const double r1 = .820756370353826e-03, r2 = -.595156336428591e-03,
               r3 = .793650663183693e-03, r4 = -.277777777770481e-02,
               r5 = .833333333333333e-01;
  double av = *a;
  if (std::fabs(av) < 15.0) {
    // Shift a by unit steps to x in [0, 1); t collects the shifted arguments.
    double t = 1.0;
    double x = av;
    int m = static_cast<int>(av) - 1;
    // For a = 4.5, m is 3: the loop gives t = 3.5 * 2.5 * 1.5 = 13.125 and x ends at 0.5, so
    // Gamma(4.5) = 13.125 Gamma(1.5). For a below 1 the shift goes upward, and the collected
    // product divides instead.
    if (m >= 0) {
      for (int j = 0; j < m; ++j) {
        x -= 1.0;
        t *= x;
      }
      x -= 1.0;
    } else {
      t = av;
      if (av <= 0.0) {
        m = -m - 1;
        for (int j = 0; j < m; ++j) {
          x += 1.0;
          t *= x;
        }
        x += 0.5 + 0.5;
        t *= x;
        // At a = 0, -1, -2, ... one of the shifted arguments is exactly 0, which identifies the
        // pole.
        if (t == 0.0) return 0.0;
      }
      if (std::fabs(t) < 1.e-30) {
        // Gamma(a) is 1/t to double precision here; the product test catches a reciprocal too
        // large to represent before the division.
        if (std::fabs(t) * kLargestDouble <= 1.0001e0) return 0.0;
        return 1.0 / t;
      }
    }
    double top = kGamP[0], bot = kGamQ[0];
    for (int k = 1; k < 7; ++k) {
      top = top * x + kGamP[k];
      bot = bot * x + kGamQ[k];
    }
    double g = top / bot;
    return av >= 1.0 ? g * t : g / t;
  }
  if (std::fabs(av) >= 1.e3) return 0.0;
  double x = std::fabs(av);
  double s = 0.0;
  // Prepares the reflection of a negative a: s becomes -sin(pi x)/pi for x = |a|. Only the
  // fraction f goes into the sine, with the parity of n supplying the sign, so an integer a gives
  // exactly 0. At a = -15.5, n = 15 and f = 0.5, hence s = 1/pi and a positive result.
  if (av <= 0.0) {
    int n = static_cast<int>(x);
    double f = x - n;
    if (f > 0.9e0) f = 0.5 + (0.5 - f);
    s = std::sin(pi * f) / pi;
    if (n % 2 == 0) s = -s;
    if (s == 0.0) return 0.0;
  }
  double t = 1.0 / (x * x);
  double g = ((((r1 * t + r2) * t + r3) * t + r4) * t + r5) / x;
  double lnx = std::log(x);
  g = d + g + (x - 0.5) * (lnx - 1.0);
  // The exponent is tested before exp is taken, so that an overflow comes back as 0 and not as
  // infinity.
  if (g > 0.99999e0 * kExpArgMax) return 0.0;
  double result = std::exp(g);
  if (av < 0.0) result = 1.0 / (result * s) / x;
  return result;
}

double gam1(const double* a) {
  const double s1 = .273076135303957e+00, s2 = .559398236957378e-01;
  static const double p[7] = {.577215664901533e+00, -.409078193005776e+00, -.230975380857675e+00,
                              .597275330452234e-01, .766968181649490e-02,  -.514889771323592e-02,
                              .589597428611429e-03};
  static const double q[5] = {.100000000000000e+01, .427569613095214e+00, .158451672430138e+00,
                              .261132021441447e-01, .423244297896961e-02};
  static const double r[9] = {-.422784335098468e+00, -.771330383816272e+00, -.244757765222226e+00,
                              .118378989872749e+00,  .930357293360349e-03,  -.118290993445146e-01,
                              .223047661158249e-02,  .266505979058923e-03,  -.132674909766242e-03};
  // Computes 1/Gamma(a + 1) - 1. Above 0.5 the variable becomes t = a - 1. The result is 0 at both
  // a = 0 and a = 1, and keeping a or t as a factor preserves relative accuracy near those zeros.
  double av = *a;
  double t = av;
  double d = av - 0.5;
  if (d > 0.0) t = d - 0.5;
  if (t == 0.0) return 0.0;
  if (t > 0.0) {
    double top = (((((p[6] * t + p[5]) * t + p[4]) * t + p[3]) * t + p[2]) * t + p[1]) * t + p[0];
    double bot = (((q[4] * t + q[3]) * t + q[2]) * t + q[1]) * t + 1.0;
    double w = top / bot;
    // With a = 1 + t, 1/Gamma(a + 1) is (1 + t w)/a; subtracting 1 leaves t (w - 1)/a.
    if (d > 0.0) return t / av * (w - 0.5 - 0.5);
    return av * w;
  }
  double top =
      (((((((r[8] * t + r[7]) * t + r[6]) * t + r[5]) * t + r[4]) * t + r[3]) * t + r[2]) * t + r[1]) * t +
      r[0];
  double bot = (s2 * t + s1) * t + 1.0;
  double w = top / bot;
  if (d > 0.0) return t * w / av;
  return av * (w + 0.5 + 0.5);
}

double gamln1(const double* a) {
  const double p0 = .577215664901533e+00, p1 = .844203922187225e+00, p2 = -.168860593646662e+00,
               p3 = -.780427615533591e+00, p4 = -.402055799310489e+00,
               p5 = -.673562214325671e-01, p6 = -.271935708322958e-02;
  const double q1 = .288743195473681e+01, q2 = .312755088914843e+01, q3 = .156875193295039e+01,
               q4 = .361951990101499e+00, q5 = .325038868253937e-01, q6 = .667465618796164e-03;
  const double r0 = .422784335098467e+00, r1 = .848044614534529e+00, r2 = .565221050691933e+00,
               r3 = .156513060486551e+00, r4 = .170502484022650e-01, r5 = .497958207639485e-03;
  const double s1 = .124313399877507e+01, s2 = .548042109832463e+00, s3 = .101552187439830e+00,
               s4 = .713309612391000e-02, s5 = .116165475989616e-03;
  // Computes ln Gamma(1 + a). The factor a below 0.6, and a - 1 from there on, carries the zeros
  // at a = 0 and a = 1.
  double av = *a;
  if (av < 0.6e0) {
    double w = ((((((p6 * av + p5) * av + p4) * av + p3) * av + p2) * av + p1) * av + p0) /
               ((((((q6 * av + q5) * av + q4) * av + q3) * av + q2) * av + q1) * av + 1.0);
    return -(av * w);
  }
  double x = av - 0.5 - 0.5;
  double w = (((((r5 * x + r4) * x + r3) * x + r2) * x + r1) * x + r0) /
             (((((s5 * x + s4) * x + s3) * x + s2) * x + s1) * x + 1.0);
  return x * w;
}

// ln Gamma(a) for positive a. Up to 2.25 it rests on gamln1 directly, below 10 on unit shifts, and
// from 10 on the Stirling series.
double gamln(const double* a) {
  const double d = .418938533204673e0;
  double av = *a;
  if (av <= 0.8e0) return gamln1(a) - std::log(av);
  if (av <= 2.25e0) {
    double t = av - 0.5 - 0.5;
    return gamln1(&t);
  }
  if (av < 10.0e0) {
    // For a = 5, n is 3: t passes through 4, 3 and 2, w becomes 24, and the result is ln Gamma(2)
    // + ln 24. Multiplying first needs one logarithm instead of n.
    int n = static_cast<int>(av - 1.25e0);
    double t = av;
    double w = 1.0;
    for (int i = 0; i < n; ++i) {
      t -= 1.0;
      w *= t;
    }
    double tm1 = t - 1.0;
    return gamln1(&tm1) + std::log(w);
  }
  double t = 1.0 / av;
  t *= t;
  double w = (((((kC5 * t + kC4) * t + kC3) * t + kC2) * t + kC1) * t + kC0) / av;
  // The constant d is (ln(2 pi) - 1)/2; the missing halves are absorbed by writing the main term
  // as (a - 0.5)(ln a - 1).
  return d + w + (av - 0.5) * (std::log(av) - 1.0);
}

double gsumln(const double* a, const double* b) {
  // Computes ln Gamma(a + b), for a and b from 1 to 2 as betaln passes them. The sum is Gamma(2 +
  // x), and the branches peel off no factor, 1 + x, or x (1 + x) to keep the gamln1 argument
  // small.
  double x = *a + *b - 2.e0;
  if (x <= 0.25e0) {
    double t = 1.0 + x;
    return gamln1(&t);
  }
  if (x <= 1.25e0) return gamln1(&x) + alnrel(&x);
  double t = x - 1.0;
  return gamln1(&t) + std::log(x * (1.0 + x));
}

double betaln(const double* a0, const double* b0) {
  const double e = .918938533204673e0;
  // ln Beta(a, b) is symmetric, so ordering the pair with a <= b lets the branches below test the
  // smaller argument first.
  double a = fifdmin1(*a0, *b0);
  double b = fifdmax1(*a0, *b0);
  if (a >= 8.0e0) {
    double w = bcorr(&a, &b);
    // Both arguments are at least 8, so all three gammas use Stirling's series. Their large parts
    // combine into u and v, both built from the ratio h, and bcorr supplies the remaining
    // corrections.
    double h = a / b;
    double c = h / (1.0 + h);
    double u = -((a - 0.5) * std::log(c));
    double v = b * alnrel(&h);
    if (u > v) return -(0.5 * std::log(b)) + e + w - v - u;
    return -(0.5 * std::log(b)) + e + w - u - v;
  }
  if (a < 1.0e0) {
    if (b < 8.0e0) {
      double apb = a + b;
      return gamln(&a) + (gamln(&b) - gamln(&apb));
    }
    return gamln(&a) + algdiv(&a, &b);
  }
  double w = 0.0;
  if (a <= 2.0e0) {
    if (b <= 2.0e0) return gamln(&a) + gamln(&b) - gsumln(&a, &b);
    if (b >= 8.0e0) return gamln(&a) + algdiv(&a, &b);
  } else {
    // 2 < a < 8: reduce a by unit steps to (1, 2].
    int n = static_cast<int>(a - 1.0);
    if (b > 1000.0e0) {
      // Same reduction as below, but the factor 1/b of each step is taken out and returned as n ln
      // b, which keeps the product from shrinking with a huge b.
      w = 1.0;
      for (int i = 0; i < n; ++i) {
        a -= 1.0;
        w *= a / (1.0 + a / b);
      }
      return std::log(w) - n * std::log(b) + (gamln(&a) + algdiv(&a, &b));
    }
    w = 1.0;
    // Each step uses B(a, b) = (a - 1)/(a - 1 + b) B(a - 1, b). For a = 4, b = 5 the factors 3/8,
    // 2/7 and 1/6 give w = 1/56 with a = 1 left; the loop on b then gives z = 1/5, and B(4, 5) =
    // 1/280.
    for (int i = 0; i < n; ++i) {
      a -= 1.0;
      double h = a / b;
      w *= h / (1.0 + h);
    }
    w = std::log(w);
    if (b >= 8.0e0) return w + gamln(&a) + algdiv(&a, &b);
  }
  // b < 8: reduce b by unit steps to (1, 2].
  int n = static_cast<int>(b - 1.0);
  double z = 1.0;
  for (int i = 0; i < n; ++i) {
    b -= 1.0;
    z *= b / (a + b);
  }
  return w + std::log(z) + (gamln(&a) + (gamln(&b) - gsumln(&a, &b)));
}

// Computes ln(Gamma(b)/Gamma(a + b)). betaln calls it with b of at least 8, where the Stirling
// corrections apply, while a may be small.
double algdiv(const double* a, const double* b) {
  double h, c, x, d;
  // Dividing the smaller by the larger keeps h at 1 or below; both branches give c = a/(a + b) and
  // x = b/(a + b).
  if (*a > *b) {
    h = *b / *a;
    c = 1.0 / (1.0 + h);
    x = h / (1.0 + h);
    d = *a + (*b - 0.5);
  } else {
    h = *a / *b;
    c = h / (1.0 + h);
    x = 1.0 / (1.0 + h);
    d = *b + (*a - 0.5);
  }
  double w = stirling_difference(c, x, *b);
  double ab = *a / *b;
  double u = d * alnrel(&ab);
  double v = *a * (std::log(*b) - 1.0);
  if (u > v) return w - v - u;
  return w - u - v;
}

// Stirling correction of a plus that of b minus that of a + b. The last two are taken together by
// stirling_difference, and the smaller argument's own series is added at the end.
double bcorr(const double* a0, const double* b0) {
  double a = fifdmin1(*a0, *b0);
  double b = fifdmax1(*a0, *b0);
  double h = a / b;
  double c = h / (1.0 + h);
  double x = 1.0 / (1.0 + h);
  double w = stirling_difference(c, x, b);
  double t = 1.0 / a;
  t *= t;
  return (((((kC5 * t + kC4) * t + kC3) * t + kC2) * t + kC1) * t + kC0) / a + w;
}

double alnrel(const double* a) {
  const double p1 = -.129418923021993e+01, p2 = .405303492862024e+00, p3 = -.178874546012214e-01;
  const double q1 = -.162752256355323e+01, q2 = .747811014037616e+00, q3 = -.845104217945565e-01;
  double av = *a;
  // ln(1 + a) near 0 is 2t + 2t^3/3 + ... in t = a/(a + 2). Forming 1 + a would drop a small a: at
  // 1e-20 the sum is 1 and its logarithm 0, whereas this branch returns 1e-20.
  if (std::fabs(av) <= 0.375e0) {
    double t = av / (av + 2.0);
    double t2 = t * t;
    double w = (((p3 * t2 + p2) * t2 + p1) * t2 + 1.0) / (((q3 * t2 + q2) * t2 + q1) * t2 + 1.0);
    return 2.0 * t * w;
  }
  double x = 1.0 + av;
  return std::log(x);
}

double rlog(const double* x) {
  double xv = *x;
  if (xv < 0.61e0 || xv > 1.57e0) {
    double r = xv - 0.5 - 0.5;
    return r - std::log(xv);
  }
  double u, w1;
  // Computes x - 1 - ln(x), moving the expansion point nearer to x. Here x = 0.7 (1 + u), so the
  // rest is w1 = -0.3 - ln 0.7 - 0.3 u, with kRlA = -0.3 - ln 0.7. Above 1.18, x = (4/3)(1 + u)
  // and kRlB = 1/3 - ln(4/3).
  if (xv < 0.82e0) {
    u = (xv - 0.7e0) / 0.7e0;
    w1 = kRlA - u * 0.3e0;
  } else if (xv > 1.18e0) {
    u = 0.75e0 * xv - 1.0;
    w1 = kRlB + u / 3.0;
  } else {
    u = xv - 0.5 - 0.5;
    w1 = 0.0;
  }
  return rlog_core(u, w1);
}

// x - ln(1 + x), the same function as rlog at 1 + x. The breakpoints are those of rlog less 1;
// taking the offset itself spares a small x from being rounded into 1 + x.
double rlog1(const double* x) {
  double xv = *x;
  if (xv < -0.39e0 || xv > 0.57e0) {
    double w = xv + 0.5 + 0.5;
    return xv - std::log(w);
  }
  double h, w1;
  if (xv < -0.18e0) {
    h = (xv + 0.3e0) / 0.7e0;
    w1 = kRlA - h * 0.3e0;
  } else if (xv > 0.18e0) {
    h = 0.75e0 * xv - 0.25e0;
    w1 = kRlB + h / 3.0;
  } else {
    h = xv;
    w1 = 0.0;
  }
  return rlog_core(h, w1);
}

double rexp(const double* x) {
  const double p1 = .914041914819518e-09, p2 = .238082361044469e-01;
  const double q1 = -.499999999085958e+00, q2 = .107141568980644e+00,
               q3 = -.119041179760821e-01, q4 = .595130811860248e-03;
  double xv = *x;
  // e^x - 1 near 0 comes from a ratio with x as a factor, since subtracting 1 from e^x would
  // cancel the leading digits.
  if (std::fabs(xv) <= 0.15e0) {
    return xv * (((p2 * xv + p1) * xv + 1.0) / ((((q4 * xv + q3) * xv + q2) * xv + q1) * xv + 1.0));
  }
  double w = std::exp(xv);
  if (xv <= 0.0) return w - 0.5 - 0.5;
  return w * (0.5 + (0.5 - 1.0 / w));
}

double esum(int mu, const double* x) {
  double xv = *x;
  double w = mu + xv;
  // Computes e^(mu + x). When mu and x have opposite signs and the sum stays on the side of x, one
  // exp suffices: mu = 800, x = -801 gives e^-1, though e^800 alone overflows. Other combinations
  // multiply two exponentials.
  if (xv <= 0.0) {
    if (mu >= 0 && w <= 0.0) return std::exp(w);
  } else {
    if (mu <= 0 && w >= 0.0) return std::exp(w);
  }
  return std::exp(static_cast<double>(mu)) * std::exp(xv);
}

// Digamma function. A return of 0 marks a pole (0 and the negative integers) or an argument too
// far below 0; aug carries the reflection term into the branches for x of 0.5 and more.
double psi(const double* x) {
  const double dx0 = 1.461632144968362341262659542325721325e0;
  const double piov4 = .785398163397448e0;
  static const double p1[7] = {.895385022981970e-02, .477762828042627e+01, .142441585084029e+03,
                               .118645200713425e+04, .363351846806499e+04, .413810161269013e+04,
                               .130560269827897e+04};
  static const double q1[6] = {.448452573429826e+02, .520752771467162e+03, .221000799247830e+04,
                               .364127349079381e+04, .190831076596300e+04, .691091682714533e-05};
  static const double p2[4] = {-.212940445131011e+01, -.701677227766759e+01, -.448616543918019e+01,
                               -.648157123766197e+00};
  static const double q2[4] = {.322703493791143e+02, .892920700481861e+02, .546117738103215e+02,
                               .777788548522962e+01};
  const double xsmall = 1.e-9;
  const double xmax1 = 2147483647.0;  // min(ipmpar(3), 1/spmpar(1))

  double xv = *x;
  double aug = 0.0;
  if (xv < 0.5) {
    // Reflection: psi(x) = psi(1 - x) - pi cot(pi x).
    if (std::fabs(xv) <= xsmall) {
      if (xv == 0.0) return 0.0;
      // This close to 0, pi cot(pi x) is 1/x to working precision.
      aug = -(1.0 / xv);
    } else {
      double w = -xv;
      double sgn = piov4;
      if (w <= 0.0) {
        w = -w;
        sgn = -sgn;
      }
      // Must precede the cast: a larger w would not fit in an int.
      if (w >= xmax1) return 0.0;
      int nq = static_cast<int>(w);
      w -= static_cast<double>(nq);
      // Splits the period of the cotangent into quarters and folds the remainder so that z lies in
      // 0 to pi/4. For x = -0.3, w = 0.3, nq = 1 and the folded w is 0.8, so z = 0.2 pi and aug =
      // pi tan(0.2 pi) = pi cot(0.3 pi).
      nq = static_cast<int>(w * 4.0);
      w = 4.0 * (w - static_cast<double>(nq) * .25e0);
      if (nq % 2 != 0) w = 0.5 + (0.5 - w);
      double z = piov4 * w;
      if ((nq / 2) % 2 != 0) sgn = -sgn;
      if (((nq + 1) / 2) % 2 == 0) {
        // A zero z in the cotangent branch means that x is a negative integer, a pole.
        if (z == 0.0) return 0.0;
        aug = sgn * (std::cos(z) / std::sin(z) * 4.0);
      } else {
        aug = sgn * (std::sin(z) / std::cos(z) * 4.0);
      }
    }
    xv = 0.5 + (0.5 - xv);
  }
  if (xv <= 3.0) {
    double den = xv;
    double upper = p1[0] * xv;
    for (int i = 1; i <= 5; ++i) {
      den = (den + q1[i - 1]) * xv;
      upper = (upper + p1[i]) * xv;
    }
    den = (upper + p1[6]) / (den + q1[5]);
    // dx0 is the positive zero of psi. Multiplying by the distance from it keeps the result
    // accurate where psi itself passes through 0.
    double xmx0 = xv - dx0;
    return den * xmx0 + aug;
  }
  // Uses ln x - 1/(2x) plus a ratio in 1/x^2; aug may already hold the reflection term, so it is
  // added, not replaced.
  if (xv < xmax1) {
    double w = 1.0 / (xv * xv);
    double den = w;
    double upper = p2[0] * w;
    for (int i = 1; i <= 3; ++i) {
      den = (den + q2[i - 1]) * w;
      upper = (upper + p2[i]) * w;
    }
    aug = upper / (den + q2[3]) - 0.5 / xv + aug;
  }
  return aug + std::log(xv);
}

// Evaluates a[0] + a[1] x + ... + a[n-1] x^(n-1) by Horner's rule. n must be at least 1, because
// a[n-1] is read first. Coefficients 1, 2, 3 at x = 2 give 3, then 8, then 17.
double devlpl(const double a[], const int* n, const double* x) {
  double term = a[*n - 1];
  for (int i = *n - 2; i >= 0; --i) term = a[i] + term * *x;
  return term;
}
