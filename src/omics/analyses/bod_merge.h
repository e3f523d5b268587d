// Merging BOD sets (--befile-flist): the merged set holds every individual
// and every probe of any input; each cell takes its value from the one input
// that holds both the individual and the probe, and is missing (1e10) where
// none does. The merge keeps only the merged tables in memory and streams the
// values block of probes by block of probes from the inputs to the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "omics/data/result_records.h"

namespace EFILE {

// The BOD prefixes of a list file, one per line, in file order. A blank line
// is skipped with a note, a repeated prefix with a warning; a line of two or
// more words ends the run.
void read_beflist(std::vector<std::string>& prefixes, const char* path);

// The union of the individuals of the sets' .oii files, keyed by FID:IID, in
// order of first appearance; the descriptive fields come from the first set
// that holds the individual. `counts` receives each set's individual count.
void combine_eii_outer(std::vector<indiinfolst>& indis, const std::vector<std::string>& prefixes,
                       std::vector<uint64_t>& counts);
// The union of the probes of the sets' .opi files, keyed by probe ID, in
// order of first appearance, annotated from the first set that holds the
// probe. The same ID at two positions ends the run; `counts` receives each
// set's probe count.
void combine_epi(std::vector<probeinfolst>& probes, const std::vector<std::string>& prefixes,
                 std::vector<uint64_t>& counts);

// Three-way comparators (negative: the first row goes first). comp_eii: FID,
// then IID, as byte strings. comp_epi: probe ID as a byte string. comp_epi2:
// chromosome, then position (signed), then probe ID.
int comp_eii(const indiinfolst& a, const indiinfolst& b);
int comp_epi(const probeinfolst& a, const probeinfolst& b);
int comp_epi2(const probeinfolst& a, const probeinfolst& b);

// Individuals by comp_eii. Probes by comp_epi2 when fewer than half of them
// lack a chromosome or a position (-9 counts as lacking), else by comp_epi.
void sort_individuals(std::vector<indiinfolst>& indis);
void sort_probes(std::vector<probeinfolst>& probes);

// One input .bod file open for the merge, checked against its own tables.
struct MergeSource {
  std::string prefix;
  std::string path;  // prefix + ".bod"
  int fd = -1;
  uint32_t type_word = 0;
  uint64_t indi_count = 0;
  uint64_t probe_count = 0;
  std::vector<uint64_t> merged_position;  // individual row -> merged position
};

// Closes the files of the sources.
struct MergeSources {
  std::vector<MergeSource> list;
  MergeSources() = default;
  MergeSources(const MergeSources&) = delete;
  MergeSources& operator=(const MergeSources&) = delete;
  ~MergeSources();
};

// Opens every input .bod and checks it before anything is written: the type
// word against the first input's, the individual and probe counts of its
// header against its .oii and .opi, and its size against the header; an
// input without individuals or probes is refused. Fills each source's
// row-to-merged-position table from the sorted individuals.
void open_merge_sources(MergeSources& sources, const std::vector<std::string>& prefixes,
                        const std::vector<uint64_t>& indi_counts,
                        const std::vector<uint64_t>& probe_counts,
                        const std::vector<indiinfolst>& indis);

// Buffers of the merge: `block` holds `block_rows` merged rows (one double
// per merged individual), `staged` holds `staging_rows` rows of the widest
// input.
struct MergeBuffers {
  double* block = nullptr;
  std::size_t block_rows = 0;
  double* staged = nullptr;
  std::size_t staging_rows = 0;
};

// Assembles the merged value rows of `probes` (in list order) for the merged
// individuals `indis`, block_rows probes at a time, 1e10 where no input holds
// the cell, and hands every block to `sink` (rows, count). The rows of one
// input needed by a block are read in runs of consecutive file rows, at most
// staging_rows rows per read. A cell that a later input also holds, while
// the value taken from an earlier one is present, ends the run.
void merge_values(const MergeSources& sources, const std::vector<probeinfolst>& probes,
                  const std::vector<indiinfolst>& indis, const MergeBuffers& buffers,
                  const std::function<void(const double*, std::size_t)>& sink);

}  // namespace EFILE
