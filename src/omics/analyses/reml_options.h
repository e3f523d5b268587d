// The REML options of the analysis runs that fit variance components on an
// omics data set (--reml, --zur, --zur-exact): the two prior lists and the
// iteration settings kept in the data set's REML block.
#pragma once

#include <vector>

#include "base/analysis_args.h"
#include "omics/data/einfo.h"

namespace EFILE {

// --reml-priors (shares of the phenotypic variance, each from 0 to 1) and
// --reml-priors-var (variances, each 0 or more), comma-separated, into
// `shares` and `variances` in the order written; an option not given leaves
// its list empty. A value out of range, or a piece that is not a number,
// ends the run with the option's message; variances that are all 0 (V = 0
// at the start) end it too.
void read_reml_priors(const RemlSettings& reml, std::vector<double>& shares,
                      std::vector<double>& variances);

// The update rule, the iteration limit and the fixed-variance, bend-V,
// force-convergence and allow-no-convergence switches into the data set.
void store_reml_settings(eInfo* info, const RemlSettings& reml);

}  // namespace EFILE
