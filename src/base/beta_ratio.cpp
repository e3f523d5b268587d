// Incomplete beta ratio by the method of DiDonato and Morris (ACM TOMS 708):
// power series for small shapes or small x, the reduction I_x(a, b) =
// I_x(a + n, b) + bup(...), a continued fraction and asymptotic expansions
// for large shapes. Literals are those of the published method.
#include "base/beta_ratio.h"

#include <cmath>

#include "base/gamma_ratio.h"
#include "base/special_functions.h"

namespace {

// The leading constant of beta_factor's large-shape form, where Stirling's formula replaces the
// gamma functions in 1/B(a, b).
const double kRt2Pin = .398942280401433e0;  // 1/sqrt(2 pi)

// e^arg, or exp(mu + arg) through esum for the scaled form.
double scaled_exp(bool scaled, int mu, double arg) { return scaled ? esum(mu, &arg) : std::exp(arg); }

// 1/Gamma(apb + 1) through gam1, for 0 < apb <= 2.
double inv_gamma_plus_one(double apb) {
  // gam1(t) is 1/Gamma(t + 1) - 1. Above 1 the argument is lowered by one through Gamma(apb + 1) =
  // apb Gamma(apb): for apb = 1.5, t is 0.5 and 1/Gamma(2.5) = (1/Gamma(1.5)) / 1.5.
  if (apb <= 1.0) return 1.0 + gam1(&apb);
  double t = apb - 1.0;
  return (1.0 + gam1(&t)) / apb;
}

// For a0 < 1 < b0 < 8: reduces b0 by unit steps to (0, 1] and returns
// u = ln Gamma(1 + a0) + ln(product of the reduction factors); *b0 and *t
// (1/Gamma(a0 + b0 + 1)) are set for the remaining factor.
double reduce_b(double a0, double* b0, double* t) {
  double u = gamln1(&a0);
  // For b0 = 3.5, n is 2: the loop leaves b0 at 1.5 with c = 2.5/(a0 + 2.5) * 1.5/(a0 + 1.5), and
  // the last decrement gives 0.5. For b0 between 1 and 2 only that last decrement happens. Callers
  // must multiply by 1 + gam1(b0) and divide by t to complete 1/B(a, b).
  int n = static_cast<int>(*b0 - 1.0);
  if (n >= 1) {
    double c = 1.0;
    for (int i = 0; i < n; ++i) {
      *b0 -= 1.0;
      c *= *b0 / (a0 + *b0);
    }
    u = std::log(c) + u;
  }
  *b0 -= 1.0;
  *t = inv_gamma_plus_one(a0 + *b0);
  return u;
}

// x^a y^b / B(a, b), times exp(mu) when `scaled`.
double beta_factor(bool scaled, int mu, double a, double b, double x, double y) {
  double a0 = fifdmin1(a, b);
  if (a0 >= 8.0e0) {
    double h, x0, y0, lambda;
    // x0 = a/(a + b) and y0 = b/(a + b) are the mean and its complement. Both branches give the
    // same lambda, (a + b)(x0 - x), but each subtracts at the scale of the smaller shape, which
    // loses fewer digits.
    if (a <= b) {
      h = a / b;
      x0 = h / (1.0 + h);
      y0 = 1.0 / (1.0 + h);
      lambda = a - (a + b) * x;
    } else {
      h = b / a;
      x0 = 1.0 / (1.0 + h);
      y0 = h / (1.0 + h);
      lambda = (a + b) * y - b;
    }
    double e = -(lambda / a);
    // With e = -lambda/a, x/x0 equals 1 + e, so both forms are e - ln(1 + e). rlog1 avoids the
    // cancellation at small e. The linear parts of a u and b v cancel, leaving a ln(x/x0) + b
    // ln(y/y0) as the exponent.
    double u = std::fabs(e) > 0.6e0 ? e - std::log(x / x0) : rlog1(&e);
    e = lambda / b;
    double v = std::fabs(e) > 0.6e0 ? e - std::log(y / y0) : rlog1(&e);
    double z = scaled_exp(scaled, mu, -(a * u + b * v));
    // b x0 is ab/(a + b) in either branch above, and bcorr supplies the remainder of Stirling's
    // formula for the three gamma functions.
    return kRt2Pin * std::sqrt(b * x0) * z * std::exp(-bcorr(&a, &b));
  }
  double lnx, lny;
  // The logarithm of a value near 1 is taken from its small complement: for x = 0.01, ln y is ln(1
  // - 0.01) through alnrel, which keeps digits that rounding y would lose.
  if (x <= 0.375e0) {
    lnx = std::log(x);
    double mx = -x;
    lny = alnrel(&mx);
  } else if (y <= 0.375e0) {
    double my = -y;
    lnx = alnrel(&my);
    lny = std::log(y);
  } else {
    lnx = std::log(x);
    lny = std::log(y);
  }
  double z = a * lnx + b * lny;
  if (a0 >= 1.0) return scaled_exp(scaled, mu, z - betaln(&a, &b));
  double b0 = fifdmax1(a, b);
  if (b0 >= 8.0e0) {
    // algdiv gives ln(Gamma(b0)/Gamma(a0 + b0)) and needs b0 >= 8. gamln1 gives ln Gamma(1 + a0),
    // so the factor a0 below turns it back into 1/Gamma(a0).
    double u = gamln1(&a0) + algdiv(&a0, &b0);
    return a0 * scaled_exp(scaled, mu, z - u);
  }
  if (b0 > 1.0) {
    double t;
    double u = reduce_b(a0, &b0, &t);
    return a0 * scaled_exp(scaled, mu, z - u) * (1.0 + gam1(&b0)) / t;
  }
  double result = scaled_exp(scaled, mu, z);
  if (result == 0.0) return 0.0;
  // Both shapes are at most 1 here, so 1/B(a, b) is written as ab/(a + b) times gammas of
  // arguments above 1. For a = b = 1, c is 2 and the factor 1 * 2 / (1 + 1) is 1, as B(1, 1) = 1
  // requires.
  double c = (1.0 + gam1(&a)) * (1.0 + gam1(&b)) / inv_gamma_plus_one(a + b);
  return result * (a0 * c) / (1.0 + a0 / b0);
}

}  // namespace

double brcomp(const double* a, const double* b, const double* x, const double* y) {
  if (*x == 0.0 || *y == 0.0) return 0.0;
  return beta_factor(false, 0, *a, *b, *x, *y);
}

double brcmp1(int mu, const double* a, const double* b, const double* x, const double* y) {
  // Unlike brcomp this has no test for zero, so x and y must be positive because their logarithms
  // are taken. bratio settles x = 0 and y = 0 before it reaches bup, the caller of this function.
  return beta_factor(true, mu, *a, *b, *x, *y);
}

double bpser(const double* a_in, const double* b_in, const double* x_in, const double* eps) {
  double a = *a_in, b = *b_in, x = *x_in;
  if (x == 0.0) return 0.0;
  double result;
  double a0 = fifdmin1(a, b);
  // The branches compute the leading factor x^a / (a B(a, b)), split by shape size as in
  // beta_factor. The ratio a0/a in the mixed cases is 1 when a is the smaller shape and b/a
  // otherwise.
  if (a0 >= 1.0) {
    double z = a * std::log(x) - betaln(&a, &b);
    result = std::exp(z) / a;
  } else {
    double b0 = fifdmax1(a, b);
    if (b0 >= 8.0e0) {
      double u = gamln1(&a0) + algdiv(&a0, &b0);
      double z = a * std::log(x) - u;
      result = a0 / a * std::exp(z);
    } else if (b0 > 1.0) {
      double t;
      double u = reduce_b(a0, &b0, &t);
      double z = a * std::log(x) - u;
      result = std::exp(z) * (a0 / a) * (1.0 + gam1(&b0)) / t;
    } else {
      result = std::pow(x, a);
      if (result == 0.0) return 0.0;
      double apb = a + b;
      double c = (1.0 + gam1(&a)) * (1.0 + gam1(&b)) / inv_gamma_plus_one(apb);
      result *= c * (b / apb);
    }
  }
  // For such a small a the series changes the result by less than the tolerance, and a zero factor
  // would stay zero.
  if (result == 0.0 || a <= 0.1e0 * *eps) return result;
  // 1 + a sum_{n>=1} (1 - b)_n x^n / (n! (a + n))
  double tol = *eps / a;
  double n = 0.0, sum = 0.0, c = 1.0, w;
  do {
    n += 1.0;
    // The factor is (1 - b/n) x. For a whole b it reaches zero at n = b and the series ends: b = 3
    // gives c = -2x, then x^2, then 0. The sum is later multiplied by a, which is why tol is eps /
    // a.
    c *= (0.5 + (0.5 - b / n)) * x;
    w = c / (a + n);
    sum += w;
  } while (std::fabs(w) > tol);
  return result * (1.0 + a * sum);
}

double bup(const double* a_in, const double* b_in, const double* x_in, const double* y_in, int n,
           const double* eps) {
  double a = *a_in, b = *b_in, x = *x_in, y = *y_in;
  double apb = a + b;
  double ap1 = a + 1.0;
  int mu = 0;
  double d = 1.0;
  if (n != 1 && a >= 1.0 && apb >= 1.1e0 * ap1) {
    // Scale the terms by e^-mu so that the leading factor cannot underflow.
    mu = static_cast<int>(std::fabs(kExpArgMin));
    // mu is held within both exponent limits because brcmp1 multiplies by e^mu while d starts at
    // e^-mu. The two cancel in the returned product.
    int k = static_cast<int>(kExpArgMax);
    if (k < mu) mu = k;
    d = std::exp(-static_cast<double>(mu));
  }
  // This is the first of the n terms, x^a y^b / (a B(a, b)). The others follow from it by ratios,
  // so w collects multiples of it.
  double result = brcmp1(mu, &a, &b, &x, &y) / a;
  if (n == 1 || result == 0.0) return result;
  int nm1 = n - 1;
  double w = d;
  // Index of the largest term: the first k terms are always added.
  int k = 0;
  if (b > 1.0) {
    if (y > 1.e-4) {
      // The terms grow while i + 1 < r, so a stop test applied earlier could end the sum before
      // its largest term. For a = 2, b = 11 and x = y = 0.5, r is 8 and eight terms are added
      // untested.
      double r = (b - 1.0) * x / y - a;
      if (r >= 1.0) k = r < static_cast<double>(nm1) ? static_cast<int>(r) : nm1;
    } else {
      // With y this small the division above could give a huge r, so the remaining terms are added
      // without a stop test.
      k = nm1;
    }
  }
  for (int i = 0; i < k; ++i) {
    d *= (apb + i) / (ap1 + i) * x;
    w += d;
  }
  for (int i = k; i < nm1; ++i) {
    d *= (apb + i) / (ap1 + i) * x;
    w += d;
    // The terms fall from here on, so the sum may end once a term is negligible beside it.
    if (d <= *eps * w) break;
  }
  return result * w;
}

double bfrac(const double* a_in, const double* b_in, const double* x_in, const double* y_in,
             const double* lambda, const double* eps) {
  double a = *a_in, b = *b_in, x = *x_in, y = *y_in;
  double result = brcomp(&a, &b, &x, &y);
  if (result == 0.0) return 0.0;
  // lambda must not be negative, which bratio ensures by swapping; c then is at least 1 and the
  // first convergent c1 / c is finite.
  double c = 1.0 + *lambda;
  double c0 = b / a;
  double c1 = 1.0 + 1.0 / a;
  double yp1 = y + 1.0;
  double n = 0.0, p = 1.0, s = a + 1.0;
  double an = 0.0, bn = 1.0, anp1 = 1.0, bnp1 = c / c1;
  double r = c1 / c;
  for (;;) {
    n += 1.0;
    double t = n / a;
    double w = n * (b - n) * x;
    double e = a / s;
    double alpha = p * (p + c0) * e * e * (w * x);
    e = (1.0 + t) / (c1 + t + t);
    double beta = n + w / s + e * (c + n * yp1);
    p = 1.0 + t;
    s += 2.0;
    double t_a = alpha * an + beta * anp1;
    an = anp1;
    anp1 = t_a;
    double t_b = alpha * bn + beta * bnp1;
    bn = bnp1;
    bnp1 = t_b;
    double r0 = r;
    r = anp1 / bnp1;
    if (std::fabs(r - r0) <= *eps * r) break;
    // Dividing both convergents by bnp1 leaves their ratio unchanged and keeps the recurrence from
    // overflowing as n grows.
    an /= bnp1;
    bn /= bnp1;
    anp1 = r;
    bnp1 = 1.0;
  }
  return result * r;
}

void bgrat(const double* a_in, const double* b_in, const double* x_in, const double* y_in, double* w,
           const double* eps, int* ierr) {
  double a = *a_in, b = *b_in, x = *x_in, y = *y_in;
  // Callers pass b in (0, 1], as gam1 needs, and an a above 15 or already raised by 20, as algdiv
  // needs (at least 8). The arrays hold one coefficient for each of the 30 possible terms.
  double c[30], d[30];
  double bm1 = b - 0.5 - 0.5;
  double nu = a + 0.5 * bm1;
  double lnx;
  if (y <= 0.375e0) {
    double my = -y;
    lnx = alnrel(&my);
  } else {
    lnx = std::log(x);
  }
  double z = -(nu * lnx);
  if (b * z == 0.0) {
    *ierr = 1;
    return;
  }
  // r = e^-z z^b / Gamma(b); u scales the expansion to I_x(a, b).
  double r = b * (1.0 + gam1(&b)) * std::exp(b * std::log(z));
  r *= std::exp(a * lnx) * std::exp(0.5 * bm1 * lnx);
  // After the next line u is r Gamma(a + b) / (Gamma(a) nu^b), the common factor of every term of
  // the expansion.
  double u = algdiv(&b, &a) + b * std::log(nu);
  u = r * std::exp(-u);
  if (u == 0.0) {
    *ierr = 1;
    return;
  }
  double p, q;
  grat1(&b, &z, &r, &p, &q, eps);
  double v = 0.25e0 * (1.0 / nu) * (1.0 / nu);
  double t2 = 0.25e0 * lnx * lnx;
  // The amount already in *w, in units of u, lets the stop test below measure a term against the
  // final total instead of this expansion alone.
  double l = *w / u;
  double j = q / r;
  double sum = j;
  double t = 1.0, cn = 1.0, n2 = 0.0;
  for (int n = 1; n <= 30; ++n) {
    double bp2n = b + n2;
    j = (bp2n * (bp2n + 1.0) * j + (z + bp2n + 1.0) * t) * v;
    n2 += 2.0;
    t *= t2;
    cn /= n2 * (n2 + 1.0);
    c[n - 1] = cn;
    double s = 0.0;
    // d[n-1] is built from all earlier c and d, with coef running b - n, 2b - n, and so on, so the
    // coefficients must be filled in order.
    double coef = b - n;
    for (int i = 1; i <= n - 1; ++i) {
      s += coef * c[i - 1] * d[n - i - 1];
      coef += b;
    }
    d[n - 1] = bm1 * cn + s / n;
    double dj = d[n - 1] * j;
    sum += dj;
    // The expansion must stay positive. The error return comes before *w is changed, so the
    // caller's partial value survives.
    if (sum <= 0.0) {
      *ierr = 1;
      return;
    }
    if (std::fabs(dj) <= *eps * (sum + l)) break;
  }
  *ierr = 0;
  *w += u * sum;
}

double basym(const double* a_in, const double* b_in, const double* lambda, const double* eps) {
  const double e0 = 1.12837916709551e0;  // 2/sqrt(pi)
  const double e1 = .353553390593274e0;  // 2^(-3/2)
  const int num = 20;
  double a = *a_in, b = *b_in;
  // The loop handles orders n and n + 1 together, so n = 20 also fills entry 21.
  double a0[21], b0[21], c[21], d[21];
  double h, r0, r1, w0;
  if (a < b) {
    h = a / b;
    r0 = 1.0 / (1.0 + h);
    r1 = (b - a) / b;
    w0 = 1.0 / std::sqrt(a * (1.0 + h));
  } else {
    h = b / a;
    r0 = 1.0 / (1.0 + h);
    r1 = (b - a) / a;
    w0 = 1.0 / std::sqrt(b * (1.0 + h));
  }
  double la = -(*lambda / a), lb = *lambda / b;
  // f is the same exponent as in beta_factor, zero when x is at the mean (lambda = 0) and growing
  // away from it.
  double f = a * rlog1(&la) + b * rlog1(&lb);
  double t = std::exp(-f);
  if (t == 0.0) return 0.0;
  double z0 = std::sqrt(f);
  double z = 0.5 * (z0 / e1);
  double z2 = f + f;
  a0[0] = 2.0 / 3.0 * r1;
  c[0] = -(0.5 * a0[0]);
  d[0] = -c[0];
  int one = 1;
  // With a nonzero first argument erfc1 returns exp(f) erfc(z0). The factor exp(-f) is kept apart
  // in t and applied once at the end, so the terms do not underflow.
  double j0 = 0.5 / e0 * erfc1(&one, &z0);
  double j1 = e1;
  double sum = j0 + d[0] * w0 * j1;
  double s = 1.0, h2 = h * h, hn = 1.0, w = w0, znm1 = z, zn = z2;
  for (int n = 2; n <= num; n += 2) {
    hn = h2 * hn;
    a0[n - 1] = 2.0 * r0 * (1.0 + h * hn) / (n + 2.0);
    int np1 = n + 1;
    s += hn;
    a0[np1 - 1] = 2.0 * r1 * s / (n + 3.0);
    for (int i = n; i <= np1; ++i) {
      double r = -(0.5 * (i + 1.0));
      b0[0] = r * a0[0];
      for (int m = 2; m <= i; ++m) {
        double bsum = 0.0;
        for (int jj = 1; jj <= m - 1; ++jj) {
          int mmj = m - jj;
          bsum += (jj * r - mmj) * a0[jj - 1] * b0[mmj - 1];
        }
        b0[m - 1] = r * a0[m - 1] + bsum / m;
      }
      c[i - 1] = b0[i - 1] / (i + 1.0);
      double dsum = 0.0;
      for (int jj = 1; jj <= i - 1; ++jj) dsum += d[i - jj - 1] * c[jj - 1];
      d[i - 1] = -(dsum + c[i - 1]);
    }
    // j0 serves the even orders and j1 the odd ones; each follows from its own previous value, so
    // no step may be skipped.
    j0 = e1 * znm1 + (n - 1.0) * j0;
    j1 = e1 * zn + n * j1;
    znm1 *= z2;
    zn *= z2;
    w *= w0;
    double t0 = d[n - 1] * w * j0;
    w *= w0;
    double t1 = d[np1 - 1] * w * j1;
    sum += t0 + t1;
    // Both terms enter the test: when a = b, r1 is 0 and the odd-order terms vanish, so t1 alone
    // would end the sum at once.
    if (std::fabs(t0) + std::fabs(t1) <= *eps * sum) break;
  }
  double u = std::exp(-bcorr(&a, &b));
  return e0 * t * u * sum;
}

double apser(const double* a_in, const double* b_in, const double* x_in, const double* eps) {
  const double g = .577215664901533e0;
  double a = *a_in, b = *b_in, x = *x_in;
  double bx = b * x;
  double t = x - bx;
  double c;
  // For very large b, psi(b) is replaced by ln b, which joins ln x to give ln(bx); the two differ
  // by about 1/(2b).
  if (b * *eps <= 2.e-2) {
    c = std::log(x) + psi(&b) + g + t;
  } else {
    c = std::log(bx) + g + t;
  }
  double tol = 5.0e0 * *eps * std::fabs(c);
  double j = 1.0, s = 0.0, aj;
  do {
    j += 1.0;
    t *= x - bx / j;
    aj = t / j;
    s += aj;
  } while (std::fabs(aj) > tol);
  return -(a * (c + s));
}

double fpser(const double* a_in, const double* b_in, const double* x_in, const double* eps) {
  double a = *a_in, b = *b_in, x = *x_in;
  double result = 1.0;
  // For a negligible a, x^a is taken as 1. Otherwise the exponent is checked first, and an
  // underflow returns 0.
  if (a > 1.e-3 * *eps) {
    double t = a * std::log(x);
    if (t < kExpArgMin) return 0.0;
    result = std::exp(t);
  }
  // For tiny b, 1/B(a, b) is close to b, so the leading factor is b x^a / a. The series is that of
  // bpser with 1 - b taken as 1.
  result = b / a * result;
  double tol = *eps / a;
  double an = a + 1.0;
  double t = x;
  double s = t / an;
  double c;
  do {
    an += 1.0;
    t *= x;
    c = t / an;
    s += c;
  } while (std::fabs(c) > tol);
  return result * (1.0 + a * s);
}

void bratio(const double* a_in, const double* b_in, const double* x_in, const double* y_in, double* w,
            double* w1, int* ierr) {
  double a = *a_in, b = *b_in, x = *x_in, y = *y_in;
  double eps = kMachineEps;
  *w = 0.0;
  *w1 = 0.0;
  if (a < 0.0 || b < 0.0) {
    *ierr = 1;
    return;
  }
  if (a == 0.0 && b == 0.0) {
    *ierr = 2;
    return;
  }
  if (x < 0.0 || x > 1.0) {
    *ierr = 3;
    return;
  }
  if (y < 0.0 || y > 1.0) {
    *ierr = 4;
    return;
  }
  // Taking off 0.5 twice keeps the rounding error of x + y visible. The test uses the machine
  // epsilon, before eps is raised to at least 1e-15.
  double z = x + y - 0.5 - 0.5;
  if (std::fabs(z) > 3.0 * eps) {
    *ierr = 5;
    return;
  }
  *ierr = 0;
  if (x == 0.0) {
    if (a == 0.0) {
      *ierr = 6;
      return;
    }
    *w = 0.0;
    *w1 = 1.0;
    return;
  }
  if (y == 0.0) {
    if (b == 0.0) {
      *ierr = 7;
      return;
    }
    *w = 1.0;
    *w1 = 0.0;
    return;
  }
  if (a == 0.0) {
    *w = 1.0;
    *w1 = 0.0;
    return;
  }
  if (b == 0.0) {
    *w = 0.0;
    *w1 = 1.0;
    return;
  }
  eps = fifdmax1(eps, 1.e-15);
  // With both shapes this small nearly all mass sits at 0 and 1, in the proportion b to a. Shapes
  // 1e-19 and 3e-19 give w = 0.75 for any x strictly between.
  if (fifdmax1(a, b) < 1.e-3 * eps) {
    *w = b / (a + b);
    *w1 = a / (a + b);
    return;
  }

  // Work on (a0, b0, x0, y0); a swap exchanges the roles of the shapes and
  // of x and y, and w and w1 are exchanged back at the end.
  bool swapped = false;
  double a0 = a, b0 = b, x0 = x, y0 = y;
  // This assigns from the original arguments, so a second call would not undo the first. It rests
  // on I_x(a, b) = 1 - I_y(b, a).
  auto swap = [&]() {
    swapped = true;
    a0 = b;
    b0 = a;
    x0 = y;
    y0 = x;
  };
  double eps15 = 15.0e0 * eps;
  // Which of w and w1 the chosen method delivers directly.
  enum class Got { kW, kW1 } got = Got::kW;
  double val = 0.0;

  if (fifdmin1(a0, b0) <= 1.0) {
    if (x > 0.5e0) swap();
    if (b0 < fifdmin1(eps, eps * a0)) {
      val = fpser(&a0, &b0, &x0, &eps);
    } else if (a0 < fifdmin1(eps, eps * b0) && b0 * x0 <= 1.0) {
      val = apser(&a0, &b0, &x0, &eps);
      got = Got::kW1;
    } else {
      // The four methods of this branch.
      enum class M { kBpserW, kBpserW1, kBupBgrat, kBgrat } m;
      if (fifdmax1(a0, b0) > 1.0) {
        if (b0 <= 1.0) {
          m = M::kBpserW;
        } else if (x0 >= 0.3e0) {
          // After this test the complement comes from bpser with the shapes exchanged; its second
          // shape is then a0, which is at most 1 here.
          m = M::kBpserW1;
        } else if (x0 < 0.1e0 && std::pow(x0 * b0, a0) <= 0.7e0) {
          m = M::kBpserW;
        } else {
          m = b0 > 15.0e0 ? M::kBgrat : M::kBupBgrat;
        }
      } else if (a0 >= fifdmin1(0.2e0, b0) || std::pow(x0, a0) <= 0.9e0) {
        m = M::kBpserW;
      } else if (x0 >= 0.3e0) {
        m = M::kBpserW1;
      } else {
        m = M::kBupBgrat;
      }
      switch (m) {
        case M::kBpserW:
          val = bpser(&a0, &b0, &x0, &eps);
          break;
        case M::kBpserW1:
          val = bpser(&b0, &a0, &y0, &eps);
          got = Got::kW1;
          break;
        case M::kBupBgrat:
        case M::kBgrat: {
          val = 0.0;
          if (m == M::kBupBgrat) {
            const int n = 20;
            // This is I_y0(b0, a0) less its value at b0 + 20. bgrat then adds that value to val,
            // so b0 must be raised between the calls.
            val = bup(&b0, &a0, &y0, &x0, n, &eps);
            b0 += n;
          }
          int ierr1;
          bgrat(&b0, &a0, &y0, &x0, &val, &eps15, &ierr1);
          got = Got::kW1;
          break;
        }
      }
    }
  } else {
    double lambda = a > b ? (a + b) * y - b : a - (a + b) * x;
    // lambda is (a + b) times the distance of x below the mean. With a = 2, b = 6 and x = 0.5 it
    // is -2, so the swap makes a0 = 6, b0 = 2 and lambda 2, and the tail below the mean is
    // computed.
    if (lambda < 0.0) {
      swap();
      lambda = std::fabs(lambda);
    }
    if (b0 < 40.0e0 && b0 * x0 <= 0.7e0) {
      val = bpser(&a0, &b0, &x0, &eps);
    } else if (b0 < 40.0e0) {
      int n = static_cast<int>(b0);
      b0 -= n;
      // b0 must end in (0, 1]: 12.25 becomes n = 12 and 0.25, while 12 becomes n = 11 and 1.
      if (b0 == 0.0) {
        n -= 1;
        b0 = 1.0;
      }
      // By symmetry this equals I_x0(a0, b0 + n) - I_x0(a0, b0) with the reduced b0. The branches
      // below add I_x0(a0, b0) to complete the wanted value.
      val = bup(&b0, &a0, &y0, &x0, n, &eps);
      if (x0 <= 0.7e0) {
        val += bpser(&a0, &b0, &x0, &eps);
      } else {
        if (a0 <= 15.0e0) {
          const int n20 = 20;
          val += bup(&a0, &b0, &x0, &y0, n20, &eps);
          a0 += n20;
        }
        int ierr1;
        bgrat(&a0, &b0, &x0, &y0, &val, &eps15, &ierr1);
      }
    } else {
      // basym is left for a smaller shape above 100 and x near the mean. With both shapes 200 the
      // limit is 6: lambda 5 goes to basym, 7 to bfrac.
      bool use_frac = a0 > b0 ? (b0 <= 100.0e0 || lambda > 0.03e0 * b0)
                              : (a0 <= 100.0e0 || lambda > 0.03e0 * a0);
      if (use_frac) {
        val = bfrac(&a0, &b0, &x0, &y0, &lambda, &eps15);
      } else {
        double eps100 = 100.0e0 * eps;
        val = basym(&a0, &b0, &lambda, &eps100);
      }
    }
  }
  // The value computed directly keeps its relative accuracy; only its complement comes from a
  // subtraction.
  double other = 0.5 + (0.5 - val);
  double wv = got == Got::kW ? val : other;
  double w1v = got == Got::kW ? other : val;
  if (swapped) {
    *w = w1v;
    *w1 = wv;
  } else {
    *w = wv;
    *w1 = w1v;
  }
}
