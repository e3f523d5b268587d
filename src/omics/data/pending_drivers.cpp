// Interim bodies of the drivers whose implementation has not landed yet. When
// a driver is implemented in its own file, its stub here is deleted.
#include "base/pending_analysis.h"
#include "omics/data/drivers.h"
