// Reading the values of a .besd file: the whole-set reader, which loads the
// included probes and SNPs and then compacts the tables to them, the two
// one-probe random-access readers, and the streaming of a dense file probe
// by probe in blocks within the memory budget.
//
// Every reader checks the file before it uses a byte of the body: the
// format word, the header counts against the tables, the file size against
// the layout (besd_format.h), and in the sparse formats every offset it uses
// (0 = o[0] <= o[k] <= o[k+1] <= V, blocks of betas and SEs of equal length)
// and every SNP row (below the SNP count). Any fault, and any short read,
// ends the run with a message naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "summary/besd_format.h"
#include "summary/eqtl_info.h"

namespace QPX {

// Loads the values of the included probes and SNPs of the .besd file at
// `path` into `info` (whose tables were read and narrowed; keep lists
// ascending), sets _sampleSize and _valueNum, and compacts the tables to the
// included entries (update_epi, update_esi). Empty keep lists end the run.
// Sparse formats fill the sparse storage, keeping each probe's stored SNP
// order; dense formats the dense storage.
//
// Every reader here reads a pair whose beta or SE is not a finite number
// (nan, inf) as missing: a dense pair becomes -9, -9, a sparse pair is left
// out. The whole-set reader and the stream log their count ("WARNING: %llu
// SNP-probe pairs of %s have a beta or SE that is not a finite number ...");
// the one-probe readers return it to the caller, which reports it with
// report_non_finite_pairs.
void report_non_finite_pairs(uint64_t pairs, const char* path);
void read_qpx_besdfile(eqtlInfo* info, const char* path);

// One probe of an open dense file (formats 0, 4, 5): 2 snpCount floats in
// `out`, the betas of every SNP of the table, then their SEs. Seeks itself,
// so probes may be read in any order. A probe index not below probeCount,
// empty tables, a format that is not dense, header counts other than
// probeCount and snpCount, a file size other than the layout's and a short
// read end the run.
uint64_t extract_prb_dense(FILE* file, uint64_t probe, uint64_t probeCount, uint64_t snpCount,
                           std::vector<float>& out, const char* path = "the .besd file");

// One probe of an open sparse file (formats 1, 3, old sparse): its m file
// SNP rows (not translated) in `rows` and 2 m values in `values`, the m
// betas then the m SEs; both empty for a probe without values. Checked
// before use: the header's probe count against probeCount, the file size
// against the layout (so the value count V is the file's own), the probe's
// offsets against V, its rows below the header's SNP count (formats 1 and
// 3; the old layout has no count) and, in format 3, the SE rows against the
// beta rows. A format that is not sparse ends the run. The caller checks
// the rows against its own SNP table.
uint64_t extract_prb_sparse(FILE* file, uint64_t probe, uint64_t probeCount,
                            std::vector<uint32_t>& rows, std::vector<float>& values,
                            const char* path = "the .besd file");

// Streams the probes `probe_keep` (ascending table rows) of an open dense
// file whose layout was read by read_besd_layout: for the j-th of them
// `use(j, record)` receives 2 ns floats, the betas of the SNPs `snp_keep`
// (ascending table rows, ns of them) followed by their SEs. The record is
// valid during the call only.
//
// Probe-major files (0, 5) are read probe by probe with a seek each when
// fewer than half of the probes are kept, else sequentially in batches of
// whole probes; SNP-major files (4) in groups of kept probes, each group
// gathered from one pass over the kept SNPs' rows. The batch and group
// buffer is reserved against the memory budget (allocReserved, at most
// `max_buffer_bytes`) and returned at the end. With `report` the strategy
// is logged.
void for_each_dense_probe(FILE* file, const char* path, const BesdLayout& layout,
                          const std::vector<int32_t>& probe_keep,
                          const std::vector<int32_t>& snp_keep, bool report,
                          const std::function<void(std::size_t, const float*)>& use,
                          std::size_t max_buffer_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace QPX
