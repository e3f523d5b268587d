// Distribution functions of the library's other families: binomial, F,
// noncentral F, negative binomial, Poisson and noncentral chi-square.
// Each writes the lower tail to *cum and the upper tail to *ccum.
#pragma once

// Binomial: at most s successes in xn trials with success probability pr
// (ompr = 1 - pr).
void cumbin(const double* s, const double* xn, const double* pr, const double* ompr, double* cum,
            double* ccum);
// F with dfn and dfd degrees of freedom.
void cumf(const double* f, const double* dfn, const double* dfd, double* cum, double* ccum);
// Noncentral F: a Poisson-weighted sum of incomplete beta ratios.
void cumfnc(const double* f, const double* dfn, const double* dfd, const double* pnonc, double* cum,
            double* ccum);
// Negative binomial: at most s failures before the xn-th success.
void cumnbn(const double* s, const double* xn, const double* pr, const double* ompr, double* cum,
            double* ccum);
// Poisson with mean xlam: at most s events.
void cumpoi(const double* s, const double* xlam, double* cum, double* ccum);
// Noncentral chi-square: a Poisson-weighted sum of central chi-square tails.
void cumchn(const double* x, const double* df, const double* pnonc, double* cum, double* ccum);
