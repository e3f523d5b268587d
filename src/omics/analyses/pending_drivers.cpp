// Interim bodies of the drivers whose implementation has not landed yet. When
// a driver is implemented in its own file, its stub here is deleted.
#include "base/pending_analysis.h"
#include "omics/analyses/drivers.h"

void EFILE::make_bld(const char*, OmicsInput, ProbeSelection, IndividualLists, DataTypeSwitches,
                     ValueFilters, DetectionFilters, double, TaskSplit, bool, double, int) {
  analysis_not_available();
}
