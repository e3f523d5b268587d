// The canonical loading sequence of an omics data set: read a text layout or
// a BOD set, narrow it by the probe and individual options, clean it with the
// quality-control filters and convert methylation values between the beta
// and M scales. The steps are also offered one by one for the drivers that
// interleave their own work (covariates, transforms) with them.
#pragma once

#include <functional>
#include <string>

#include "base/analysis_args.h"
#include "omics/data/einfo.h"

namespace EFILE {

// Reads the data set and applies the selection. A text file, when given, is
// read whole and then narrowed (probes, then individuals); a BOD set is read
// individuals, keep/remove, probes, probe selection, then only the included
// cells of the values. `before_values` runs after the selection: for a BOD
// set before its values are read, so that individuals it drops are never
// loaded. Ends the run when neither input is given.
void load_omics_data(eInfo* info, const OmicsInput& input, const ProbeSelection& probes,
                     const IndividualLists& indi, const DataTypeSwitches& types,
                     const std::function<void(eInfo*)>& before_values = {});

// load_omics_data without the values of a BOD set: everything up to and
// including `before_values`, then the .bod path whose included values are
// still to be read (by read_beed, or column by column by BodColumns); an
// empty path for a text data set, which is read whole.
std::string load_omics_tables(eInfo* info, const OmicsInput& input, const ProbeSelection& probes,
                              const IndividualLists& indi, const DataTypeSwitches& types,
                              const std::function<void(eInfo*)>& before_values = {});

// Detection p-value filter, when a file is named.
void filter_by_detection(eInfo* info, const DetectionFilters& detection, bool no_fid);
// Standard-deviation and mean-beta filters, each when its threshold is set;
// value_filters_set says whether any is.
bool value_filters_set(const ValueFilters& filters);
void filter_by_values(eInfo* info, const ValueFilters& filters);
// Missing-ratio filters of probes and of individuals, each when below 1.
void filter_by_missingness(eInfo* info, double missing_ratio_probe, double missing_ratio_indi);
// --beta2m / --m2beta on methylation data whose value type matches; ends the
// run when both are asked for on methylation data.
void convert_methylation_values(eInfo* info, bool beta2m, bool m2beta);

// The whole sequence: read, select, filter (detection p-values, standard
// deviation, mean beta, missing ratio), convert, set the autosome number.
void load_workspace(eInfo* info, const OmicsInput& input, const ProbeSelection& probes,
                    const IndividualLists& indi, const DataTypeSwitches& types,
                    const ValueFilters& filters, const DetectionFilters& detection, int autosome_num);

}  // namespace EFILE
