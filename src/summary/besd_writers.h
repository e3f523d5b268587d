// Writers of .besd files (layouts in besd_format.h). Every write goes
// through the set's OutputFile (besd_output.h): a failed write ends the run
// with "ERROR: in writing binary file <name> ." and nothing appears under
// the final names unless the whole set is committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/output_files.h"
#include "summary/besd_output.h"
#include "summary/eqtl_info.h"

namespace QPX {

// The 64-byte header: `format`, `sample_size`, the SNP and probe counts
// and twelve words of -9.
void write_besd_header(OutputFile& out, int32_t format, int32_t sample_size, uint64_t snp_count,
                       uint64_t probe_count);

// Header and body of a sparse .besd file from a sparse storage in the
// in-memory arrangement (eqtl_info.h: offsets of probe blocks, one row per
// beta): format 1 writes it as it stands; format 3 (`format3`) writes 2P+1
// offsets and every probe's rows twice. `snp_count` goes to the header; the
// probe count is offsets.size() - 1. Inconsistent arrays are a program
// error (VarnError).
void write_sparse_besd(OutputFile& out, bool format3, int32_t sample_size, uint64_t snp_count,
                       const std::vector<uint64_t>& offsets, const std::vector<uint32_t>& rows,
                       const std::vector<float>& values);

// Writes <prefix>.besd of `out` from the sparse storage of `info` as read
// (compacted tables: one block per table probe), in format 3 with
// `format3`, else format 1. Probes and SNPs excluded since the read are
// left out and the rest renumbered. A set without stored values ends the
// run with "ERROR: No information to write." before anything is written.
void write_s2s_besd(BesdSetWriter& out, eqtlInfo* info, bool format3);

// Writes <prefix>.besd of `out` in format 5 from the dense file
// `input_path` (format 0, 4 or 5; its tables are those of `info`, P =
// _probeNum, S = _snpNum): for each included probe the betas of the
// included SNPs, then their SEs. The input is checked against the tables
// and streamed (for_each_dense_probe) within the memory budget; at most
// `max_buffer_bytes` are reserved. With `std_probe` every present value is
// divided by the probe's standard deviation sqrt(probe_var[i]) (input
// indexing); -9 stays -9.
void write_d2d_besd(BesdSetWriter& out, eqtlInfo* info, const char* input_path, bool std_probe,
                    std::size_t max_buffer_bytes = std::numeric_limits<std::size_t>::max());

// Divides the `n` present values (besd_present) of `values` by `sd` in
// double precision; missing values stay -9.
void standardise_values(float* values, std::size_t n, double sd);

}  // namespace QPX
