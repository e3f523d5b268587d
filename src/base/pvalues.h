// P-values of chi-square and t statistics.
#pragma once

// Upper-tail probability of a chi-square statistic `x` with `df` degrees of
// freedom.
double pchisq(double x, double df);
// The chi-square statistic whose upper-tail probability is `q`.
double qchisq(double q, double df);
// Two-sided p-value of a t statistic with `df` degrees of freedom.
double pT(double t, double df);
