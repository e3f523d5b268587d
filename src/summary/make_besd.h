// Pieces of --make-besd that tests call directly.
#pragma once

#include <string>
#include <vector>

#include "summary/eqtl_info.h"

namespace QPX {

// The null entries of a sparse set just read (tables compacted): the
// included probes whose block is empty, in probe order, and the SNPs that
// are the row of no stored value, in SNP-table order. Both lists are
// emptied first. A set without stored values, or one not compacted, ends
// the run.
void get_shrink_null(eqtlInfo* info, std::vector<std::string>& null_probes,
                     std::vector<std::string>& null_snps);

// Divides every stored value of the included probes of a sparse set by the
// probe's standard deviation sqrt(probe_var[j]) (tables compacted).
void standardise_sparse_probes(eqtlInfo* info);

}  // namespace QPX
