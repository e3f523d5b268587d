// The driver of the omics-data layer that the dispatch calls directly.
#pragma once

namespace EFILE {

// Rewrites the .opi probe table of the BOD set `befile` from the five-column
// annotation file `update_opi`, keeping the old table as <befile>.bak.opi.
void update_epifile(const char* befile, const char* update_opi);

}  // namespace EFILE
