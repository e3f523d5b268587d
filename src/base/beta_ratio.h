// Regularised incomplete beta ratio I_x(a, b) and its complement, with the
// series, continued fraction and asymptotic expansions it chooses between.
// Pure functions of their arguments: safe on many threads at once.
#pragma once

// *w = I_x(a, b), *w1 = 1 - I_x(a, b) for a, b >= 0 (not both 0),
// 0 <= x <= 1 and y = 1 - x. *ierr: 0 success; 1 a or b negative; 2 a = b = 0;
// 3 x outside [0, 1]; 4 y outside [0, 1]; 5 x + y differs from 1 by more
// than 3 eps; 6 x = a = 0; 7 y = b = 0. On an error w and w1 are 0.
void bratio(const double* a, const double* b, const double* x, const double* y, double* w,
            double* w1, int* ierr);

// x^a y^b / B(a, b).
double brcomp(const double* a, const double* b, const double* x, const double* y);
// exp(mu) x^a y^b / B(a, b) (mu by value).
double brcmp1(int mu, const double* a, const double* b, const double* x, const double* y);
// I_x(a, b) by its power series, for b <= 1 or b x <= 0.7; 0 when x = 0.
double bpser(const double* a, const double* b, const double* x, const double* eps);
// I_x(a, b) - I_x(a + n, b) for a positive integer n (by value).
double bup(const double* a, const double* b, const double* x, const double* y, int n,
           const double* eps);
// I_x(a, b) by continued fraction, for a, b > 1 and lambda = (a + b) y - b.
double bfrac(const double* a, const double* b, const double* x, const double* y,
             const double* lambda, const double* eps);
// Adds to *w the asymptotic expansion of I_x(a, b) for a larger than b (at
// most 30 terms). *ierr is 1 when the expansion cannot be formed (then *w is
// left as it was), else 0.
void bgrat(const double* a, const double* b, const double* x, const double* y, double* w,
           const double* eps, int* ierr);
// I_x(a, b) by the asymptotic expansion for large a and b (lambda >= 0),
// carried to order 20 at most.
double basym(const double* a, const double* b, const double* lambda, const double* eps);
// 1 - I_x(a, b) for a <= min(eps, eps b), b x <= 1 and x <= 0.5.
double apser(const double* a, const double* b, const double* x, const double* eps);
// I_x(a, b) for b < min(eps, eps a) and x <= 0.5.
double fpser(const double* a, const double* b, const double* x, const double* eps);
