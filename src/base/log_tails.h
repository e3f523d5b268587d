// Logarithms of upper-tail probabilities that stay finite where the
// probabilities themselves are below the smallest double, and the 1-df
// chi-square statistic of a given log tail. No state: safe inside parallel
// loops.
#pragma once

// ln P(X > x) for a chi-square X with df degrees of freedom (x > 0).
double log_chisq_upper(double x, double df);
// ln P(F > f) for an F statistic with (df1, df2) degrees of freedom (f > 0).
double log_F_upper(double df1, double df2, double f);
// The chi-square statistic with 1 df whose natural log upper tail is
// `log_p` (log_p < 0); exact to double precision for tails below 1e-300,
// where qchisq has no representable p to work from.
double chisq1_from_log_upper(double log_p);
