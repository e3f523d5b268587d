// The REML options of the analysis runs that fit variance components on an
// omics data set (--reml, --zur, --zur-exact): the iteration settings kept in
// the data set's REML block (the prior lists: base/reml_settings.h).
#pragma once

#include "base/analysis_args.h"
#include "omics/data/einfo.h"

namespace EFILE {

// The fit settings of the options (update rule, iteration limit, constraint
// and switches) into the data set's REML block.
void store_reml_settings(eInfo* info, const RemlSettings& reml);

}  // namespace EFILE
