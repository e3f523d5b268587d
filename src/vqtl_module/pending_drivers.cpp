// Interim bodies of the module entries until the module lands. When an entry
// is implemented in its own file, its stub here is deleted.
#include "base/pending_analysis.h"
#include "vqtl_module/drivers.h"

int Module_vqtl_drm(int, char**) { analysis_not_available(); }

int Module_vqtl_svlm(int, char**) { analysis_not_available(); }
