// Pieces of --query that tests call directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "summary/eqtl_info.h"

namespace QPX {

// Dense sets with at least this many probe-SNP pairs (betas of 1 GiB) are
// listed probe by probe instead of being read whole.
constexpr uint64_t kQueryWholeReadPairs = uint64_t(1) << 28;

// The header line of the query table.
extern const char* const kQueryHeader;

// One line of the query table (with its line end) for the SNP at row `snp`
// and the probe at row `probe` of the tables of `info`.
std::string query_line(const eqtlInfo& info, uint32_t snp, uint32_t probe, float b, float se,
                       double p);

// Lists, probe by probe from the dense file `besd_path` (checked against
// the tables of `info`, which are not compacted), every pair of an included
// probe and an included SNP with a present SE and a p-value at most
// `threshold`, into the table `out`. Reads in probe blocks within the
// memory budget (at most `max_buffer_bytes`).
void list_dense_probe_by_probe(
    const eqtlInfo& info, const char* besd_path, const std::string& out, double threshold,
    std::size_t max_buffer_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace QPX
