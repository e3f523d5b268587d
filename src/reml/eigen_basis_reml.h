// REML of one relationship matrix plus the residual, worked in the eigen
// basis of the relationship matrix.
//
// With A_0 = U diag(e) U', V = v_0 A_0 + v_1 I = U diag(v_0 e + v_1) U'. After
// one rotation of the data (U'y, U'X) every quantity a REML iteration needs
// (log|V|, X'V^-1X, Py, tr(P A_i), y'P A_i P y, the information matrices) is
// a sum over n diagonal terms plus products of small p x p matrices, so an
// iteration costs O(n p^2) and never forms an n x n matrix. Many fits that
// share one relationship matrix (a fit per probe) decompose it once and
// rotate only what changes between fits.
#pragma once

#include <vector>

#include <Eigen/Dense>

namespace EFILE {

// A_0 = U diag(e) U' with the eigenvalues ascending and one eigenvector per
// column of U, from the lower triangle by dsyevd's method, the same bits at
// any thread count below order kSerialFactorisationOrder (from order 128
// the reduction's symmetric products, the divide and conquer and the
// back-transformation of the eigenvectors are shared over the team in
// pieces fixed by the order; below, LAPACK dsyevd on one thread). A failure
// of the eigen-solver ends the run (inside a parallel region it throws
// VarnError).
// (Pass A_0 with std::move where it is not needed after: it is decomposed in
// place.)
void eigen_decompose_relationship(Eigen::MatrixXd A0, Eigen::MatrixXd& U, Eigen::VectorXd& e);

// The model y = Xb + g + e, Var(y) = v_0 A_0 + v_1 I, seen through the
// rotated data Xr = U'X and yr = U'y. It holds references to e, Xr and yr
// (which must outlive it) and the working data of one fit, allocated once.
//
// One iteration calls, in order: invert_V(v) (false when V is not positive
// definite: some v_0 e_k + v_1 < 1e-8), project() (returns log|X'V^-1X| and
// forms Py), then one update rule; y_P_y() is y'Py at the components of the
// last invert_V.
class EigenBasisModel {
 public:
  EigenBasisModel(const Eigen::VectorXd& e, const Eigen::MatrixXd& Xr, const Eigen::VectorXd& yr);

  Eigen::Index size() const { return yr_.size(); }
  int components() const { return 2; }

  // d_k = 1 / (v_0 e_k + v_1); log|V| = sum_k ln(v_0 e_k + v_1). Nothing is
  // changed when V is not positive definite.
  bool invert_V(const Eigen::VectorXd& v, double& logdet);
  // X'V^-1X inverted by LU; returns its log-determinant. A singular X'V^-1X
  // ends the run (throws VarnError inside a parallel region).
  double project();
  double y_P_y() const { return yr_.dot(Py_); }

  // The update rules, with the conventions of the dense rules: every rule
  // refreshes Py; AI and Fisher scoring leave their inverse information
  // matrix in Hi (2 x 2).
  void ai(Eigen::MatrixXd& Hi, const Eigen::VectorXd& cur, Eigen::VectorXd& varcmp, double dL);
  void fisher(Eigen::MatrixXd& Hi, Eigen::VectorXd& varcmp);
  void em(const Eigen::VectorXd& cur, Eigen::VectorXd& varcmp);
  // Hi := 2 H^-1, H_ij = tr(P A_i P A_j): the sampling covariance matrix of
  // the components after EM steps.
  void fisher_covariance(Eigen::MatrixXd& Hi);

  // At the components of the last project(): (X'V^-1X)^-1, the fixed
  // effects (X'V^-1X)^-1 X'V^-1 y, the diagonal of V^-1 in the eigen basis
  // and P y in the eigen basis.
  const Eigen::MatrixXd& XtViX_inv() const { return Cinv_; }
  const Eigen::VectorXd& fixed_effects() const { return b_; }
  const Eigen::VectorXd& Vi_diagonal() const { return dinv_; }
  const Eigen::VectorXd& Py() const { return Py_; }
  // Whether any V was inverted, and any P formed, since construction.
  bool inverted() const { return inverted_; }
  bool projected() const { return projected_; }

 private:
  // P Z in the eigen basis for the two columns of Z.
  void apply_P(const Eigen::MatrixX2d& Z, Eigen::MatrixX2d& PZ) const;
  // tr(P A_i) and y'P A_i P y for both components.
  void traces(Eigen::Vector2d& trPA, Eigen::Vector2d& R) const;
  // H_ij = tr(P A_i P A_j), and Hi := H^-1 (a singular H ends the run).
  Eigen::Matrix2d fisher_information() const;
  void inverse_fisher_information(Eigen::MatrixXd& Hi) const;
  // The p x p matrix X' diag(w) X from the products of column pairs.
  void weighted_cross_product(const Eigen::VectorXd& w, Eigen::MatrixXd& out) const;

  const Eigen::VectorXd& e_;
  const Eigen::MatrixXd& Xr_;
  const Eigen::VectorXd& yr_;
  // Fixed for the fit: the products Xr_ka Xr_kb of every column pair a <= b
  // (one column per pair) and Xr_ka yr_k, so that each iteration forms its
  // p x p and p-vector sums as matrix-vector products.
  Eigen::MatrixXd pairs_;
  Eigen::MatrixXd Xy_;
  Eigen::VectorXd dinv_;   // diagonal of V^-1 in the eigen basis
  Eigen::MatrixXd Cinv_;   // (X'V^-1X)^-1 (p x p)
  Eigen::VectorXd b_;      // (X'V^-1X)^-1 X'V^-1 y
  Eigen::VectorXd Pdiag_;  // diagonal of P in the eigen basis
  Eigen::VectorXd Py_;     // P y in the eigen basis
  bool inverted_ = false;
  bool projected_ = false;
};

// One fit of the two-component model on data already in the eigen basis of
// A_0, held by `model` (Xr = U'X with p columns, yr = U'y, e the
// eigenvalues), with Vp the sample variance of y (divisor n - 1). Apart from
// taking the rotated data and Vp it is the two-component EFILE::reml: the
// same checks, starting values, iteration, outcome in remlstatus, priors_var
// and b/varb rules. Forms no n x n matrix; on return the model holds the
// last evaluated components (for V^-1, P y and (X'V^-1X)^-1).
void reml_eigen_basis(bool est_fix, std::vector<double>& priors, std::vector<double>& priors_var,
                      bool no_constrain, int p, EigenBasisModel& model, double Vp, int method,
                      int max_iter, Eigen::VectorXd& b, Eigen::VectorXd& varb);

// The sample variance of y, sum (y_k - mean)^2 / (n - 1).
double phenotypic_variance(const Eigen::VectorXd& y);

}  // namespace EFILE
