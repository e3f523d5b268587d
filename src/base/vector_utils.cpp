/*
 * Plain statistics over double vectors, built in layers: the mean rests on the sum, the variance
 * on the mean, and the std::vector correlation on variance and covariance. Bad input is met in two
 * ways: mismatched lengths end the run, while empty or constant data mostly give NaN or 0, which
 * callers must expect.
 */
#include "base/vector_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/kernel_fatal.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDoubleEpsilon = 2.220446049250313e-16;
}  // namespace

double sum(const std::vector<double>& x) {
  double s = 0.0;
  for (double v : x) s += v;
  return s;
}

double mean(const std::vector<double>& x) {
  if (x.empty()) return kNaN;
  return sum(x) / static_cast<double>(x.size());
}

double var(const std::vector<double>& x) {
  const std::size_t n = x.size();
  if (n < 2) return 0.0;
  const double m = mean(x);
  double ss = 0.0;
  for (double v : x) ss += (v - m) * (v - m);
  return ss / static_cast<double>(n - 1);
}

double cov(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  if (n == 0) return 0.0;
  if (y.size() < n) kernel_fatal("ERROR: the second vector is shorter than the first in cov.\n");
  double mx = 0.0, my = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += (x[i] - mx) * (y[i] - my);
  return s / static_cast<double>(n - 1);  // n = 1 gives 0/0
}

double weight_mean(const std::vector<double>& x, const std::vector<double>& w) {
  if (x.size() != w.size()) kernel_fatal("ERROR: different size of x and weight.\n");
  if (x.empty()) return kNaN;
  double sxw = 0.0, sw = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxw += x[i] * w[i];
    sw += w[i];
  }
  // Weights that sum to 0 are not caught: the division then gives NaN or an infinity.
  return sxw / sw;
}

double ssy(const std::vector<double>& x) {
  double s = 0.0;
  for (double v : x) s += v * v;
  return s;
}

double msy(const std::vector<double>& x) {
  if (x.empty()) return kNaN;
  const double s = sum(x);
  return s * s / static_cast<double>(x.size());
}

double median(std::vector<double> x) {
  if (x.empty()) return kNaN;
  auto mid = x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2);
  // Places at mid the value a full sort would put there, without sorting the rest: 4, 1, 3, 2
  // gives 3. The values must hold no NaN, which has no place in the ordering.
  std::nth_element(x.begin(), mid, x.end());
  return *mid;
}

double cor(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size() || x.empty()) kernel_fatal("Error: The lengths of x and y do not match.\n");
  const double vx = var(x), vy = var(y);
  // Written as negated comparisons so that a NaN variance also returns 0. A single element has
  // variance 0 and leaves here, before cov would compute 0/0.
  if (!(vx > 0.0) || !(vy > 0.0)) return 0.0;
  return cov(x, y) / std::sqrt(vx * vy);
}

void exit_with_screen_message(const char* text) {
  kernel_fatal_screen_only((std::string(text) + "\n").c_str());
}

double cor(const Eigen::VectorXd& x, const Eigen::VectorXd& y, bool centred, bool covariance) {
  if (x.size() != y.size()) exit_with_screen_message("The lenght of vectors not match.");
  const double n = static_cast<double>(x.size());
  const double sxy = x.dot(y);
  if (covariance) return sxy / (n - 1.0);
  const double sxx = x.squaredNorm(), syy = y.squaredNorm();
  // Relies on the caller's word that both vectors have mean 0; nothing here checks it.
  if (centred) return sxy / std::sqrt(sxx * syy);
  const double sx = x.sum(), sy = y.sum();
  // For x = 1, 2, 3 and y = 2, 4, 6 the numerator is 3*28 - 6*12 = 12 and the root is sqrt(24 * 6)
  // = 12, giving 1.
  return (n * sxy - sx * sy) / std::sqrt((n * syy - sy * sy) * (n * sxx - sx * sx));
}

void cor(Eigen::VectorXd& out, const Eigen::VectorXd& x, const Eigen::MatrixXd& Y, bool,
         bool covariance) {
  if (x.size() != Y.rows()) exit_with_screen_message("The lenght not match.");
  if (!covariance) exit_with_screen_message("NOT IMPLEMENTED.");
  // No means are subtracted, so an entry is a covariance only if x or that column of Y is centred.
  // The product is written straight into out, which must therefore not be x itself.
  out.noalias() = Y.transpose() * x;
  out /= static_cast<double>(x.size()) - 1.0;
}

void standardise(std::vector<double>& v, bool scale) {
  const std::size_t n = v.size();
  // Missing values become 0 before the variance is taken, so they still count in its divisor: 2,
  // 6, 1e9 turns into -2, 2, 0, with variance 8/2 = 4, and scales to -1, 1, 0.
  centre_present(v);
  if (!scale) return;

  const double s = std::sqrt(var(v));  // var is 0 for fewer than two elements
  const int64_t count = static_cast<int64_t>(n);
  if (std::fabs(s) > 1e-30) {
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i) v[i] /= s;
  } else {
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i) v[i] = 0.0;
  }
}

void get_bottom_indices(std::vector<int>& out, const std::vector<double>& values, int k) {
  const int n = static_cast<int>(values.size());
  if (n == 0) kernel_fatal("Error: no element found in the vector.\n");
  out.clear();
  if (k >= n) {
    out.resize(n);
    for (int i = 0; i < n; ++i) out[i] = i;
    return;
  }
  if (k <= 0) return;

  // k slots of (position, value); `evict` is the slot holding the largest
  // kept value, the first such slot among the initial k.
  out.resize(k);
  std::vector<double> kept(k);
  int evict = 0;
  for (int s = 0; s < k; ++s) {
    out[s] = s;
    kept[s] = values[s];
    if (kept[s] > kept[evict]) evict = s;
  }
  for (int p = k; p < n; ++p) {
    // A value equal to the largest kept one is passed over, so ties favour earlier positions; a
    // NaN at this point is passed over too.
    if (!(values[p] < kept[evict])) continue;
    out[evict] = p;
    kept[evict] = values[p];
    // The replaced slot may no longer hold the largest value, so all slots are searched again.
    // With values 5, 2, 9, 1 and k = 2, 9 is skipped, 1 replaces 5, and out is 3, 1.
    double largest = kept[evict];
    int next = evict;
    for (int s = 0; s < k; ++s) {
      if (kept[s] > largest) {
        largest = kept[s];
        next = s;
      }
    }
    evict = next;
  }
}

void getUnique(std::vector<int>& v) {
  // Sorting must come first, since std::unique drops only neighbouring repeats.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The tolerance is absolute, not relative: from 1 upward neighbouring doubles lie at least this
// far apart, so only identical values pass. Two equal infinities compare false, their difference
// being NaN.
bool FloatEqual(double a, double b) { return std::fabs(a - b) < kDoubleEpsilon; }

bool realnum(double x) { return std::isfinite(x); }
