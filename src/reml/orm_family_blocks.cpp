/*
 * Forwards an omics data set's model fields to the shared family splitter.
 */
#include "reml/orm_family_blocks.h"

#include "genotype/family_blocks.h"

namespace EFILE {

// Only the count of indi_keep is passed, so A must already cover just those individuals.
void detect_family(eInfo* info, std::vector<Eigen::MatrixXd>& A) {
  BFILE::split_into_family_blocks(info->indi_keep.size(), info->reml_components, A, "ORM",
                                  info->family_breaks, info->sparse_a);
}

}  // namespace EFILE
