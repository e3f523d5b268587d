// The list of cohort files of a meta-analysis (--besd-flist, --gwas-flist,
// --ewas-flist): one file per cohort, each counted once.
#pragma once

#include <string>
#include <vector>

namespace QPX {

// Reads the names of `path` (the first word of each line, read_msglist,
// the items called `what`). A name listed again, or another name of a file
// listed before (<name><suffix> the same file), is warned about and
// skipped, as the BOD merge skips a repeated set: combined with itself a
// cohort would count twice (its weight doubled, the combined standard
// error divided by the square root of 2).
std::vector<std::string> read_cohort_list(const char* path, const char* what,
                                          const std::string& suffix);

}  // namespace QPX
