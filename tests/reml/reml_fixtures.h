// The REML test problem: n = 60 individuals, a dense relationship matrix A0,
// a family-block matrix A1 (blocks of 5, 0.5 within a block), the residual's
// identity, a design of intercept, one covariate and one indicator, and a
// trait drawn with variances 2, 1 and 0.5 for the three components.
// tests/tools/reml_unit_refs.py rebuilds the same numbers from the same LCG
// draws, and every reference value pinned in tests/reml comes from it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "omics/data/einfo.h"
#include "stats/kernel_fixtures.h"

// The calling thread's outcome code, read and set through calls: GCC 12
// with the undefined-behaviour sanitizer tests the address of a
// thread-local variable accessed inline in a long test body against stale
// flags and reports a null pointer that is not there.
[[gnu::noinline]] inline int reml_outcome() { return remlstatus; }
[[gnu::noinline]] inline void set_reml_outcome(int code) { remlstatus = code; }

struct RemlProblem {
  std::vector<Eigen::MatrixXd> A;  // A0, A1, I
  Eigen::MatrixXd X;
  Eigen::VectorXd y;
};

inline RemlProblem reml_problem() {
  const int n = 60;
  RemlProblem p;
  const Eigen::MatrixXd b = Lcg(101).matrix(n, n);
  p.A.push_back(3.0 * lcg_spd(101, n, 0.0));
  Eigen::MatrixXd A1 = Eigen::MatrixXd::Zero(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A1(i, j) = i == j ? 1.0 : (i / 5 == j / 5 ? 0.5 : 0.0);
  p.A.push_back(A1);
  p.A.push_back(Eigen::MatrixXd::Identity(n, n));
  p.X = Eigen::MatrixXd::Ones(n, 3);
  p.X.col(1) = Lcg(102).vector(n);
  for (int i = 0; i < n; ++i) p.X(i, 2) = i % 3 == 0 ? 1.0 : 0.0;
  Lcg g(103);
  const Eigen::VectorXd z0 = g.vector(n) * std::sqrt(3.0);
  const Eigen::VectorXd fam = g.vector(n / 5) * std::sqrt(3.0);
  const Eigen::VectorXd own = g.vector(n) * std::sqrt(3.0);
  const Eigen::VectorXd e = g.vector(n) * std::sqrt(3.0);
  const Eigen::VectorXd g0 = std::sqrt(3.0 / n) * (b * z0);
  Eigen::VectorXd g1(n);
  for (int i = 0; i < n; ++i) g1[i] = std::sqrt(0.5) * fam[i / 5] + std::sqrt(0.5) * own[i];
  p.y = p.X * Eigen::Vector3d(1.0, 0.5, -0.3) + std::sqrt(2.0) * g0 + g1 + std::sqrt(0.5) * e;
  return p;
}

// A data set holding n individuals ("F<i>", "I<i>") and the model of the
// given component numbers, named V(O1), V(O2), ..., V(e).
inline void prepare_model(EFILE::eInfo& info, int n, const std::vector<int32_t>& components,
                          int relationship_matrices) {
  EFILE::init_einfo(&info);
  info.indi_count = n;
  for (int i = 0; i < n; ++i) {
    info.indi_fid.push_back("F" + std::to_string(i));
    info.indi_iid.push_back("I" + std::to_string(i));
    info.indi_keep.push_back(i);
  }
  info.reml_components = components;
  for (int m = 1; m <= relationship_matrices; ++m) {
    const std::string label = relationship_matrices == 1 ? "" : std::to_string(m);
    info.var_names.push_back("V(O" + label + ")");
    info.hsq_names.push_back("V(O" + label + ")/Vp");
  }
  info.var_names.push_back("V(e)");
}

inline std::vector<double> to_std(const Eigen::VectorXd& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

// Every entry within tol of the reference, relative or absolute; the
// reference is read row by row, as the reference script prints matrices.
inline void expect_entries(const Eigen::MatrixXd& got, const std::vector<double>& want,
                           double tol, const std::string& what, bool relative) {
  SCOPED_TRACE(what);
  ASSERT_EQ(static_cast<std::size_t>(got.size()), want.size());
  std::size_t k = 0;
  for (Eigen::Index i = 0; i < got.rows(); ++i)
    for (Eigen::Index j = 0; j < got.cols(); ++j, ++k) {
      const double bound = relative ? tol * std::fabs(want[k]) : tol;
      EXPECT_LE(std::fabs(got(i, j) - want[k]), bound)
          << i << "," << j << ": " << got(i, j) << " vs " << want[k];
    }
}
inline void expect_all_close(const Eigen::MatrixXd& got, const std::vector<double>& want,
                             double tol, const std::string& what) {
  expect_entries(got, want, tol, what, true);
}
// For matrices with entries near 0.
inline void expect_all_near(const Eigen::MatrixXd& got, const std::vector<double>& want,
                            double tol, const std::string& what) {
  expect_entries(got, want, tol, what, false);
}
