/*
 * Each driver solves one distribution for the argument that *which selects, given the others. A
 * driver first checks its arguments one after another and returns at the first failure with
 * *status set. For which 1 it then calls the distribution's kernel once; for the other values it
 * looks for the argument whose tail probability matches the requested one. The central families
 * match the smaller of P and Q, the noncentral ones P unless a usable small Q is given, while the
 * normal and two of the gamma cases are inverted without a search. Nothing is kept between calls.
 */
#include "base/cdf_families.h"

#include <cmath>

#include "base/cdf_chisq_t.h"
#include "base/cdf_family_kernels.h"
#include "base/cdf_normal.h"
#include "base/cdf_search.h"
#include "base/gamma_inverse.h"
#include "base/special_functions.h"

namespace {

// Used as the lower end where the argument itself must be above 0: a search may come close to 0
// but does not hand the kernel a shape or degrees of freedom of exactly 0.
const double kZero = 1.0e-300;
const double kInf = 1.0e300;
const double kTent4 = 1.0e4;                   // top of the noncentrality searches
// In double precision this is the largest number below 1, so the cap excludes P = 1 and nothing
// else under it.
const double kPMax = 1.0 - 1.0e-16;            // largest P of the noncentral families
const SearchSettings kPositive{kZero, kInf};   // shapes and degrees of freedom
const SearchSettings kNonNegative{0.0, kInf};  // statistics and counts

// Matching the smaller tail keeps relative precision. With Q = 1e-20, P rounds to 1 and says
// nothing about the argument, while Q still fixes it to full precision. A tie, P = Q = 0.5, goes
// to the lower tail.
TailTarget smaller_tail(const double* p, const double* q) { return {*p <= *q, *p, *q}; }

// P in [0, 1], then Q in [0, 1] (or (0, 1] when `q_open`), as statuses -2 and -3.
bool check_pq(const double* p, const double* q, bool q_open, int* status, double* bound) {
  // The || ends at the first failure, so a bad P is reported even when Q is bad too. True means
  // that *status is set and the driver must return.
  return check_range(*p, 0.0, 1.0, false, -2, status, bound) ||
         check_range(*q, 0.0, 1.0, q_open, -3, status, bound);
}

// The tail a noncentral driver matches. It is given P (in [0, 1 - 1e-16],
// status -2); when it is also given a Q that completes P to 1 and is the
// smaller tail, it matches the upper tail to Q, so that upper-tail
// probabilities below 1e-16 can be asked for.
bool noncentral_target(const double* p, const double* q, TailTarget* target, int* status,
                       double* bound) {
  // Q counts only if it passes every test here. P = 1 with Q = 1e-17 is accepted, because the sum
  // rounds to 1, and the upper tail is matched to 1e-17; P = 0.3 with Q = 0.7 matches P, since Q
  // is not the smaller. A Q that does not fit P raises no error and is simply left out of the
  // target.
  const double eps = kMachineEps;
  bool from_q = *q > 0.0 && *q <= 1.0 && *q < *p && std::fabs(*p + *q - 0.5 - 0.5) <= 3.0 * eps;
  // This return comes before the range check on purpose: a P that has rounded to 1 would fail it,
  // although Q describes the request exactly.
  if (from_q) {
    *target = {false, *p, *q};
    return false;
  }
  if (check_range(*p, 0.0, kPMax, false, -2, status, bound)) return true;
  *target = {true, *p, *q};
  return false;
}

// PR and OMPR in [0, 1], as statuses -6 and -7.
bool check_success_pair(const double* pr, const double* ompr, int* status, double* bound) {
  return check_range(*pr, 0.0, 1.0, false, -6, status, bound) ||
         check_range(*ompr, 0.0, 1.0, false, -7, status, bound);
}

// PR (with OMPR = 1 - PR) by the zero finder on [0, 1]; tails(pr, ompr, ...)
// evaluates the distribution.
template <class Tails>
void solve_success_probability(double* pr, double* ompr, const TailTarget& target, Tails tails,
                               int* status, double* bound) {
  // PR is the unknown whichever tail is matched. Each trial value is paired with its complement
  // because the kernels need both numbers, and OMPR is derived once more from the final PR so that
  // the pair handed back sums to 1.
  SearchResult r = search_tail_bracket(0.0, 1.0, pr, target, [&](double v, double* cum, double* ccum) {
    double w = 1.0 - v;
    tails(&v, &w, cum, ccum);
  });
  *ompr = 1.0 - *pr;
  search_outcome(r, 0.0, 1.0, status, bound);
}

}  // namespace

void cdfbet(int* which, double* p, double* q, double* x, double* y, double* a, double* b, int* status,
            double* bound) {
  // The argument being solved for is left out of the checks, as it is an output and may hold
  // anything on entry. The ranges are tested before the sums, so a pair with a value outside [0,
  // 1] is reported as a range error, not as a bad sum.
  if (check_which(*which, 4, status, bound)) return;
  if (*which != 1 && check_pq(p, q, false, status, bound)) return;
  if (*which != 2) {
    if (check_range(*x, 0.0, 1.0, false, -4, status, bound)) return;
    if (check_range(*y, 0.0, 1.0, false, -5, status, bound)) return;
  }
  if (*which != 3 && check_lower(*a, 0.0, true, -6, status, bound)) return;
  if (*which != 4 && check_lower(*b, 0.0, true, -7, status, bound)) return;
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;
  if (*which != 2 && check_sum_one(*x, *y, 4, status, bound)) return;

  *status = 0;
  if (*which == 1) {
    cumbet(x, y, a, b, p, q);
    return;
  }
  TailTarget target = smaller_tail(p, q);
  SearchResult r;
  if (*which == 2) {
    // X for the lower tail, Y for the upper, so that the smaller of the two
    // is solved for directly.
    if (target.lower) {
      r = search_tail_bracket(0.0, 1.0, x, target, [&](double v, double* cum, double* ccum) {
        double w = 1.0 - v;
        cumbet(&v, &w, a, b, cum, ccum);
      });
      *y = 1.0 - *x;
    } else {
      // Here v stands for Y and w for X, hence the swapped order in the cumbet call. With A = B =
      // 1 the upper tail equals Y, so Q = 1e-20 gives Y = 1e-20 and X rounds to 1; solving for X
      // and subtracting would have returned Y = 0.
      r = search_tail_bracket(0.0, 1.0, y, target, [&](double v, double* cum, double* ccum) {
        double w = 1.0 - v;
        cumbet(&w, &v, a, b, cum, ccum);
      });
      *x = 1.0 - *y;
    }
    search_outcome(r, 0.0, 1.0, status, bound);
    return;
  }
  // A and B share one search because only the position of the trial value in the cumbet call
  // differs. target_value points at the caller's variable, which receives the result, while the
  // trial values travel in v.
  double* target_value = *which == 3 ? a : b;
  r = search_tail(kPositive, 5.0, target_value, target, [&](double v, double* cum, double* ccum) {
    if (*which == 3) {
      cumbet(x, y, &v, b, cum, ccum);
    } else {
      cumbet(x, y, a, &v, cum, ccum);
    }
  });
  search_outcome(r, kZero, kInf, status, bound);
}

void cdfbin(int* which, double* p, double* q, double* s, double* xn, double* pr, double* ompr,
            int* status, double* bound) {
  if (check_which(*which, 4, status, bound)) return;
  if (*which != 1 && check_pq(p, q, false, status, bound)) return;
  if (*which != 2) {
    if (check_lower(*s, 0.0, false, -4, status, bound)) return;
    // S may equal XN, where P is 1, but may not exceed it. The comparison is skipped for which 3,
    // since XN is then the unknown.
    if (*which != 3 && *s > *xn) {
      *status = -4;
      *bound = *xn;
      return;
    }
  }
  if (*which != 3 && check_lower(*xn, 0.0, true, -5, status, bound)) return;
  if (*which != 4 && check_success_pair(pr, ompr, status, bound)) return;
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;
  if (*which != 4 && check_sum_one(*pr, *ompr, 4, status, bound)) return;

  *status = 0;
  if (*which == 1) {
    cumbin(s, xn, pr, ompr, p, q);
    return;
  }
  TailTarget target = smaller_tail(p, q);
  SearchResult r;
  // S and XN are treated as real numbers here and in cumbin, so a solution is in general not an
  // integer; a caller who needs a count has to round it.
  if (*which == 2) {
    // S lies in [0, XN]: the usual start of 5 is kept inside that range
    // (a start outside it would stop the run).
    r = search_tail({0.0, *xn}, fifdmin1(5.0, *xn), s, target,
                    [&](double v, double* cum, double* ccum) { cumbin(&v, xn, pr, ompr, cum, ccum); });
    search_outcome(r, 0.0, *xn, status, bound);
  } else if (*which == 3) {
    // For trial values of XN up to S, cumbin returns P = 1 and Q = 0. The function is therefore
    // flat at first and starts to fall only beyond S: with S = 10 the start value 5 lies on the
    // flat part and the search has to move up.
    r = search_tail(kPositive, 5.0, xn, target,
                    [&](double v, double* cum, double* ccum) { cumbin(s, &v, pr, ompr, cum, ccum); });
    search_outcome(r, kZero, kInf, status, bound);
  } else {
    solve_success_probability(
        pr, ompr, target,
        [&](double* v, double* w, double* cum, double* ccum) { cumbin(s, xn, v, w, cum, ccum); }, status,
        bound);
  }
}

void cdff(int* which, double* p, double* q, double* f, double* dfn, double* dfd, int* status,
          double* bound) {
  if (check_which(*which, 4, status, bound)) return;
  // Q = 0 is refused because only an infinite F has an empty upper tail. cdfbet and cdfbin accept
  // it, as X = 1 or S = XN reaches it.
  if (*which != 1 && check_pq(p, q, true, status, bound)) return;
  if (*which != 2 && check_lower(*f, 0.0, false, -4, status, bound)) return;
  if (*which != 3 && check_lower(*dfn, 0.0, true, -5, status, bound)) return;
  if (*which != 4 && check_lower(*dfd, 0.0, true, -6, status, bound)) return;
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;

  *status = 0;
  if (*which == 1) {
    cumf(f, dfn, dfd, p, q);
    return;
  }
  TailTarget target = smaller_tail(p, q);
  SearchResult r;
  if (*which == 2) {
    r = search_tail(kNonNegative, 5.0, f, target,
                    [&](double v, double* cum, double* ccum) { cumf(&v, dfn, dfd, cum, ccum); });
    search_outcome(r, 0.0, kInf, status, bound);
    return;
  }
  double* target_value = *which == 3 ? dfn : dfd;
  // P is not monotone in the degrees of freedom for every F, so more than one value can fit the
  // request; the result is a solution, not necessarily the only one.
  r = search_tail(kPositive, 5.0, target_value, target, [&](double v, double* cum, double* ccum) {
    if (*which == 3) {
      cumf(f, &v, dfd, cum, ccum);
    } else {
      cumf(f, dfn, &v, cum, ccum);
    }
  });
  search_outcome(r, kZero, kInf, status, bound);
}

void cdffnc(int* which, double* p, double* q, double* f, double* dfn, double* dfd, double* phonc,
            int* status, double* bound) {
  if (check_which(*which, 5, status, bound)) return;
  TailTarget target{true, *p, *q};
  // P and Q are not required to sum to 1 here, unlike in the central drivers: noncentral_target
  // decides which of them is used. Its default of the lower tail is set above only so that target
  // has a value for which 1.
  if (*which != 1 && noncentral_target(p, q, &target, status, bound)) return;
  if (*which != 2 && check_lower(*f, 0.0, false, -4, status, bound)) return;
  if (*which != 3 && check_lower(*dfn, 0.0, true, -5, status, bound)) return;
  if (*which != 4 && check_lower(*dfd, 0.0, true, -6, status, bound)) return;
  if (*which != 5 && check_lower(*phonc, 0.0, false, -7, status, bound)) return;

  *status = 0;
  if (*which == 1) {
    cumfnc(f, dfn, dfd, phonc, p, q);
    return;
  }
  SearchResult r;
  switch (*which) {
    case 2:
      r = search_tail(kNonNegative, 5.0, f, target, [&](double v, double* cum, double* ccum) {
        cumfnc(&v, dfn, dfd, phonc, cum, ccum);
      });
      search_outcome(r, 0.0, kInf, status, bound);
      break;
    case 3:
      r = search_tail(kPositive, 5.0, dfn, target, [&](double v, double* cum, double* ccum) {
        cumfnc(f, &v, dfd, phonc, cum, ccum);
      });
      search_outcome(r, kZero, kInf, status, bound);
      break;
    case 4:
      r = search_tail(kPositive, 5.0, dfd, target, [&](double v, double* cum, double* ccum) {
        cumfnc(f, dfn, &v, phonc, cum, ccum);
      });
      search_outcome(r, kZero, kInf, status, bound);
      break;
    default:
      // The upper limit applies to the search alone; a PHONC passed in as an argument is checked
      // only for being at least 0. At the limit of 1e4 the Poisson weights in the kernel have mean
      // 5000 and standard deviation about 71, so its 1000 terms in each direction reach some 14
      // deviations out.
      r = search_tail({0.0, kTent4}, 5.0, phonc, target, [&](double v, double* cum, double* ccum) {
        cumfnc(f, dfn, dfd, &v, cum, ccum);
      });
      search_outcome(r, 0.0, kTent4, status, bound);
      break;
  }
}

void cdfgam(int* which, double* p, double* q, double* x, double* shape, double* scale, int* status,
            double* bound) {
  if (check_which(*which, 4, status, bound)) return;
  if (*which != 1 && check_pq(p, q, true, status, bound)) return;
  if (*which != 2 && check_lower(*x, 0.0, false, -4, status, bound)) return;
  if (*which != 3 && check_lower(*shape, 0.0, true, -5, status, bound)) return;
  if (*which != 4 && check_lower(*scale, 0.0, true, -6, status, bound)) return;
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;

  *status = 0;
  if (*which == 1) {
    // SCALE multiplies X, so it acts as a rate: doubling SCALE halves the X that belongs to a
    // given P.
    double xscale = *x * *scale;
    cumgam(&xscale, shape, p, q);
    return;
  }
  // X and SCALE enter the distribution only through their product, so both cases invert for xx = X
  // * SCALE and divide by the known factor. With SHAPE = 1 and P = 0.5, xx is ln 2 = 0.693, and
  // SCALE = 2 then gives X = 0.347.
  if (*which == 2 || *which == 4) {
    // The incomplete gamma ratio is inverted directly.
    const double start = -1.0;
    double xx;
    int ierr;
    gaminv(shape, &xx, &start, p, q, &ierr);
    // Only a negative ierr counts as a failure. It ends the call with status 10 before X or SCALE
    // is written.
    if (ierr < 0) {
      *status = 10;
      return;
    }
    if (*which == 2) {
      *x = xx / *scale;
    } else {
      *scale = xx / *x;
    }
    return;
  }
  SearchResult r = search_tail(
      kPositive, 5.0, shape, smaller_tail(p, q),
      [&](double v, double* cum, double* ccum) {
        double xscale = *x * *scale;
        cumgam(&xscale, &v, cum, ccum);
      },
      true);
  // An aborted search has no outcome to translate, so it is reported as status 10, the same code
  // as a failed inversion above, and search_outcome is skipped.
  if (r.aborted) {
    *status = 10;
    return;
  }
  search_outcome(r, kZero, kInf, status, bound);
}

void cdfnbn(int* which, double* p, double* q, double* s, double* xn, double* pr, double* ompr,
            int* status, double* bound) {
  if (check_which(*which, 4, status, bound)) return;
  if (*which != 1 && check_pq(p, q, true, status, bound)) return;
  if (*which != 2 && check_lower(*s, 0.0, false, -4, status, bound)) return;
  // XN = 0 is allowed, unlike in cdfbin, which is why S and XN can share the search range that
  // includes 0 below.
  if (*which != 3 && check_lower(*xn, 0.0, false, -5, status, bound)) return;
  if (*which != 4 && check_success_pair(pr, ompr, status, bound)) return;
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;
  if (*which != 4 && check_sum_one(*pr, *ompr, 4, status, bound)) return;

  *status = 0;
  if (*which == 1) {
    cumnbn(s, xn, pr, ompr, p, q);
    return;
  }
  TailTarget target = smaller_tail(p, q);
  SearchResult r;
  // PR is handled first because it needs the bounded search on [0, 1] and has to update OMPR as
  // well; the two remaining unknowns run over [0, 1e300].
  if (*which == 4) {
    solve_success_probability(
        pr, ompr, target,
        [&](double* v, double* w, double* cum, double* ccum) { cumnbn(s, xn, v, w, cum, ccum); }, status,
        bound);
    return;
  }
  double* target_value = *which == 2 ? s : xn;
  r = search_tail(kNonNegative, 5.0, target_value, target, [&](double v, double* cum, double* ccum) {
    if (*which == 2) {
      cumnbn(&v, xn, pr, ompr, cum, ccum);
    } else {
      cumnbn(s, &v, pr, ompr, cum, ccum);
    }
  });
  search_outcome(r, 0.0, kInf, status, bound);
}

void cdfnor(int* which, double* p, double* q, double* x, double* mean, double* sd, int* status,
            double* bound) {
  *status = 0;
  if (check_which(*which, 4, status, bound)) return;
  if (*which != 1) {
    // Both tails must be above 0, since the quantile is infinite otherwise. P = 1 still passes
    // when Q is tiny, for example 1e-20, because the sum rounds to 1 and dinvnr works from the
    // smaller tail.
    if (check_range(*p, 0.0, 1.0, true, -2, status, bound)) return;
    if (check_range(*q, 0.0, 1.0, true, -3, status, bound)) return;
  }
  if (*which != 4 && check_lower(*sd, 0.0, true, -6, status, bound)) return;
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;

  if (*which == 1) {
    double z = (*x - *mean) / *sd;
    cumnor(&z, p, q);
    return;
  }
  // z is the standard normal quantile, and the three cases solve z = (X - MEAN) / SD for one
  // unknown. P = 0.975 gives z = 1.96, so MEAN = 10 and SD = 2 lead to X = 13.92.
  double z = dinvnr(p, q);
  if (*which == 2) {
    *x = *sd * z + *mean;
  } else if (*which == 3) {
    *mean = *x - *sd * z;
  } else {
    *sd = (*x - *mean) / z;
  }
}

void cdfpoi(int* which, double* p, double* q, double* s, double* xlam, int* status, double* bound) {
  if (check_which(*which, 3, status, bound)) return;
  if (*which != 1 && check_pq(p, q, true, status, bound)) return;
  if (*which != 2 && check_lower(*s, 0.0, false, -4, status, bound)) return;
  if (*which != 3 && check_lower(*xlam, 0.0, false, -5, status, bound)) return;
  if (*which != 1 && check_sum_one(*p, *q, 3, status, bound)) return;

  *status = 0;
  if (*which == 1) {
    cumpoi(s, xlam, p, q);
    return;
  }
  // Some requests have no solution for S. With XLAM = 1 the smallest P is that of S = 0, e^-1 =
  // 0.368, so P = 0.2 cannot be met and search_outcome reports it through *status and *bound.
  double* target_value = *which == 2 ? s : xlam;
  SearchResult r =
      search_tail(kNonNegative, 5.0, target_value, smaller_tail(p, q), [&](double v, double* cum, double* ccum) {
        if (*which == 2) {
          cumpoi(&v, xlam, cum, ccum);
        } else {
          cumpoi(s, &v, cum, ccum);
        }
      });
  search_outcome(r, 0.0, kInf, status, bound);
}

void cdfchn(int* which, double* p, double* q, double* x, double* df, double* pnonc, int* status,
            double* bound) {
  if (check_which(*which, 4, status, bound)) return;
  TailTarget target{true, *p, *q};
  if (*which != 1 && noncentral_target(p, q, &target, status, bound)) return;
  if (*which != 2 && check_lower(*x, 0.0, false, -4, status, bound)) return;
  if (*which != 3 && check_lower(*df, 0.0, true, -5, status, bound)) return;
  if (*which != 4 && check_lower(*pnonc, 0.0, false, -6, status, bound)) return;

  *status = 0;
  if (*which == 1) {
    cumchn(x, df, pnonc, p, q);
    return;
  }
  SearchResult r;
  // P rises with X but falls as DF or PNONC grows, so the three searches do not all run in the
  // same direction although their calls look alike.
  if (*which == 2) {
    r = search_tail(kNonNegative, 5.0, x, target,
                    [&](double v, double* cum, double* ccum) { cumchn(&v, df, pnonc, cum, ccum); });
    search_outcome(r, 0.0, kInf, status, bound);
  } else if (*which == 3) {
    r = search_tail(kPositive, 5.0, df, target,
                    [&](double v, double* cum, double* ccum) { cumchn(x, &v, pnonc, cum, ccum); });
    search_outcome(r, kZero, kInf, status, bound);
  } else {
    r = search_tail({0.0, kTent4}, 5.0, pnonc, target,
                    [&](double v, double* cum, double* ccum) { cumchn(x, df, &v, cum, ccum); });
    search_outcome(r, kZero, kTent4, status, bound);
  }
}
