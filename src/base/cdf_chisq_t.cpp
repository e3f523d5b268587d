/*
 * Evaluates the chi-square and t distributions through the incomplete gamma and beta ratios, and
 * inverts them by a numerical search. The drivers check their arguments first and return at the
 * first failure, so later steps may rely on valid ranges. For which 1 they call the distribution
 * function directly; otherwise they pass it to search_tail as a callback with the unknown as the
 * trial value, and search_outcome turns the result into status and bound. Nothing is kept between
 * calls.
 */
#include "base/cdf_chisq_t.h"

#include <cmath>

#include "base/beta_ratio.h"
#include "base/cdf_normal.h"
#include "base/cdf_search.h"
#include "base/gamma_ratio.h"
#include "base/special_functions.h"

namespace {
// The lower end is positive because a shape or DF of zero has no proper distribution.
const double kZero = 1.0e-300;  // lower end of the shape and DF searches
const double kInf = 1.0e300;    // upper end of the searches
const double kMaxDf = 1.0e10;   // upper end of the t DF search
}  // namespace

void cumgam(const double* x, const double* a, double* cum, double* ccum) {
  if (*x <= 0.0) {
    *cum = 0.0;
    *ccum = 1.0;
    return;
  }
  const int accuracy = 0;
  gratio(a, x, cum, ccum, &accuracy);
}

void cumchi(const double* x, const double* df, double* cum, double* ccum) {
  double a = *df * 0.5;
  double xx = *x * 0.5;
  cumgam(&xx, &a, cum, ccum);
}

void cumbet(const double* x, const double* y, const double* a, const double* b, double* cum,
            double* ccum) {
  if (*x <= 0.0) {
    *cum = 0.0;
    *ccum = 1.0;
    return;
  }
  if (*y <= 0.0) {
    *cum = 1.0;
    *ccum = 0.0;
    return;
  }
  int ierr;
  bratio(a, b, x, y, cum, ccum, &ierr);
}

void cumt(const double* t, const double* df, double* cum, double* ccum) {
  double tt = *t * *t;
  double dfptt = *df + tt;
  double xx = *df / dfptt;
  // yy is formed from tt directly, not as 1 - xx, so a small t keeps its digits.
  double yy = tt / dfptt;
  double half_df = 0.5 * *df;
  const double half = 0.5;
  double a, oma;
  cumbet(&xx, &yy, &half_df, &half, &a, &oma);
  // a is the probability of both tails beyond |t|, so half of it is one tail and the sign of t
  // tells which. For t = 1 and df = 1, xx is 0.5, a is 0.5, and the result is cum = 0.75, ccum =
  // 0.25.
  if (*t <= 0.0) {
    *cum = 0.5 * a;
    *ccum = oma + *cum;
  } else {
    *ccum = 0.5 * a;
    *cum = oma + *ccum;
  }
}

double dt1(const double* p, const double* q, const double* df) {
  static const double coef[4][5] = {{1.0e0, 1.0e0, 0.0e0, 0.0e0, 0.0e0},
                                    {3.0e0, 16.0e0, 5.0e0, 0.0e0, 0.0e0},
                                    {-15.0e0, 17.0e0, 19.0e0, 3.0e0, 0.0e0},
                                    {-945.0e0, -1920.0e0, 1482.0e0, 776.0e0, 79.0e0}};
  static const int ideg[4] = {2, 3, 4, 5};
  static const double denom[4] = {4.0e0, 96.0e0, 384.0e0, 92160.0e0};
  // The correction works on the magnitude, and the return line restores the sign from p.
  double x = std::fabs(dinvnr(p, q));
  double xx = x * x;
  double sum = x;
  double denpow = 1.0;
  for (int i = 0; i < 4; ++i) {
    // Row i holds the coefficients of a polynomial in x^2, lowest power first. The first gives
    // (x^2 + 1) x / (4 df), and denpow brings one more power of df each round.
    double term = devlpl(coef[i], &ideg[i], &xx) * x;
    denpow *= *df;
    sum += term / (denpow * denom[i]);
  }
  return *p >= 0.5e0 ? sum : -sum;
}

void cdfchi(int* which, double* p, double* q, double* x, double* df, int* status, double* bound) {
  if (check_which(*which, 3, status, bound)) return;
  if (*which != 1) {
    if (check_range(*p, 0.0, 1.0, false, -2, status, bound)) return;
    if (check_range(*q, 0.0, 1.0, true, -3, status, bound)) return;
  }
  if (*which != 2 && check_lower(*x, 0.0, false, -4, status, bound)) return;
  if (*which != 3 && check_lower(*df, 0.0, true, -5, status, bound)) return;
  // The sum is tested only when P and Q are inputs, and after their own ranges, so a range error
  // is reported first.
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;

  if (*which == 1) {
    *status = 0;
    cumchi(x, df, p, q);
    return;
  }
  // Search X (which 2) or DF (which 3) for the tail that is the smaller.
  TailTarget target{*p <= *q, *p, *q};
  SearchResult r;
  if (*which == 2) {
    r = search_tail({0.0, kInf}, 5.0, x, target,
                    [&](double v, double* cum, double* ccum) { cumchi(&v, df, cum, ccum); }, true);
  } else {
    r = search_tail({kZero, kInf}, 5.0, df, target,
                    [&](double v, double* cum, double* ccum) { cumchi(x, &v, cum, ccum); }, true);
  }
  // An aborted search has no usable outcome, so this returns before search_outcome and leaves
  // bound unset.
  if (r.aborted) {
    *status = 10;
    return;
  }
  search_outcome(r, *which == 2 ? 0.0 : kZero, kInf, status, bound);
}

void cdft(int* which, double* p, double* q, double* t, double* df, int* status, double* bound) {
  if (check_which(*which, 3, status, bound)) return;
  if (*which != 1) {
    if (check_range(*p, 0.0, 1.0, true, -2, status, bound)) return;
    if (check_range(*q, 0.0, 1.0, true, -3, status, bound)) return;
  }
  if (*which != 3 && check_lower(*df, 0.0, true, -5, status, bound)) return;
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;

  if (*which == 1) {
    *status = 0;
    cumt(t, df, p, q);
    return;
  }
  // The smaller tail is matched because the larger lies near 1 and loses digits: with Q = 1e-20, P
  // rounds to 1 and no longer identifies the quantile.
  TailTarget target{*p <= *q, *p, *q};
  SearchResult r;
  if (*which == 2) {
    // T may have either sign, so the range is symmetric, and dt1 starts the search near the answer
    // instead of at a fixed value.
    r = search_tail({-kInf, kInf}, dt1(p, q, df), t, target,
                    [&](double v, double* cum, double* ccum) { cumt(&v, df, cum, ccum); });
    search_outcome(r, -kInf, kInf, status, bound);
  } else {
    r = search_tail({kZero, kMaxDf}, 5.0, df, target,
                    [&](double v, double* cum, double* ccum) { cumt(t, &v, cum, ccum); });
    search_outcome(r, kZero, kMaxDf, status, bound);
  }
}
