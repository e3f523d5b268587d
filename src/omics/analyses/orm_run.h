// Loading and editing an ORM from files for the relationship-matrix run and
// the principal-component run.
#pragma once

#include "base/analysis_args.h"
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

// The ORM of omics data as --make-orm builds it: reads the text layout
// (efile, or tefile with `tefile`) or the BOD set with the probe and
// individual selections (a BOD set also keeps only the individuals with a
// trait when `pheno` names a file), applies the spread and mean-beta filters
// and the beta/M conversions, then builds the ORM of algorithm `alg` into
// orm and orm_n; nothing is written. Ends the run when neither data input is
// given.
void make_orm_from_data(eInfo* info, const char* efile, const char* befile,
                        const ProbeSelection& probes, const IndividualLists& indi,
                        const PhenotypeArgs& pheno, int alg, bool beta2m, bool m2beta,
                        const ValueFilters& filters, bool tefile, int data_type, bool no_fid,
                        int value_type);

// Ends the run when the ORM in the data set is 0 for every pair (a matrix
// of nothing: no analysis can use it, no file should hold it), naming the
// cause: `source` null for an ORM just built from the data (whose values
// tell whether they are all missing or no probe varies; `alg` is its
// algorithm code), else the prefix of the ORM files it was read from.
void require_nonzero_orm(const eInfo& info, int alg, const char* source);

}  // namespace EFILE
