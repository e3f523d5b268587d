/*
 * Combines one SNP's cohort estimates under correlated errors: mecs_covariance builds V, which
 * gls_combine then overwrites with its inverse.
 */
#include "summary/meta_kernels.h"

#include "stats/eigen_inverse.h"

namespace QPX {

void mecs_covariance(const Eigen::MatrixXd& C, const Eigen::VectorXd& se, Eigen::MatrixXd& V) {
  V = C.cwiseProduct(se * se.transpose());
}

GlsCombination gls_combine(Eigen::MatrixXd& V, const Eigen::VectorXd& b) {
  GlsCombination g;
  inverse_V(V, g.singular);
  // The column sums of the inverse are 1'V^-1, so their total is W.
  const Eigen::VectorXd u = V.colwise().sum().transpose();
  g.W = u.sum();
  g.beta = u.dot(b) / g.W;
  return g;
}

}  // namespace QPX
