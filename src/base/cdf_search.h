// Root searches of the distribution drivers: a bracketing search that steps
// out from a start value (dinvr) finished by a zero finder that combines
// bisection, secant and inverse quadratic steps (dzror).
//
// Both work by reverse communication: the caller starts with *status 0,
// and while the routine returns *status 1 it evaluates the function at *x
// into *fx and calls again. The state carried between those calls lives in
// a dinvr_state / dzror_state that the caller owns for one search, so that
// searches on different threads never share anything.
#pragma once

#include <cmath>

// State of one zero finder run.
struct dzror_state {
  double xxlo = 0, xxhi = 0;      // the bracket given by dstzr
  double abstol = 0, reltol = 0;  // tolerances
  double a = 0, b = 0, c = 0, d = 0;
  double fa = 0, fb = 0, fc = 0, fd = 0;
  double m = 0, mb = 0;  // midpoint and its distance from b
  double p = 0, q = 0;   // numerator and denominator of the interpolation step
  double w = 0;          // the step taken
  double tol = 0;
  int ext = 0;        // consecutive steps that did not halve the bracket
  bool first = true;  // no earlier iterate for the inverse quadratic step yet
  enum class Resume { kLower, kUpper, kIterate } resume = Resume::kLower;
};

// State of one bracketing search.
struct dinvr_state {
  double small = 0, big = 0;                  // the search range
  double absstp = 0, relstp = 0, stpmul = 0;  // first step max(absstp, relstp |start|), growth
  double abstol = 0, reltol = 0;              // handed to the zero finder
  double xsave = 0, step = 0, xlb = 0, xub = 0;
  double fsmall = 0, fbig = 0, yy = 0;
  bool qincr = false, qbdd = false, qlim = false, qup = false;
  enum class Resume { kSmall, kBig, kStart, kUpper, kLower, kZero } resume = Resume::kSmall;
  int zero_status = 0;
  double zero_lo = 0, zero_hi = 0;
  dzror_state zero;
};

// The library's stop: writes msg and a newline to standard error (when msg
// is not null) and ends the run with status 1; inside a parallel region it
// throws VarnError with that text instead (base/kernel_fatal.h).
[[noreturn]] void ftnstop(const char* msg);

// Sets the parameters of the next bracketing search.
void dstinv(dinvr_state* S, const double* small, const double* big, const double* absstp,
            const double* relstp, const double* stpmul, const double* abstol, const double* reltol);
// Bracketing search. Ends with *status 0 (*x is the root) or -1 (no root in
// the range: *qleft says the function stayed on one side at the lower end,
// *qhi that it was above zero).
void dinvr(dinvr_state* S, int* status, double* x, double* fx, unsigned long* qleft,
           unsigned long* qhi);

// Sets the bracket and tolerances of the next zero finder run.
void dstzr(dzror_state* S, const double* zxlo, const double* zxhi, const double* zabstl,
           const double* zreltl);
// Zero finder. Ends with *status 0 (*xlo and *xhi bracket the root, *xlo the
// better end) or -1 (the ends do not bracket a root).
void dzror(dzror_state* S, int* status, double* x, double* fx, double* xlo, double* xhi,
           unsigned long* qleft, unsigned long* qhi);

// Step and tolerance settings that every driver's search uses.
struct SearchSettings {
  double small, big;
  double absstp = 0.5, relstp = 0.5, stpmul = 5.0;
  double abstol = 1.0e-50, reltol = 1.0e-8;
};

// Outcome of a search run by the helpers below.
struct SearchResult {
  int status = 0;           // 0 root found, -1 not bracketed
  unsigned long qleft = 0;  // for -1: the answer lies below the range
  unsigned long qhi = 0;
  bool aborted = false;  // the evaluation asked to stop
};

// Runs dinvr from *x (the start value) to the end, calling f(x, &fx) for
// every value asked. f returns false to abandon the search (aborted).
template <class F>
SearchResult search_monotone(const SearchSettings& s, double* x, F&& f) {
  dinvr_state S;
  dstinv(&S, &s.small, &s.big, &s.absstp, &s.relstp, &s.stpmul, &s.abstol, &s.reltol);
  SearchResult r;
  double fx = 0.0;
  for (;;) {
    dinvr(&S, &r.status, x, &fx, &r.qleft, &r.qhi);
    if (r.status != 1) return r;
    if (!f(*x, &fx)) {
      r.aborted = true;
      return r;
    }
  }
}

// Runs dzror on [lo, hi] to the end with the same convention; *x is the
// better end of the final bracket.
template <class F>
SearchResult search_bracket(double lo, double hi, double abstol, double reltol, double* x, F&& f) {
  dzror_state S;
  dstzr(&S, &lo, &hi, &abstol, &reltol);
  SearchResult r;
  double fx = 0.0, xlo = lo, xhi = hi;
  for (;;) {
    dzror(&S, &r.status, x, &fx, &xlo, &xhi, &r.qleft, &r.qhi);
    if (r.status != 1) {
      *x = xlo;
      return r;
    }
    if (!f(*x, &fx)) {
      r.aborted = true;
      return r;
    }
  }
}

// The tail a driver matches in its search: the lower tail to P when
// `lower`, else the upper tail to Q (the smaller of the two, so that small
// probabilities keep their precision).
struct TailTarget {
  bool lower;
  double p, q;
};

// Runs dinvr from `start` for the value *x at which tails(x, &cum, &ccum)
// meets the target. With `flag_ratio_error`, a tail above 1.5 (the error
// value of the incomplete gamma ratio) abandons the search (aborted).
template <class Tails>
SearchResult search_tail(const SearchSettings& s, double start, double* x, const TailTarget& t,
                         Tails&& tails, bool flag_ratio_error = false) {
  double porq = t.lower ? t.p : t.q;
  *x = start;
  return search_monotone(s, x, [&](double v, double* fx) {
    double cum, ccum;
    tails(v, &cum, &ccum);
    *fx = t.lower ? cum - t.p : ccum - t.q;
    return !(flag_ratio_error && *fx + porq > 1.5);
  });
}

// The same with dzror on [lo, hi] (for values confined to [0, 1]).
template <class Tails>
SearchResult search_tail_bracket(double lo, double hi, double* x, const TailTarget& t, Tails&& tails) {
  return search_bracket(lo, hi, 1.0e-50, 1.0e-8, x, [&](double v, double* fx) {
    double cum, ccum;
    tails(v, &cum, &ccum);
    *fx = t.lower ? cum - t.p : ccum - t.q;
    return true;
  });
}

// Argument checks and outcome codes shared by the drivers. Each check
// returns true after setting *status and *bound when the argument fails.

// *which must lie in 1..max: status -1, bound 1 below, max above.
inline bool check_which(int which, int max, int* status, double* bound) {
  if (which >= 1 && which <= max) return false;
  *status = -1;
  *bound = which < 1 ? 1.0 : static_cast<double>(max);
  return true;
}

// v must lie in [lo, hi], or in (lo, hi] when `open_low`: status `code`,
// bound the end it left.
inline bool check_range(double v, double lo, double hi, bool open_low, int code, int* status,
                        double* bound) {
  bool low = open_low ? v <= lo : v < lo;
  if (!low && !(v > hi)) return false;
  *status = code;
  *bound = low ? lo : hi;
  return true;
}

// v must be at least lo (or above it when `open_low`): status `code`, bound lo.
inline bool check_lower(double v, double lo, bool open_low, int code, int* status, double* bound) {
  bool low = open_low ? v <= lo : v < lo;
  if (!low) return false;
  *status = code;
  *bound = lo;
  return true;
}

// u + v must be 1 within 3 eps: status `code`, bound 0 when the sum is
// negative, else 1.
inline bool check_sum_one(double u, double v, int code, int* status, double* bound) {
  const double eps = 2.220446049250313e-16;
  double sum = u + v;
  if (!(std::fabs(sum - 0.5 - 0.5) > 3.0 * eps)) return false;
  *status = code;
  *bound = sum < 0.0 ? 0.0 : 1.0;
  return true;
}

// Status and bound of a finished search: 0 when it found the root, else 1
// with `lower` when the answer lies below the range, 2 with `upper` above.
inline void search_outcome(const SearchResult& r, double lower, double upper, int* status,
                           double* bound) {
  if (r.status == 0) {
    *status = 0;
  } else if (r.qleft) {
    *status = 1;
    *bound = lower;
  } else {
    *status = 2;
    *bound = upper;
  }
}
