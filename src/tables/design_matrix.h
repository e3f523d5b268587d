// The fixed-effect design matrix of either data set (omics or genotype) from
// its covariates: intercept, quantitative covariates, then the indicator
// columns of each discrete covariate less its reference class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace EFILE {

// The covariates of a data set (omics or genotype) as the design matrix
// reads them: covariate-major over a table of `stride` rows, taken at the
// included rows `keep`.
struct CovariateColumns {
  const std::vector<int32_t>* keep;
  uint64_t stride;
  int32_t qcovar_count;
  const std::vector<double>* qcovar_values;
  int32_t covar_count;
  const std::vector<std::string>* covar_values;
  const std::string* covar_file;  // where the discrete covariates come from
};

template <typename DataSet>
CovariateColumns covariate_columns(const DataSet& data) {
  return {&data.indi_keep,     data.indi_count,  data.qcovar_count,
          &data.qcovar_values, data.covar_count, &data.covar_values, &data.covar_file};
}

// Which covariate counts the design matrix reports in the log:
// "%d quantitative variable(s) included as covariate(s).\n" and
// "%d discrete variable(s) included as covariate(s).\n", each only when
// there are such covariates.
struct DesignReport {
  bool quantitative;
  bool discrete;
};

// The design matrix of construct_X (either data set): intercept,
// quantitative covariates, the indicators of each discrete covariate's
// classes but the first, the columns of `extra_quantitative`, then the
// columns but the first of each matrix of `extra_indicators` (a matrix
// without columns adds none). Returns the column count.
Eigen::Index design_matrix(const CovariateColumns& covariates,
                           const std::vector<Eigen::MatrixXd>& extra_indicators,
                           const Eigen::MatrixXd& extra_quantitative, DesignReport report,
                           Eigen::MatrixXd& X);

}  // namespace EFILE
