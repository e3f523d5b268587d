#include "stats/residuals.h"

#include <vector>

#include "stats/eigen_inverse.h"
#include "base/kernel_fatal.h"

namespace {

constexpr char kRowsDiffer[] = "Error: The row number of C and the length of y do not match.\n";
constexpr char kYRowsDiffer[] = "Error: The row number of C and Y not match.\n";

// Residualises the entries of y below `missing` on the matching rows of C.
// With `need_present`, a vector without present entries ends the run.
template <class Vec>
void residualise_present(Vec&& y, const Eigen::MatrixXd& C, double missing, bool need_present) {
  std::vector<Eigen::Index> kept;
  for (Eigen::Index i = 0; i < y.size(); ++i)
    if (y(i) < missing) kept.push_back(i);
  if (need_present && kept.empty()) kernel_fatal(kRowsDiffer);
  if (C.cols() == 0) return;  // no covariates: the residuals are the values
  const Eigen::MatrixXd Ck = C(kept, Eigen::all);
  const Eigen::VectorXd yk = y(kept);
  Eigen::MatrixXd A = Ck.transpose() * Ck;
  bool singular = false;
  inverse_V(A, singular);
  if (singular) kernel_fatal("ERROR: Maybe there is multicollinearity in the covariates.\n");
  const Eigen::VectorXd b = A * (Ck.transpose() * yk);
  y(kept) = yk - Ck * b;
}

}  // namespace

void getResidual(Eigen::VectorXd& y, const Eigen::MatrixXd& C) {
  if (y.size() != C.rows() || y.size() == 0) kernel_fatal(kRowsDiffer);
  residualise_present(y, C, 1e9, false);
}

void getResidual(Eigen::MatrixXd& Y, const Eigen::MatrixXd& C) {
  if (Y.rows() != C.rows() || Y.rows() == 0) kernel_fatal(kYRowsDiffer);
  for (Eigen::Index j = 0; j < Y.cols(); ++j) residualise_present(Y.col(j), C, 1e5, true);
}

void fast_getResidual(Eigen::MatrixXd& Y, const Eigen::MatrixXd& C, const Eigen::MatrixXd& M) {
  if (Y.rows() == 0 || Y.rows() != C.rows()) kernel_fatal(kYRowsDiffer);
  if (C.cols() == 0) return;
  const Eigen::MatrixXd P = M * C.transpose();  // k x n, once per block
  const Eigen::MatrixXd B = P * Y;              // coefficients of every column
  Y.noalias() -= C * B;
}

void fast_getResidual(Eigen::MatrixXd& Y, const Eigen::MatrixXd& H) {
  if (Y.rows() == 0 || Y.rows() != H.rows()) kernel_fatal(kYRowsDiffer);
  const Eigen::MatrixXd HY = H * Y;
  Y -= HY;
}
