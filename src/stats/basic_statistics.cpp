#include "stats/basic_statistics.h"

#include <cmath>

#include "base/vector_utils.h"

namespace kernel_stats {

// The same sums as the base utilities; only the small-sample results differ.
double mean(std::vector<double>& x) { return ::mean(x); }

double var(std::vector<double>& x) {
  if (x.size() >= 2) return ::var(x);
  // No guard here: the formula's own 0/0 for one value, 0/-1 for none.
  return 0.0 / (static_cast<double>(x.size()) - 1.0);
}

}  // namespace kernel_stats

double var(Eigen::VectorXd& x) {
  const double n = static_cast<double>(x.size());
  x.array() -= x.sum() / n;
  return x.squaredNorm() / (n - 1.0);
}

void getStd(Eigen::VectorXd& x) {
  constexpr double kMissing = 1e9;
  const Eigen::Index n = x.size();
  // Presence is decided on the values as given, before they are shifted.
  std::vector<char> present(static_cast<std::size_t>(n));
  Eigen::Index c = 0;
  double sum = 0.0;
  for (Eigen::Index i = 0; i < n; ++i) {
    present[i] = x[i] < kMissing;
    if (present[i]) {
      ++c;
      sum += x[i];
    }
  }
  if (c == 0) return;
  const double m = sum / static_cast<double>(c);
  double ss = 0.0;
  for (Eigen::Index i = 0; i < n; ++i) {
    if (present[i]) {
      x[i] -= m;
      ss += x[i] * x[i];
    }
  }
  if (c < 2) return;
  const double s = std::sqrt(ss / static_cast<double>(c - 1));
  if (!(s > 1e-30)) return;
  for (Eigen::Index i = 0; i < n; ++i)
    if (present[i]) x[i] /= s;
}

void sample_norep(std::vector<int32_t>&, int32_t, int32_t) {}

void cov(const Eigen::MatrixXd& X, Eigen::MatrixXd& S) {
  const double r = static_cast<double>(X.rows());
  const Eigen::MatrixXd centred = X.rowwise() - X.colwise().sum() / r;
  S = cross_product(centred, 1.0 / (r - 1.0));
}

Eigen::MatrixXd cross_product(const Eigen::MatrixXd& X, double alpha) {
  Eigen::MatrixXd lower = Eigen::MatrixXd::Zero(X.cols(), X.cols());
  lower.selfadjointView<Eigen::Lower>().rankUpdate(X.transpose(), alpha);
  return lower.selfadjointView<Eigen::Lower>();
}
