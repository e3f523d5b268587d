// Interim bodies of the drivers whose implementation has not landed yet. When
// a driver is implemented in its own file, its stub here is deleted.
#include "base/pending_analysis.h"
#include "moment/drivers.h"

void BFILE::moment_gwas(const char*, const char*, double, const char*, const char*, int,
                        IndividualLists, PhenotypeArgs, CovariateArgs, bool, RemlSettings, bool,
                        double, bool, bool, double, int, int, int, int, int, double, double, bool,
                        bool, int, double, double, bool, bool, double, const char*, bool) {
  analysis_not_available();
}
