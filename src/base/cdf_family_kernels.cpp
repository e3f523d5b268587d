#include "base/cdf_family_kernels.h"

#include <cmath>

#include "base/beta_ratio.h"
#include "base/cdf_chisq_t.h"
#include "base/log_special_functions.h"
#include "base/special_functions.h"

void cumbin(const double* s, const double* xn, const double* pr, const double* ompr, double* cum,
            double* ccum) {
  if (*s < *xn) {
    double a = *s + 1.0, b = *xn - *s;
    int ierr;
    bratio(&a, &b, pr, ompr, ccum, cum, &ierr);
    return;
  }
  *cum = 1.0;
  *ccum = 0.0;
}

namespace {

// x = dfn f / (dfd + dfn f) and y = 1 - x, the smaller computed directly.
void f_to_beta(double f, double dfn, double dfd, double* x, double* y) {
  double prod = dfn * f;
  double dsum = dfd + prod;
  double yy = dfd / dsum;
  if (yy > 0.5e0) {
    *x = prod / dsum;
    *y = 1.0 - *x;
  } else {
    *y = yy;
    *x = 1.0 - yy;
  }
}

// Sum over i of Poisson(xnonc) weights w_i times tails (P_i, Q_i) that
// follow P_{i+1} = P_i - t_i and Q_{i+1} = Q_i + t_i, from the central index
// icent (the integer part of xnonc, at least 1) where P, Q and t are given,
// outwards in both directions. below(t_i, i) gives t_{i-1}, above(t_i, i)
// gives t_{i+1}.
//
// Both tails are summed (the upper one rather than taken as 1 minus the
// lower) so that a small upper tail keeps its relative precision. A
// direction ends when the terms of both sums have fallen below double
// precision relative to their sums, or after 1000 terms. Stopping at 1e-4 or
// 1e-5 of the sum, or once a sum is below 1e-20, leaves errors of that order
// (1e-5 in the noncentral F with noncentrality 4) and loses small tails.
template <class Below, class Above>
void poisson_mixture(double xnonc, double icent, double pcent, double ccent, double tcent, Below below,
                     Above above, double* cum, double* ccum) {
  const int max_terms = 1000;
  // A sum that is still 0 (every term so far underflowed) goes on.
  auto negligible = [](double term, double sum) { return sum > 0.0 && term < 0.5 * kMachineEps * sum; };
  double ip1 = icent + 1.0;
  const double centwt = std::exp(-xnonc + icent * std::log(xnonc) - alngam(&ip1));
  double sum = centwt * pcent, csum = centwt * ccent;
  for (int direction = -1; direction <= 1; direction += 2) {
    double wt = centwt, t = tcent, p = pcent, c = ccent, i = icent;
    bool lower_done = false, upper_done = false;
    for (int k = 0; k < max_terms && !(lower_done && upper_done); ++k) {
      if (direction < 0) {
        if (i <= 0.0) break;
        wt *= i / xnonc;
        t = below(t, i);
        i -= 1.0;
        p += t;
        c = fifdmax1(c - t, 0.0);
      } else {
        wt *= xnonc / (i + 1.0);
        p = fifdmax1(p - t, 0.0);
        c += t;
        t = above(t, i);
        i += 1.0;
      }
      if (!lower_done) {
        sum += wt * p;
        lower_done = negligible(wt * p, sum);
      }
      if (!upper_done) {
        csum += wt * c;
        upper_done = negligible(wt * c, csum);
      }
    }
  }
  *cum = sum;
  *ccum = csum;
}

// The central index of the Poisson(xnonc) weights.
double central_index(double xnonc) {
  double icent = std::floor(xnonc);
  return icent == 0.0 ? 1.0 : icent;
}

}  // namespace

void cumf(const double* f, const double* dfn, const double* dfd, double* cum, double* ccum) {
  if (*f <= 0.0) {
    *cum = 0.0;
    *ccum = 1.0;
    return;
  }
  double x, y;
  f_to_beta(*f, *dfn, *dfd, &x, &y);
  // I_y(dfd/2, dfn/2) is the upper tail.
  double a = *dfd * 0.5e0, b = *dfn * 0.5e0;
  int ierr;
  bratio(&a, &b, &y, &x, ccum, cum, &ierr);
}

void cumfnc(const double* f, const double* dfn, const double* dfd, const double* pnonc, double* cum,
            double* ccum) {
  if (*f <= 0.0) {
    *cum = 0.0;
    *ccum = 1.0;
    return;
  }
  if (*pnonc < 1.0e-10) {
    cumf(f, dfn, dfd, cum, ccum);
    return;
  }
  // P(F' <= f) = sum_i w_i I_x(dfn/2 + i, dfd/2), w_i the Poisson(pnonc/2)
  // weights, x = dfn f / (dfn f + dfd). Along i the ratios follow
  // I_x(a + 1, b) = I_x(a, b) - T(a), T(a) = x^a y^b Gamma(a+b) / (Gamma(a+1) Gamma(b)).
  double xnonc = *pnonc / 2.0;
  double icent = central_index(xnonc);
  double x, y;
  f_to_beta(*f, *dfn, *dfd, &x, &y);
  double b = *dfd / 2.0;
  double acent = *dfn / 2.0 + icent;
  double betcent, cbetcent;
  int ierr;
  bratio(&acent, &b, &x, &y, &betcent, &cbetcent, &ierr);
  double apb = acent + b, ap1 = acent + 1.0;
  double tcent = std::exp(alngam(&apb) - alngam(&ap1) - alngam(&b) + acent * std::log(x) + b * std::log(y));
  const double a0 = *dfn / 2.0;  // shape at index 0
  poisson_mixture(
      xnonc, icent, betcent, cbetcent, tcent,
      [&](double t, double i) { return t * (a0 + i) / ((a0 + i - 1.0 + b) * x); },  // T(a - 1)
      [&](double t, double i) { return t * x * (a0 + i + b) / (a0 + i + 1.0); },    // T(a + 1)
      cum, ccum);
}

void cumnbn(const double* s, const double* xn, const double* pr, const double* ompr, double* cum,
            double* ccum) {
  double b = *s + 1.0;
  cumbet(pr, ompr, xn, &b, cum, ccum);
}

void cumpoi(const double* s, const double* xlam, double* cum, double* ccum) {
  double df = 2.0 * (*s + 1.0);
  double chi = 2.0 * *xlam;
  cumchi(&chi, &df, ccum, cum);
}

void cumchn(const double* x, const double* df, const double* pnonc, double* cum, double* ccum) {
  if (*x <= 0.0) {
    *cum = 0.0;
    *ccum = 1.0;
    return;
  }
  if (*pnonc <= 1.0e-10) {
    cumchi(x, df, cum, ccum);
    return;
  }
  // P(X <= x) = sum_i w_i P(chi2_{df + 2i} <= x), w_i the Poisson(pnonc/2)
  // weights. Along i the tails follow P_{i+1} = P_i - t_i with
  // t_i = (x/2)^(d_i/2) e^(-x/2) / Gamma(d_i/2 + 1), d_i = df + 2i.
  double xnonc = *pnonc / 2.0;
  double icent = central_index(xnonc);
  double chid2 = *x / 2.0;
  double dcent = *df + 2.0 * icent;
  double pcent, ccent;
  cumchi(x, &dcent, &pcent, &ccent);
  double half1 = dcent / 2.0 + 1.0;
  double tcent = std::exp(dcent / 2.0 * std::log(chid2) - chid2 - alngam(&half1));
  poisson_mixture(
      xnonc, icent, pcent, ccent, tcent,
      [&](double t, double i) { return t * (*df + 2.0 * i) / 2.0 / chid2; },            // t_{i-1}
      [&](double t, double i) { return t * chid2 / ((*df + 2.0 * i) / 2.0 + 1.0); },  // t_{i+1}
      cum, ccum);
}
