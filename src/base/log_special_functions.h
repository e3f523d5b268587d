// Logarithmic special functions of the distribution families: a second
// ln Gamma, the Stirling remainders, the log of the normal tail, and the
// double-named forms of ln B, ln Gamma, ln(1 + a), ln(1 - x) and e^x - 1.
// The remainders and the normal-tail logarithm end the run (status 1,
// message on standard error) outside their domains.
#pragma once

// ln Gamma(x) for x > 0 by rational approximation on [2, 3] and Stirling's
// series above 6.
double alngam(const double* x);
// ln of the upper normal tail beyond |x|, for |x| >= 5.
double dlanor(const double* x);
// ln Gamma(z) minus Stirling's approximation, for z > 0.
double dstrem(const double* z);
// The remainder when ln B(a, b) is approximated by Stirling's formula.
double dbetrm(const double* a, const double* b);
// ln B(a, b), ln Gamma(a), ln(1 + a), ln(1 - x), e^x - 1.
double dlnbet(const double* a0, const double* b0);
double dlngam(const double* a);
double dln1px(const double* a);
double dln1mx(const double* x);
double dexpm1(const double* x);
