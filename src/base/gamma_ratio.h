// Regularised incomplete gamma ratios P(a, x) and Q(a, x) = 1 - P(a, x).
// Pure functions of their arguments: safe on many threads at once.
#pragma once

// *ans = P(a, x), *qans = Q(a, x) for a >= 0, x >= 0, not both 0.
// *ind chooses the accuracy: 0 about 14 significant digits, 1 about 6,
// anything else about 3. An argument out of range is reported by setting
// both *ans and *qans to 2.
void gratio(const double* a, const double* x, double* ans, double* qans, const int* ind);

// P(a, x) and Q(a, x) for a <= 1, given r = e^-x x^a / Gamma(a); the series
// and continued fraction stop at relative size eps.
void grat1(const double* a, const double* x, const double* r, double* p, double* q,
           const double* eps);
