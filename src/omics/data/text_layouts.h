// The two text layouts of omics data: the efile (individuals in rows, probes
// in columns) and the transposed tefile (probes in rows, individuals in
// columns). Text tables carry no probe annotation.
#pragma once

#include <cstddef>
#include <string_view>

#include "omics/data/einfo.h"

namespace EFILE {

// Read a whole text layout into the data set (every row included) and set
// its file and value types from the arguments.
void read_efile(const char* path, eInfo* info, unsigned file_type, bool no_fid, int value_type);
void read_efile_t(const char* path, eInfo* info, unsigned file_type, bool no_fid, int value_type);

// Write the included probes and individuals at exactly `path`; a missing
// value is written "NA", or with `impute_mean` as its probe's mean.
void write_efile(const char* path, eInfo* info, bool impute_mean);
void write_tefile(const char* path, eInfo* info, bool impute_mean);

namespace text_layout {

// Missing-value tokens of both layouts: "NA", "na", ".", "-", "-9".
bool is_missing_token(std::string_view token);

// Parses a value token: true with the number in `value` for a finite decimal
// number (an optional leading sign, digits, point, exponent) that spans the
// whole token; false otherwise.
bool parse_number(std::string_view token, double& value);

// Appends `value` formatted with eight decimals (as "%.8f") at `out`;
// returns the end. `out` needs room for FIXED8_MAX_CHARS characters.
constexpr std::size_t FIXED8_MAX_CHARS = 330;
char* format_fixed8(double value, char* out);

}  // namespace text_layout

}  // namespace EFILE
