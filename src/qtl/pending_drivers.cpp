// Interim bodies of the drivers whose implementation has not landed yet. When
// a driver is implemented in its own file, its stub here is deleted.
#include "base/pending_analysis.h"
#include "qtl/drivers.h"

// The body reads none of its arguments, which is why they stay unnamed; whatever a caller passes,
// control goes straight to analysis_not_available().
void VQTL::sQTL(const char*, const char*, const char*, const char*, bool, int, ProbeSelection,
                IndividualLists, DataTypeSwitches, ValueFilters, DetectionFilters, GenotypeFilters,
                TaskSplit, CovariateArgs, bool, bool, bool, int, double, double, const char*,
                const char*, const char*, bool, bool, bool, int, bool, bool) {
  analysis_not_available();
}

// A qualified definition like this one must repeat a declaration already made inside the
// namespace, so the parameter types have to match drivers.h one for one; a changed type there
// stops this from compiling.
void VQTL::ssQTL(const char*, const char*, const char*, const char*, const char*, int, int,
                 const char*, const char*, const char*, int, int, int, bool, const char*,
                 const char*, int, double, SnpSelection, const char*, TaskSplit, bool, bool, bool,
                 int, const char*, double, int, bool, bool, int, bool, bool) {
  analysis_not_available();
}

// Same rule for PERMU: when the declared parameter list changes, this list has to change with it.
void PERMU::permu_sqtl(const char*, const char*, const char*, const char*, bool, int,
                       ProbeSelection, IndividualLists, DataTypeSwitches, ValueFilters,
                       DetectionFilters, GenotypeFilters, TaskSplit, CovariateArgs, bool, bool, int,
                       double, double, const char*, const char*, const char*, bool, bool, bool,
                       bool, int, unsigned int) {
  analysis_not_available();
}
