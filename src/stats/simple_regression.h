// Least-squares regression of one response on one explanatory vector.
//
// Every kernel empties the result list first and then appends, in order:
//   slope b, its standard error, its two-sided p-value
//   (and, for the double-array form, r² and Pearson's r).
// When x does not vary the slope is 0 and the p-value 1 (the standard error
// is -9 for the Eigen forms, 0 for the array form). No missing-value handling:
// callers drop missing entries first.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

// Simple regression with an intercept. Unequal lengths or an empty y end the
// run. A perfect fit gives SE 0 and p -9 (the t statistic is not finite).
void reg(const Eigen::VectorXd& y, const Eigen::VectorXd& x, std::vector<double>& rst);

// Regression through the origin of vectors from which `k` covariates (plus
// the intercept) have already been regressed out: raw sums of squares and
// products, n − k − 2 residual degrees of freedom (p -9 when not positive).
void adjusted_reg(const Eigen::VectorXd& y, const Eigen::VectorXd& x, std::vector<double>& rst,
                  int k);

// adjusted_reg from the sums it forms: yy = y'y, xy = x'y, xx = x'x over n
// individuals.
void adjusted_slope(double yy, double xy, double xx, int64_t n, int k, std::vector<double>& rst);

// Simple regression with an intercept on double arrays; rst also gets r² and
// r. Returns a 3 x 3 table, filled only when `table` is true (zeros
// otherwise): row 0 the intercept (estimate, SE, p), row 1 the slope
// (estimate, SE, p), row 2 column 0 r². A perfect fit (SE 0, coefficient not
// 0) has p 0. Unequal or zero lengths end the run.
Eigen::MatrixXd reg(const std::vector<double>& y, const std::vector<double>& x,
                    std::vector<double>& rst, bool table);
