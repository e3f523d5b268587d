// The normal distribution of the library: its distribution function and
// quantile, used by the t-quantile start value and the normal driver.
#pragma once

// *result = P(Z <= arg), *ccum = P(Z > arg), by Cody's rational Chebyshev
// approximations (ACM TOMS 715); values below the smallest normalised
// number are returned as 0.
void cumnor(const double* arg, double* result, double* ccum);
// Start value for the normal quantile of p: a rational function of
// sqrt(-2 ln p).
double stvaln(const double* p);
// The normal quantile with lower tail p and upper tail q: Newton's method on
// the smaller of the two, at most 100 steps, until the relative change is
// below 1e-13 (else the start value).
double dinvnr(const double* p, const double* q);
