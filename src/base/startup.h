// Start-up services of the program entry and the option parser: the option
// prefix test, the input-file check, the log directory and the initial
// memory budget.
#pragma once

#include <cstdint>
#include <string>

// True when `prefix` is a prefix of `text` (an empty prefix always is).
bool has_prefix(const char* text, const char* prefix);
bool has_prefix(const std::string& text, const std::string& prefix);

// Ends the run with "Error: can not open the file %s to read." when `path`
// cannot be opened for reading.
void FileExist(const char* path);

// Physical memory in whole MiB.
uint64_t getMemSize_Plink();
// The memory budget in MiB for a machine of `mib` MiB.
uint64_t getAllocMB_Plink(uint64_t mib);
// Physical memory in bytes.
int64_t getMemorySize();

// Creates `path` and its missing parents with permission bits `mode`;
// 0 when the directory exists at the end, -1 otherwise.
int mkdir_p(const char* path, int mode);
