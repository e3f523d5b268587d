/*
 * Logs the totals of a probe union and ends the run when one probe has two positions, which
 * add_probe detects by comparing bp.
 */
#include "tables/table_union.h"

#include "base/log.h"

namespace EFILE {

void inconsistent_probe_position(const std::string& probe) {
  fatal("ERROR: inconsistent position for the probe %s  in different .epi files. Please check.\n",
        probe.c_str());
}

void report_probe_union(std::size_t probes, std::size_t files, const char* kind) {
  logprintf("Total %ld probes to be included from %ld %s files.\n", static_cast<long>(probes),
            static_cast<long>(files), kind);
}

}  // namespace EFILE
