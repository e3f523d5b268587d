// Family blocks of the omics relationship matrices of a mixed model: the
// within-family mode of the REML fits on an omics data set, in which V is
// inverted block by block (see genotype/family_blocks.h for the rule that
// finds the families).
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// Fills family_breaks and sparse_a of the data set's model (reml_components,
// the residual last) over its included individuals from the dense matrices
// of `A`, and empties `A`.
void detect_family(eInfo* info, std::vector<Eigen::MatrixXd>& A);

}  // namespace EFILE
