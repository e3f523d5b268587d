// Physical memory and processor counts of the machine.
#pragma once

#include <cstdint>

struct sysinfo_rec {
  uint8_t ram_valid;
  uint8_t cpu_valid;
  uint64_t total_ram;       // bytes: physical pages times the page size
  int32_t cpus_configured;
  int32_t cpus_online;
};

void get_sysinfo(sysinfo_rec* record);
