// Inverse of the incomplete gamma ratio (the method of DiDonato and Morris,
// ACM TOMS 654) and the leading factor it iterates with.
#pragma once

// e^-x x^a / Gamma(a).
double rcomp(const double* a, const double* x);

// *x with P(a, x) = p and Q(a, x) = q. A start value *x0 > 0 is used as
// given; otherwise the routine chooses its own. *ierr >= 0 on success (the
// number of Schroeder iterations taken); negative on failure: -2 a <= 0,
// -3 or -8 no usable start or step, -4 p + q differs from 1, -6 more than 20
// iterations, -7 an iterate fell to 0 or below.
void gaminv(const double* a, double* x, const double* x0, const double* p, const double* q, int* ierr);
