// Interim bodies of the drivers whose implementation has not landed yet. When
// a driver is implemented in its own file, its stub here is deleted.
#include "base/pending_analysis.h"
#include "summary/drivers.h"

void QPX::meta(const char*, const char*, int, double, bool, int, int, const char*, const char*,
               const char*, int, int, const char*, const char*, const char*, int, int, int, bool,
               const char*, SnpSelection, const char*, const char*, bool) {
  analysis_not_available();
}
