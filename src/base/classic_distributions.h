// Classic distribution functions: log-gamma, the incomplete beta and gamma
// ratios, p-values of t, F and chi-square statistics, and the normal
// distribution with its quantile. No state: safe inside parallel loops.
//
// Failures: `betai` with x outside [0, 1] ends the run; the incomplete-gamma
// routines throw VarnError with their message, which ends the run at the
// program entry.
#pragma once

// ln Γ(x) for x > 0 (Lanczos approximation).
double gammln(double x);
// Continued fraction of the incomplete beta ratio (used by betai).
double betacf(double a, double b, double x);
// The regularized incomplete beta function I_x(a, b).
double betai(double a, double b, double x);
// Upper-tail probability of an F statistic with (df1, df2) degrees of freedom.
double F_prob(double df1, double df2, double F);
// Two-sided p-value of a t statistic; halved when `two_sided` is false.
double t_prob(double df, double t, bool two_sided);
// Series for P(a, x) into `result`; ln Γ(a) into `log_gamma`.
void gser(double& result, double a, double x, double& log_gamma);
// Continued fraction for Q(a, x) into `result`; ln Γ(a) into `log_gamma`.
void gcf(double& result, double a, double x, double& log_gamma);
// The regularized lower incomplete gamma function P(a, x).
double gammp(double a, double x);
// Upper-tail probability of a chi-square statistic x with df degrees of
// freedom; -9 when x is not finite.
double chi_prob(double df, double x);
// Upper-tail normal probability P(Z > x) (Abramowitz-Stegun 26.2.17,
// absolute error below 7.5e-8).
double pnorm(double x);
// Standard normal density.
double dnorm(double x);
// Fourth-order series correction x + qnorm_sub(x, y) of a normal quantile
// estimate x whose tail error divided by the density is y.
double qnorm_sub(double x, double y);
// The standard normal quantile whose upper-tail probability is p (`lower`
// false) or whose lower-tail probability is p (`lower` true), accurate to
// about 1e-13 relative; ±infinity at p = 0 and 1, NaN outside [0, 1].
double qnorm(double p, bool lower);
