/*
 * Finds where a function crosses zero without calling it. dinvr and dzror return with *status 1
 * when they need the function at *x; the caller puts the value in *fx and calls again with the
 * same state, and the resume field leads back to the right place. Status 0 means finished and -1
 * means no bracket, explained by *qleft and *qhi. dinvr tests both ends of the range, steps
 * outwards from the start value until the sign changes and leaves the rest to dzror. dstinv must
 * fill the state before dinvr starts, and dstzr before dzror.
 */
#include "base/cdf_search.h"

#include <cmath>
#include <string>

#include "base/kernel_fatal.h"
#include "base/special_functions.h"

void ftnstop(const char* msg) {
  // A null msg becomes an empty text, because a std::string must not be built from a null pointer.
  const std::string text = msg != nullptr ? std::string(msg) + "\n" : std::string();
  kernel_fatal_screen_only(text.c_str(), stderr);
}

// Stores the settings only. A new search begins when dinvr is called with *status at 0 or below,
// not here.
void dstinv(dinvr_state* S, const double* small, const double* big, const double* absstp,
            const double* relstp, const double* stpmul, const double* abstol, const double* reltol) {
  S->small = *small;
  S->big = *big;
  S->absstp = *absstp;
  S->relstp = *relstp;
  S->stpmul = *stpmul;
  S->abstol = *abstol;
  S->reltol = *reltol;
}

void dinvr(dinvr_state* S, int* status, double* x, double* fx, unsigned long* qleft,
           unsigned long* qhi) {
  using R = dinvr_state::Resume;
  auto ask = [&](double at, R next) {
    *x = at;
    S->resume = next;
    *status = 1;
  };
  auto fail = [&](unsigned long left, unsigned long hi) {
    *qleft = left;
    *qhi = hi;
    *status = -1;
  };
  // Hands the bracket [xlb, xub] to the zero finder and passes its requests
  // through; returns true when it has finished.
  auto run_zero = [&](bool starting) {
    if (starting) {
      dstzr(&S->zero, &S->xlb, &S->xub, &S->abstol, &S->reltol);
      S->zero_status = 0;
    }
    dzror(&S->zero, &S->zero_status, x, fx, &S->zero_lo, &S->zero_hi, qleft, qhi);
    if (S->zero_status == 1) {
      S->resume = R::kZero;
      *status = 1;
      return;
    }
    *x = S->zero_lo;
    *status = 0;
  };

  if (*status <= 0) {
    // Written as a negated test so that a NaN start value stops the run too.
    if (!(S->small <= *x && *x <= S->big)) ftnstop(" SMALL, X, BIG not monotone in INVR");
    S->xsave = *x;
    ask(S->small, R::kSmall);
    return;
  }
  switch (S->resume) {
    case R::kSmall:
      S->fsmall = *fx;
      ask(S->big, R::kBig);
      return;
    case R::kBig:
      S->fbig = *fx;
      S->qincr = S->fbig > S->fsmall;
      // A rising function must not be above 0 at small or below 0 at big, and a falling one the
      // reverse; otherwise the range holds no crossing to look for. The first flag of fail says
      // whether the crossing would lie to the left, the second whether the function was above 0.
      if (S->qincr) {
        if (S->fsmall > 0.0) return fail(1, 1);
        if (S->fbig < 0.0) return fail(0, 0);
      } else {
        if (S->fsmall < 0.0) return fail(1, 0);
        if (S->fbig > 0.0) return fail(0, 1);
      }
      S->step = fifdmax1(S->absstp, S->relstp * std::fabs(S->xsave));
      ask(S->xsave, R::kStart);
      return;
    case R::kStart:
      S->yy = *fx;
      if (S->yy == 0.0) {
        *x = S->xsave;
        *status = 0;
        return;
      }
      // The crossing lies above the start if the function rises and is still negative, or falls
      // and is still positive.
      S->qup = (S->qincr && S->yy < 0.0) || (!S->qincr && S->yy > 0.0);
      if (S->qup) {
        S->xlb = S->xsave;
        S->xub = fifdmin1(S->xlb + S->step, S->big);
        ask(S->xub, R::kUpper);
      } else {
        S->xub = S->xsave;
        S->xlb = fifdmax1(S->xub - S->step, S->small);
        ask(S->xlb, R::kLower);
      }
      return;
    case R::kUpper:
      S->yy = *fx;
      S->qbdd = (S->qincr && S->yy >= 0.0) || (!S->qincr && S->yy <= 0.0);
      S->qlim = S->xub >= S->big;
      if (!S->qbdd) {
        if (S->qlim) {
          *x = S->big;
          return fail(0, S->qincr ? 0 : 1);
        }
        // The step grows each time and the old end becomes the other side of the bracket. From a
        // start of 5 with step 0.5 and multiplier 5, the upper end goes 5.5, 8, 20.5, and is cut
        // off at big.
        S->step *= S->stpmul;
        S->xlb = S->xub;
        S->xub = fifdmin1(S->xlb + S->step, S->big);
        ask(S->xub, R::kUpper);
        return;
      }
      return run_zero(true);
    case R::kLower:
      S->yy = *fx;
      S->qbdd = (S->qincr && S->yy <= 0.0) || (!S->qincr && S->yy >= 0.0);
      S->qlim = S->xlb <= S->small;
      if (!S->qbdd) {
        if (S->qlim) {
          *x = S->small;
          return fail(1, S->qincr ? 1 : 0);
        }
        S->step *= S->stpmul;
        S->xub = S->xlb;
        S->xlb = fifdmax1(S->xub - S->step, S->small);
        ask(S->xlb, R::kLower);
        return;
      }
      return run_zero(true);
    case R::kZero:
      return run_zero(false);
  }
}

void dstzr(dzror_state* S, const double* zxlo, const double* zxhi, const double* zabstl,
           const double* zreltl) {
  S->xxlo = *zxlo;
  S->xxhi = *zxhi;
  S->abstol = *zabstl;
  S->reltol = *zreltl;
}

void dzror(dzror_state* S, int* status, double* x, double* fx, double* xlo, double* xhi,
           unsigned long* qleft, unsigned long* qhi) {
  using R = dzror_state::Resume;
  auto ftol = [S](double z) { return 0.5 * fifdmax1(S->abstol, S->reltol * std::fabs(z)); };

  if (*status <= 0) {
    *xlo = S->xxlo;
    *xhi = S->xxhi;
    S->b = *xlo;
    *x = S->b;
    S->resume = R::kLower;
    *status = 1;
    return;
  }
  // Where to continue after the value just received.
  enum class Step { kRestart, kLoop } next = Step::kLoop;
  switch (S->resume) {
    case R::kLower:
      S->fb = *fx;
      S->a = S->xxhi;
      *x = S->a;
      S->resume = R::kUpper;
      *status = 1;
      return;
    case R::kUpper:
      S->fa = *fx;
      // With equal signs at both ends there is no bracket. *qleft then points to the end nearer to
      // 0: for values -1 at the low end and -2 at the high end it is 1. A value of exactly 0 at an
      // end is accepted.
      if (S->fb < 0.0 && S->fa < 0.0) {
        *status = -1;
        *qleft = S->fa < S->fb;
        *qhi = 0;
        return;
      }
      if (S->fb > 0.0 && S->fa > 0.0) {
        *status = -1;
        *qleft = S->fa > S->fb;
        *qhi = 1;
        return;
      }
      S->first = true;
      next = Step::kRestart;
      break;
    case R::kIterate:
      S->fb = *fx;
      // Sign of fc * fb, tested without forming the product: with values
      // near 1e-160 the product underflows to -0 and would wrongly count as
      // "same sign", throwing the bracket away.
      if ((S->fc >= 0.0 && S->fb >= 0.0) || (S->fc <= 0.0 && S->fb <= 0.0)) {
        next = Step::kRestart;
      } else {
        // ext counts the steps in a row that were not plain bisections and kept the same far end
        // c.
        S->ext = (S->w == S->mb) ? 0 : S->ext + 1;
        next = Step::kLoop;
      }
      break;
  }
  if (next == Step::kRestart) {
    S->c = S->a;
    S->fc = S->fa;
    S->ext = 0;
  }
  // Loop point: keep b the end with the smaller function value.
  if (std::fabs(S->fc) < std::fabs(S->fb)) {
    // The point about to be dropped is kept as d, since the interpolation below needs a third
    // point besides a and b.
    if (S->c != S->a) {
      S->d = S->a;
      S->fd = S->fa;
    }
    S->a = S->b;
    S->fa = S->fb;
    S->b = S->c;
    S->fb = S->fc;
    S->c = S->a;
    S->fc = S->fa;
  }
  S->tol = ftol(S->b);
  S->m = (S->c + S->b) * 0.5;
  S->mb = S->m - S->b;
  if (std::fabs(S->mb) <= S->tol) {
    *xhi = S->c;
    *xlo = S->b;
    bool bracketed = (S->fc >= 0.0 && S->fb <= 0.0) || (S->fc < 0.0 && S->fb >= 0.0);
    *status = bracketed ? 0 : -1;
    return;
  }
  // After too many interpolated steps that left c in place, a bisection is forced, so the bracket
  // is sure to shrink.
  if (S->ext > 3) {
    S->w = S->mb;
  } else {
    S->tol = fifdsign(S->tol, S->mb);
    S->p = (S->b - S->a) * S->fb;
    // Only two points exist at first, so the first step is a secant step; later ones also use d.
    if (S->first) {
      S->q = S->fa - S->fb;
      S->first = false;
    } else {
      double fdb = (S->fd - S->fb) / (S->d - S->b);
      double fda = (S->fd - S->fa) / (S->d - S->a);
      S->p = fda * S->p;
      S->q = fdb * S->fa - fda * S->fb;
    }
    // p is made non-negative so that the comparisons below can test the step p / q without
    // dividing first.
    if (S->p < 0.0) {
      S->p = -S->p;
      S->q = -S->q;
    }
    if (S->ext == 3) S->p *= 2.0;
    // A step shorter than the tolerance is lengthened to it, so that b moves noticeably. An
    // interpolated step is taken only if it stays short of the midpoint; otherwise the interval is
    // halved.
    if (S->p == 0.0 || S->p <= S->q * S->tol) {
      S->w = S->tol;
    } else if (S->p < S->mb * S->q) {
      S->w = S->p / S->q;
    } else {
      S->w = S->mb;
    }
  }
  S->d = S->a;
  S->fd = S->fa;
  S->a = S->b;
  S->fa = S->fb;
  S->b += S->w;
  *x = S->b;
  S->resume = R::kIterate;
  *status = 1;
}
