// The small REML data set of tests/tools/matrix_reml_reference.py, rebuilt
// from the same integer generator (so the numpy numbers pinned in the tests
// belong to exactly these matrices).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

namespace matrix_reml_fixture {

struct Data {
  Eigen::MatrixXd Z;  // n x 60, the generator's values behind A0 and y
  Eigen::MatrixXd A0, A1, X;
  Eigen::VectorXd y;
};

inline Data make_data(int n) {
  const int m = 60;
  std::vector<double> u(static_cast<std::size_t>(n) * m + n);
  uint64_t s = 12345;
  for (double& value : u) {
    s = (1103515245ULL * s + 12345ULL) % (1ULL << 31);
    value = static_cast<double>(s) / static_cast<double>(1ULL << 31);
  }
  const double scale = std::sqrt(12.0);
  Eigen::MatrixXd Z(n, m);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) Z(i, j) = scale * (u[static_cast<std::size_t>(i) * m + j] - 0.5);
  Data d;
  d.Z = Z;
  d.A0 = Z * Z.transpose() / static_cast<double>(m);
  d.A1.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d.A1(i, j) = std::exp(-std::abs(i - j) / 4.0);
  d.X.resize(n, 2);
  d.y.resize(n);
  for (int i = 0; i < n; ++i) {
    const double cov = std::cos(0.9 * (i + 1));
    d.X(i, 0) = 1.0;
    d.X(i, 1) = cov;
    const double e = scale * (u[static_cast<std::size_t>(n) * m + i] - 0.5);
    d.y[i] = 2 + 0.5 * cov + 0.12 * Z.row(i).sum() + 0.6 * std::sin(0.3 * (i + 1)) + e;
  }
  return d;
}

}  // namespace matrix_reml_fixture
