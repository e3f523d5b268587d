// Loading and editing an ORM from files for the relationship-matrix run and
// the principal-component run.
#pragma once

#include "omics/data/einfo.h"

namespace EFILE {

// Reads the binary ORM `orm_file` (or, with `multi`, merges the ORMs its
// lines name) into the data set, then in this order: keeps and removes the
// listed individuals, prunes pairs above `cutoff` when it is above -1,
// updates the sexes from `sex_file`, adjusts for sampling error when `adj`
// is above -1 and applies dosage compensation `dosage` when it is 0 or more.
// After a keep or remove list or pruning, orm and orm_n hold only the
// individuals still included, in indi_keep order. `skip_n` reads no
// .orm.N.bin (one ORM only).
void manipulate_orm(eInfo* info, const char* orm_file, const char* keep, const char* remove,
                    const char* sex_file, double cutoff, bool two_sided, double adj, int dosage,
                    bool multi, bool skip_n);

}  // namespace EFILE
