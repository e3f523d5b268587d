/*
 * Ties the shared covariate reader and design-matrix builder to the omics record: read_cov
 * supplies the message for finding no individual, and both construct_X forms end in the same
 * design_matrix call.
 */
#include "omics/data/covariates.h"

#include "base/log.h"
#include "tables/side_file_reading.h"

namespace EFILE {

void read_cov(eInfo* info, std::string path, bool quantitative) {
  read_covariates(info, path, quantitative,
                  "Error: no individual found in gene expression / methylation data.\n");
}

unsigned construct_X(eInfo* info, const std::vector<Eigen::MatrixXd>& extra_indicators,
                     const Eigen::MatrixXd& extra_quantitative, Eigen::MatrixXd& X) {
  return static_cast<unsigned>(design_matrix(covariate_columns(*info), extra_indicators,
                                             extra_quantitative, {loud, false}, X));
}

unsigned construct_X(eInfo* info, Eigen::MatrixXd& X) {
  // An empty list and a 0 x 0 matrix stand for no extra columns.
  return construct_X(info, {}, Eigen::MatrixXd(), X);
}

}  // namespace EFILE
