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

// Sums of a Poisson-weighted mixture, from the central term outwards in
// each direction, of both tails: the upper tail is summed too (rather than
// taken as 1 minus the lower) so that a small upper tail keeps its relative
// precision. A direction ends when the terms of both sums have fallen below
// double precision relative to their sums (or after 1000 terms). Stopping at
// 1e-4 or 1e-5 of the sum, or once a sum is below 1e-20, leaves errors of
// that order (1e-5 in the noncentral F with noncentrality 4) and loses small
// tails altogether.
class PoissonMixture {
 public:
  PoissonMixture(double wt, double p, double c) : sum_(wt * p), csum_(wt * c) {}
  // Starts a new direction from the central term.
  void restart() { lower_done_ = upper_done_ = false; }
  // Adds the term of weight wt with lower tail p and upper tail c; false
  // once both sums have converged in this direction.
  bool add(double wt, double p, double c) {
    if (!lower_done_) {
      double term = wt * p;
      sum_ += term;
      lower_done_ = negligible(term, sum_);
    }
    if (!upper_done_) {
      double term = wt * c;
      csum_ += term;
      upper_done_ = negligible(term, csum_);
    }
    return !(lower_done_ && upper_done_);
  }
  double lower() const { return sum_; }
  double upper() const { return csum_; }

 private:
  // A sum that is still 0 (every term so far underflowed) goes on.
  static bool negligible(double term, double sum) { return sum > 0.0 && term < 0.5 * kMachineEps * sum; }
  double sum_, csum_;
  bool lower_done_ = false, upper_done_ = false;
};

// Terms each way at most.
const int kMaxTerms = 1000;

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
  double icent = std::floor(xnonc);
  if (icent == 0.0) icent = 1.0;
  double ip1 = icent + 1.0;
  double centwt = std::exp(-xnonc + icent * std::log(xnonc) - alngam(&ip1));
  double x, y;
  f_to_beta(*f, *dfn, *dfd, &x, &y);
  double b = *dfd / 2.0;
  double acent = *dfn / 2.0 + icent;
  double betcent, cbetcent;
  int ierr;
  bratio(&acent, &b, &x, &y, &betcent, &cbetcent, &ierr);
  double apb = acent + b, ap1 = acent + 1.0;
  double tcent = std::exp(alngam(&apb) - alngam(&ap1) - alngam(&b) + acent * std::log(x) + b * std::log(y));

  PoissonMixture mix(centwt, betcent, cbetcent);
  // Downwards from the central term.
  double wt = centwt, a = acent, t = tcent, bet = betcent, cbet = cbetcent;
  double i = icent;
  for (int k = 0; k < kMaxTerms && i > 0.0; ++k) {
    wt *= i / xnonc;
    i -= 1.0;
    t *= a / ((a - 1.0 + b) * x);  // T(a - 1)
    a -= 1.0;
    bet += t;
    cbet = fifdmax1(cbet - t, 0.0);
    if (!mix.add(wt, bet, cbet)) break;
  }
  // Upwards.
  mix.restart();
  wt = centwt;
  a = acent;
  t = tcent;
  bet = betcent;
  cbet = cbetcent;
  i = icent;
  for (int k = 0; k < kMaxTerms; ++k) {
    i += 1.0;
    wt *= xnonc / i;
    bet = fifdmax1(bet - t, 0.0);
    cbet += t;
    t *= x * (a + b) / (a + 1.0);  // T(a + 1)
    a += 1.0;
    if (!mix.add(wt, bet, cbet)) break;
  }
  *cum = mix.lower();
  *ccum = mix.upper();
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
  const int ntired = kMaxTerms;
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
  double icent = std::floor(xnonc);
  if (icent == 0.0) icent = 1.0;
  double chid2 = *x / 2.0;
  double ip1 = icent + 1.0;
  double centwt = std::exp(-xnonc + icent * std::log(xnonc) - alngam(&ip1));
  double dcent = *df + 2.0 * icent;
  double pcent, ccent;
  cumchi(x, &dcent, &pcent, &ccent);
  double half1 = dcent / 2.0 + 1.0;
  double tcent = std::exp(dcent / 2.0 * std::log(chid2) - chid2 - alngam(&half1));

  PoissonMixture mix(centwt, pcent, ccent);
  // Downwards from the central term.
  double wt = centwt, t = tcent, p = pcent, c = ccent, i = icent;
  for (int k = 0; k < ntired && i > 0.0; ++k) {
    wt *= i / xnonc;
    t *= (*df + 2.0 * i) / 2.0 / chid2;  // t_{i-1}
    i -= 1.0;
    p += t;
    c = fifdmax1(c - t, 0.0);
    if (!mix.add(wt, p, c)) break;
  }
  // Upwards.
  mix.restart();
  wt = centwt;
  t = tcent;
  p = pcent;
  c = ccent;
  i = icent;
  for (int k = 0; k < ntired; ++k) {
    wt *= xnonc / (i + 1.0);
    p = fifdmax1(p - t, 0.0);
    c += t;
    t *= chid2 / ((*df + 2.0 * i) / 2.0 + 1.0);  // t_{i+1}
    i += 1.0;
    if (!mix.add(wt, p, c)) break;
  }
  *cum = mix.lower();
  *ccum = mix.upper();
}
