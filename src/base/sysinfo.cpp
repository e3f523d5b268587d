/*
 * Fills the caller's record with the cached memory size, 0 when unknown, and freshly queried
 * processor counts.
 */
#include "base/sysinfo.h"

#include <unistd.h>

#include "base/startup.h"

void get_sysinfo(sysinfo_rec* record) {
  record->ram_valid = 1;
  record->cpu_valid = 1;
  record->total_ram = static_cast<uint64_t>(getMemorySize());
  record->cpus_configured = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_CONF));
  record->cpus_online = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
}
