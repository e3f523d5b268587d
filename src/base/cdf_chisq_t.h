// Chi-square and Student's t distributions of the library: the distribution
// functions and the drivers cdfchi and cdft, which compute any one of their
// arguments from the others.
//
// Driver convention: every argument is passed by address; *which chooses the
// value computed; *status 0 means computed, -k that the k-th argument is out
// of range (with *bound the end of the range it left), 1 or 2 that the answer
// lies below or above the search range (*bound that end), 3 that P + Q is
// not 1, and 10 (cdfchi) that the incomplete gamma ratio failed during the
// search. P is the lower and Q the upper tail.
#pragma once

// The gamma distribution with shape a at x: cum = P(a, x), ccum = Q(a, x);
// 0 and 1 for x <= 0.
void cumgam(const double* x, const double* a, double* cum, double* ccum);
// The chi-square distribution: cumgam(x/2, df/2).
void cumchi(const double* x, const double* df, double* cum, double* ccum);
// The beta distribution at x with y = 1 - x: 0 and 1 for x <= 0, 1 and 0 for
// y <= 0, else the incomplete beta ratio (its error code discarded).
void cumbet(const double* x, const double* y, const double* a, const double* b, double* cum,
            double* ccum);
// Student's t distribution with df degrees of freedom.
void cumt(const double* t, const double* df, double* cum, double* ccum);
// Start value for the t quantile: the normal quantile corrected by four
// terms in 1/df.
double dt1(const double* p, const double* q, const double* df);

// which 1: P and Q from X and DF; 2: X from P, Q, DF; 3: DF from P, Q, X.
void cdfchi(int* which, double* p, double* q, double* x, double* df, int* status, double* bound);
// which 1: P and Q from T and DF; 2: T from P, Q, DF; 3: DF from P, Q, T.
void cdft(int* which, double* p, double* q, double* t, double* df, int* status, double* bound);
