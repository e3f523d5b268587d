// Covariates of an omics data set and the fixed-effect design matrix built
// from them (tables/design_matrix.h): intercept, quantitative covariates,
// then the indicator columns of each discrete covariate less its reference
// class.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"
#include "tables/design_matrix.h"

namespace EFILE {

// Reads one covariate file (FID IID values...) of the given kind into
// qcovar_values (quantitative) or covar_values (discrete), covariate-major
// over the table. "-9" and "NA" are missing (so is any quantitative value
// equal to -9); an individual with a missing value, or without a line,
// leaves the included set. A quantitative value that is not a number ends
// the run.
void read_cov(eInfo* info, std::string path, bool quantitative);

// X over the included individuals (rows in indi_keep order): a column of
// ones, the quantitative covariates, for each discrete covariate one column
// per class but the first (classes sorted byte-wise; the smallest is the
// reference), the columns of `extra_quantitative`, and for each matrix of
// `extra_indicators` its columns less the first. Returns the column count.
unsigned construct_X(eInfo* info, const std::vector<Eigen::MatrixXd>& extra_indicators,
                     const Eigen::MatrixXd& extra_quantitative, Eigen::MatrixXd& X);

// construct_X without extra columns.
unsigned construct_X(eInfo* info, Eigen::MatrixXd& X);

}  // namespace EFILE
