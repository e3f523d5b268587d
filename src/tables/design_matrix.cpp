/*
 * Assembles the design matrix in two stages: the covariate values of the included rows are
 * gathered into separate blocks, then the total width is summed and the blocks are copied side by
 * side behind an intercept. The width sum and the copying must cover the same blocks with the same
 * column counts, or columns would be left unset or written out of range.
 */
#include "tables/design_matrix.h"

#include "base/log.h"
#include "base/matrix_utils.h"

namespace EFILE {

namespace {

// The line after the too-many-classes message: the file and column the
// covariate comes from, and where a quantitative covariate belongs.
std::string too_many_classes_detail(const CovariateColumns& covariates, int32_t k, Eigen::Index n) {
  if (!covariates.covar_file || covariates.covar_file->empty()) return "";
  return "\nError: column " + std::to_string(k + 1) + " of the values in the --covar file " +
         *covariates.covar_file + " has more classes than half of the " + std::to_string(n) +
         " included individuals: --covar takes discrete covariates (classes such as sex or "
         "batch); give quantitative covariates with --qcovar.";
}

}  // namespace

Eigen::Index design_matrix(const CovariateColumns& covariates,
                           const std::vector<Eigen::MatrixXd>& extra_indicators,
                           const Eigen::MatrixXd& extra_quantitative, DesignReport report,
                           Eigen::MatrixXd& X) {
  const std::vector<int32_t>& keep = *covariates.keep;
  const Eigen::Index n = static_cast<Eigen::Index>(keep.size());
  const uint64_t stride = covariates.stride;

  Eigen::MatrixXd quantitative(n, covariates.qcovar_count);
  // Values lie covariate after covariate, so with a stride of 100 the third covariate (k = 2) of
  // table row 7 is at 207. The 64-bit product keeps large tables from overflowing the index.
  for (int32_t k = 0; k < covariates.qcovar_count; ++k)
    for (Eigen::Index i = 0; i < n; ++i)
      quantitative(i, k) = (*covariates.qcovar_values)[static_cast<uint64_t>(k) * stride + keep[i]];
  if (covariates.qcovar_count > 0 && report.quantitative)
    logprintf("%d quantitative variable(s) included as covariate(s).\n", covariates.qcovar_count);

  if (covariates.covar_count > 0 && report.discrete)
    logprintf("%d discrete variable(s) included as covariate(s).\n", covariates.covar_count);
  std::vector<Eigen::MatrixXd> indicators(covariates.covar_count);
  for (int32_t k = 0; k < covariates.covar_count; ++k) {
    std::vector<std::string> levels(n);
    for (Eigen::Index i = 0; i < n; ++i)
      levels[i] = (*covariates.covar_values)[static_cast<uint64_t>(k) * stride + keep[i]];
    const std::string number = std::to_string(k + 1);
    coeff_mat(levels, indicators[k],
              "Error: too many classes for the " + number +
                  "th discrete variable. \nPlease use the --qcovar if it is a quantitative covariate." +
                  too_many_classes_detail(covariates, k, n),
              "Error: the " + number + "th discrete variable has only one class.");
  }

  // Two quantitative covariates and one discrete covariate of three classes give 1 + 2 + 2 = 5
  // columns. A class is dropped from each discrete covariate because its full set of indicators
  // adds up to the intercept, which would make the columns linearly dependent.
  Eigen::Index p = 1 + quantitative.cols() + extra_quantitative.cols();
  for (const Eigen::MatrixXd& d : indicators) p += d.cols() - 1;
  // Without the guard, a matrix with no columns would take one off the width; the copy loop below
  // skips the same matrices.
  for (const Eigen::MatrixXd& d : extra_indicators)
    if (d.cols() > 0) p += d.cols() - 1;

  X.resize(n, p);
  X.col(0).setOnes();
  Eigen::Index at = 1;
  X.middleCols(at, quantitative.cols()) = quantitative;
  at += quantitative.cols();
  for (const Eigen::MatrixXd& d : indicators) {
    X.middleCols(at, d.cols() - 1) = d.rightCols(d.cols() - 1);
    at += d.cols() - 1;
  }
  if (extra_quantitative.cols() > 0) {
    X.middleCols(at, extra_quantitative.cols()) = extra_quantitative;
    at += extra_quantitative.cols();
  }
  for (const Eigen::MatrixXd& d : extra_indicators) {
    if (d.cols() < 1) continue;
    X.middleCols(at, d.cols() - 1) = d.rightCols(d.cols() - 1);
    at += d.cols() - 1;
  }
  return p;
}

}  // namespace EFILE
