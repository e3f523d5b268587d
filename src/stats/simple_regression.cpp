#include "stats/simple_regression.h"

#include <algorithm>
#include <cmath>

#include "base/classic_distributions.h"
#include "base/kernel_fatal.h"
#include "base/pvalues.h"
#include "stats/kernel_fatal.h"

namespace {

// Called from the probe loops on the OpenMP team too: kernel_fatal throws
// there instead of ending the process from a worker.
void check_eigen_lengths(const Eigen::VectorXd& y, const Eigen::VectorXd& x) {
  if (y.size() != x.size()) kernel_fatal("ERROR: y has different size from x.\n");
  if (y.size() < 1) kernel_fatal("ERROR: the lenght of y <1.\n");
}

// Shared tail of the two Eigen kernels: slope from the (centred or raw) sums,
// standard error with `df` residual degrees of freedom, two-sided t p-value.
// The residual variance is a difference of two terms that may round just
// below 0 for a perfect fit; it is floored at 0 there so that the standard
// error is 0 rather than not a number.
void slope_test(double Syy, double Sxy, double Sxx, double n, double df,
                std::vector<double>& rst) {
  double b = 0.0, se = -9.0, p = 1.0;
  if (Sxx / (n - 1.0) > 0.0) {
    b = Sxy / Sxx;
    se = std::sqrt(std::max(0.0, Syy / Sxx - b * b) / df);
    p = pT(b / se, df);
  }
  rst.clear();
  rst.push_back(b);
  rst.push_back(se);
  rst.push_back(p);
}

// Two-sided p of an estimate from its standard error with `df` degrees of
// freedom. A t of 0 (no estimate, or no usable standard error) gives 1; an
// exact fit (SE 0 for a real, non-zero estimate) gives 0.
double coefficient_p(double est, double se, double df, bool varies) {
  if (se > 0.0) {
    const double t = std::fabs(est / se);
    return t == 0.0 ? 1.0 : t_prob(df, t, true);
  }
  if (varies && se == 0.0 && est != 0.0) return 0.0;
  return 1.0;
}

}  // namespace

void reg(const Eigen::VectorXd& y, const Eigen::VectorXd& x, std::vector<double>& rst) {
  check_eigen_lengths(y, x);
  const double n = static_cast<double>(y.size());
  const Eigen::ArrayXd dy = y.array() - y.mean();
  const Eigen::ArrayXd dx = x.array() - x.mean();
  slope_test((dy * dy).sum(), (dy * dx).sum(), (dx * dx).sum(), n, n - 2.0, rst);
}

void adjusted_reg(const Eigen::VectorXd& y, const Eigen::VectorXd& x, std::vector<double>& rst,
                  int k) {
  check_eigen_lengths(y, x);
  adjusted_slope(y.squaredNorm(), y.dot(x), x.squaredNorm(), y.size(), k, rst);
}

void adjusted_slope(double yy, double xy, double xx, int64_t n, int k, std::vector<double>& rst) {
  const double len = static_cast<double>(n);
  slope_test(yy, xy, xx, len, len - static_cast<double>(k) - 2.0, rst);
}

Eigen::MatrixXd reg(const std::vector<double>& y, const std::vector<double>& x,
                    std::vector<double>& rst, bool table) {
  if (y.size() != x.size() || y.empty()) kernel_fatal("Error: The lengths of x and y do not match.\n");
  const std::size_t len = y.size();
  const double n = static_cast<double>(len);

  double my = 0.0, mx = 0.0;
  for (std::size_t i = 0; i < len; ++i) {
    my += y[i];
    mx += x[i];
  }
  my /= n;
  mx /= n;
  double Syy = 0.0, Sxx = 0.0, Sxy = 0.0;
  for (std::size_t i = 0; i < len; ++i) {
    const double dy = y[i] - my, dx = x[i] - mx;
    Syy += dy * dy;
    Sxx += dx * dx;
    Sxy += dy * dx;
  }
  const double vy = Syy / (n - 1.0), vx = Sxx / (n - 1.0), c = Sxy / (n - 1.0);
  const bool varies = vx > 0.0;

  const double b = varies ? c / vx : 0.0;
  const double a = my - b * mx;
  double ssr = 0.0;
  for (std::size_t i = 0; i < len; ++i) {
    const double e = y[i] - a - b * x[i];
    ssr += e * e;
  }
  double se_a = 0.0, se_b = 0.0, r = 0.0, r2 = 0.0;
  if (varies) {
    se_a = std::sqrt(ssr / (n - 2.0) * (1.0 / n + mx * mx / (vx * (n - 1.0))));
    se_b = std::sqrt(ssr / vx / (n - 1.0) / (n - 2.0));
    if (vy > 0.0) {
      r = c / std::sqrt(vy * vx);
      r2 = r * r;
    }
  }
  const double df = n - 2.0;
  const double p = coefficient_p(b, se_b, df, varies);

  rst.clear();
  rst.push_back(b);
  rst.push_back(se_b);
  rst.push_back(p);
  rst.push_back(r2);
  rst.push_back(r);

  Eigen::MatrixXd coef = Eigen::MatrixXd::Zero(3, 3);
  if (table) {
    coef(0, 0) = a;
    coef(0, 1) = se_a;
    coef(0, 2) = coefficient_p(a, se_a, df, varies);
    coef(1, 0) = b;
    coef(1, 1) = se_b;
    coef(1, 2) = p;
    coef(2, 0) = r2;
  }
  return coef;
}
