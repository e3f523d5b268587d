// The REML analysis run (--reml): the variance components of one trait with
// one or more relationship matrices (computed from omics data, read from ORM
// files, or a GRM) and the residual.
#pragma once

#include <vector>

#include "omics/data/einfo.h"

namespace EFILE {

// Sets reml_reduced_components to reml_components less the relationship
// matrices numbered (1-based) in `drop`, which is sorted and made unique in
// place. A number outside 1 .. (components - 1), or nothing dropped, throws
// VarnError with the message of the run.
void drop_comp(eInfo* info, std::vector<int>& drop);

}  // namespace EFILE
