// Small descriptive statistics of the kernels: sample variance and mean of a
// double array, variance of an Eigen vector (centring it), in-place
// standardisation with missing values, and the covariance matrix of columns.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

// The array forms live in their own namespace. The base utilities hold a
// read-only `var`/`mean` on `const std::vector<double>&` whose `var` returns 0
// for fewer than two values; this `var` returns NaN for one value. Were both
// at global scope, a call on a non-const vector would pick this one silently
// (binding to a non-const reference ranks better), so every caller names the
// one it means: `kernel_stats::var(v)` here, plain `var(v)` for the base one.
// Do not bring this namespace in with a using-directive.
namespace kernel_stats {

// Sample variance Σ(x − m)²/(n − 1). No small-n guard: one value gives NaN
// (0/0), an empty array −0 (0 divided by −1). `x` is not changed.
double var(std::vector<double>& x);
// Arithmetic mean Σx/n; NaN for an empty array. `x` is not changed.
double mean(std::vector<double>& x);

}  // namespace kernel_stats

// Centres `x` on its mean in place and returns Σx²/(n − 1) over the centred
// entries.
double var(Eigen::VectorXd& x);

// Standardises the present entries of `x` in place (entries of 1e9 or more
// are missing and left untouched): centred on their mean, then divided by
// their sample standard deviation when there are at least two of them and it
// exceeds 1e-30.
void getStd(Eigen::VectorXd& x);

// S becomes the covariance matrix of the columns of X (divisor rows − 1).
void cov(const Eigen::MatrixXd& X, Eigen::MatrixXd& S);

// Sampling without replacement by name only: it is part of the kernel
// library's interface, and no caller relies on it doing anything. It returns
// at once, without reading or changing `a` or the two counts.
void sample_norep(std::vector<int32_t>& a, int32_t n, int32_t k);

// alpha X'X as one symmetric rank update (SYRK) of its lower triangle,
// mirrored onto the upper, so that the result is exactly symmetric.
Eigen::MatrixXd cross_product(const Eigen::MatrixXd& X, double alpha = 1.0);
