// Elementary statistics of double vectors, correlation in three forms,
// standardisation with missing values, index utilities and floating-point
// predicates.
#pragma once

#include <type_traits>
#include <vector>

#include <Eigen/Dense>

// Sum of the elements; 0 for an empty vector.
double sum(const std::vector<double>& x);
// Arithmetic mean; NaN for an empty vector.
double mean(const std::vector<double>& x);
// Sample variance (divisor n-1); 0 for fewer than two values.
double var(const std::vector<double>& x);
// Sample covariance (divisor n-1) over the n = x.size() first elements of
// both vectors; 0 for empty vectors, NaN for n = 1. `y` must be at least as
// long as `x`.
double cov(const std::vector<double>& x, const std::vector<double>& y);
// Sum of x*w over the sum of w. Different lengths end the run.
double weight_mean(const std::vector<double>& x, const std::vector<double>& w);
// Sum of squares; 0 for an empty vector.
double ssy(const std::vector<double>& x);
// Square of the sum divided by n; NaN for an empty vector.
double msy(const std::vector<double>& x);
// The element at position n/2 of the sorted values (the upper middle value
// for even n); NaN for an empty vector. The caller's vector is not reordered.
double median(std::vector<double> x);

// Pearson correlation; 0 when either sample variance is not positive.
// Different lengths or empty vectors end the run.
double cor(const std::vector<double>& x, const std::vector<double>& y);
// With `covariance`: x.y/(n-1). Else with `centred`: x.y/sqrt(x.x y.y).
// Else the Pearson correlation from raw sums. Different lengths end the run
// (message on standard output only).
double cor(const Eigen::VectorXd& x, const Eigen::VectorXd& y, bool centred, bool covariance);
// With `covariance`: out = Y' x / (n-1), n the length of x. The correlation
// form is not available and ends the run, as does a length of x different
// from the row count of Y (messages on standard output only).
void cor(Eigen::VectorXd& out, const Eigen::VectorXd& x, const Eigen::MatrixXd& Y, bool unused,
         bool covariance);

// Values of 1e9 or more count as missing in `standardise`.
constexpr double STANDARDISE_MISSING = 1e9;
// Centres the values of `v` below 1e9 on their mean (summed in double, in
// index order) and sets the others (1e9 or more, or not a number) to 0. `v`
// is any vector with size() and operator[]: a std::vector, an Eigen vector or
// a map of a float array (each result rounded to the element type).
template <class Vec>
void centre_present(Vec& v) {
  const auto n = v.size();
  double total = 0.0, count = 0.0;
  for (decltype(v.size()) i = 0; i < n; ++i) {
    const double x = v[i];
    if (x < STANDARDISE_MISSING) {
      total += x;
      count += 1.0;
    }
  }
  // No present value: 0/0, but then every element becomes 0 all the same.
  const double m = total / count;
  using Elem = typename std::decay<decltype(v[0])>::type;
  for (decltype(v.size()) i = 0; i < n; ++i) {
    const double x = v[i];
    v[i] = x < STANDARDISE_MISSING ? static_cast<Elem>(x - m) : Elem(0);
  }
}
// Centres the present values on their mean and sets missing ones to 0; with
// `scale` also divides every element by the sample standard deviation over
// all elements (all become 0 when it is not above 1e-30).
void standardise(std::vector<double>& v, bool scale);

// Positions of the k smallest values, in the order of the slots that kept
// them (not sorted). An empty `values` ends the run.
void get_bottom_indices(std::vector<int>& out, const std::vector<double>& values, int k);
// Sorts ascending and removes repeated values.
void getUnique(std::vector<int>& v);

// True when |a - b| is strictly below the double machine epsilon.
bool FloatEqual(double a, double b);
// True when x is neither NaN nor infinite.
bool realnum(double x);

// Writes `text` and a line feed to standard output only and ends the run with
// status 1 (for the few failures that are not written to the run log); inside
// a parallel region it throws VarnError with that text instead.
[[noreturn]] void exit_with_screen_message(const char* text);
