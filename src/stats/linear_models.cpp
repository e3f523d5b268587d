/*
 * Fits a linear model through the normal equations and tests the coefficient in the design's last
 * column. lin puts x in that last place, lin2 takes a finished design, and LR first drops
 * individuals and then goes through lin; all of them end in fit_last_column, which hands back b,
 * se and p in that order.
 */
#include "stats/linear_models.h"

#include <cmath>

#include "base/log.h"
#include "base/pvalues.h"
#include "stats/basic_statistics.h"
#include "stats/eigen_inverse.h"
#include "base/kernel_fatal.h"

namespace {

constexpr double kMissing = 1e9;

// Least squares of y on X; fills rst with b, se, p of X's last column and
// returns inverse_V's singularity flag for X'X.
bool fit_last_column(const Eigen::VectorXd& y, const Eigen::MatrixXd& X, std::vector<double>& rst) {
  const Eigen::Index n = X.rows(), p = X.cols();
  Eigen::MatrixXd A = cross_product(X);
  bool singular = false;
  inverse_V(A, singular);
  // inverse_V has replaced A, so from here on A stands for the inverse of X'X.
  const Eigen::VectorXd b = A * (X.transpose() * y);
  const Eigen::VectorXd e = y - X * b;
  double beta = b(p - 1), se = -9.0, pval = -9.0;
  if (n > p) {
    // The residual variance is divided by the degrees of freedom left, so 10 rows and 3 columns
    // divide by 7.
    const double s2 = e.squaredNorm() / static_cast<double>(n - p);
    se = std::sqrt(A(p - 1, p - 1)) * std::sqrt(s2);
    // For b = 0.6 and se = 0.2, t is 3 and the chi-square statistic is 9.
    const double t = beta / se;
    pval = pchisq(t * t, 1);
  }
  rst.clear();
  rst.push_back(beta);
  rst.push_back(se);
  rst.push_back(pval);
  return singular;
}

}  // namespace

bool lin(const Eigen::VectorXd& y, const Eigen::MatrixXd& C, const Eigen::VectorXd& x,
         std::vector<double>& rst) {
  const Eigen::Index n = y.size();
  if (x.size() != n || n < 1) kernel_fatal("Error: The lengths of x and y do not match.\n");
  if (C.rows() != n) kernel_fatal("Error: The row number of C and the length of y do not match.\n");
  Eigen::MatrixXd X(n, C.cols() + 1);
  X.leftCols(C.cols()) = C;
  X.col(C.cols()) = x;
  return fit_last_column(y, X, rst);
}

void lin2(const Eigen::VectorXd& y, const Eigen::MatrixXd& X, std::vector<double>& rst) {
  if (X.rows() != y.size() || y.size() < 1)
    kernel_fatal("Error: The row number of C and the length of y do not match.\n");
  fit_last_column(y, X, rst);
}

void LR(const Eigen::VectorXd& y, const Eigen::VectorXd& x, const Eigen::MatrixXd& C, double& beta,
        double& se, double& p) {
  if (x.size() != y.size() || y.size() < 1) kernel_fatal("Error: The lengths of x and y do not match.\n");
  if (C.rows() != y.size())
    kernel_fatal("Error: The row number of C and the length of y do not match.\n");
  // One index list selects from y, C and x alike, which keeps the rows aligned. A NaN in x fails
  // the comparison and is dropped too; if nobody is left, the length check in lin ends the run.
  std::vector<Eigen::Index> kept;
  for (Eigen::Index i = 0; i < x.size(); ++i)
    if (x(i) < kMissing) kept.push_back(i);
  std::vector<double> rst;
  if (lin(y(kept), C(kept, Eigen::all), x(kept), rst))
    kernel_fatal(
        "ERROR: the X\u2019X matrix is not invertible likely because of the multicollinearity in the "
        "covariates.\n");
  beta = rst[0];
  se = rst[1];
  p = rst[2];
}
