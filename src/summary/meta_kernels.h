// The two combinations of one SNP's estimates over cohorts that the
// meta-analyses of BESD sets and of summary texts share. No I/O.
//
// Fixed effect, inverse-variance weighting: with w_k = 1/se_k^2,
//   beta = sum(b_k w_k) / sum(w_k),  se = 1/sqrt(sum(w_k)).
// MeCS, generalised least squares under correlated errors: with the
// covariance V_ab = C_ab se_a se_b of the cohorts kept (C their correlation)
// and W = 1'V^-1 1,
//   beta = (1'V^-1 b) / W,  se = 1/sqrt(W)   (defined when W > 0).
#pragma once

#include <cmath>

#include <Eigen/Dense>

namespace QPX {

// A standard error that can weigh a cohort's estimate: positive. The
// missing code (-9), a zero or negative value and a value that is not a
// number leave the cohort out (a zero would give an infinite weight and a
// combined effect that is not a number).
inline bool weighable_se(double se) { return se > 0; }

// Running sums of the inverse-variance combination, in double precision.
struct IvwSum {
  double W = 0.0;  // sum of 1/se^2
  double B = 0.0;  // sum of b/se^2
  int count = 0;   // cohorts added

  void add(double b, double se) {
    W += 1.0 / (se * se);
    B += b / (se * se);
    ++count;
  }
  double beta() const { return B / W; }
  double se() const { return 1.0 / std::sqrt(W); }
};

// The covariance of the kept cohorts' estimates: V_ab = C_ab se_a se_b.
void mecs_covariance(const Eigen::MatrixXd& C, const Eigen::VectorXd& se, Eigen::MatrixXd& V);

struct GlsCombination {
  bool singular = false;  // the inversion zeroed an eigenvalue below 1e-8
  double W = 0.0;         // 1'V^-1 1
  double beta = 0.0;      // (1'V^-1 b) / W; not a number when W is 0
  double se() const { return 1.0 / std::sqrt(W); }
};

// Replaces V by its (pseudo-)inverse through its eigen-decomposition
// (inverse_V) and combines b with it.
GlsCombination gls_combine(Eigen::MatrixXd& V, const Eigen::VectorXd& b);

}  // namespace QPX
