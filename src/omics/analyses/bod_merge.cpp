// --befile-flist: merges the listed BOD sets into <out>.opi, <out>.oii and
// <out>.bod. Every input is read and checked before any output is opened;
// the three outputs are written under temporary names and renamed together
// at the end, so a failed merge leaves no part of a set behind.
#include "omics/analyses/bod_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/memory_budget.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "omics/analyses/drivers.h"
#include "omics/data/bod_files.h"
#include "omics/data/einfo.h"
#include "tables/table_union.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

// One entry per input set, with -9 for a set that lacks the record. For three sets, file 1 and row
// 4 give {-9, 4, -9}. The array comes from new[] and passes to the record that stores it.
int32_t* new_file_rows(std::size_t files, std::size_t file, int32_t row) {
  int32_t* rows = new int32_t[files];
  std::fill(rows, rows + files, -9);
  rows[file] = row;
  return rows;
}

// The records outlive the input table they are read from, so they need texts of their own.
char* copy_text(const std::string& text) {
  char* out = nullptr;
  strcpy2(&out, text);
  return out;
}

// Byte order, independent of the locale: "10" sorts before "9", and capitals before small letters.
int compare_text(const char* a, const char* b) { return std::strcmp(a, b); }

// Compares instead of subtracting, so values far apart can't overflow into the wrong sign.
template <typename T>
int compare_value(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The merged tables, released at the end of the merge.
struct MergedTables {
  // The records hold raw pointers that the destructor releases, so a copy of this struct would
  // release them twice; copying is therefore disabled.
  std::vector<indiinfolst> indis;
  std::vector<probeinfolst> probes;
  MergedTables() = default;
  MergedTables(const MergedTables&) = delete;
  MergedTables& operator=(const MergedTables&) = delete;
  ~MergedTables() {
    free_indilist(indis);
    free_probelist(probes);
  }
};

// Largest block of merged or staged rows the merge keeps at once; a larger
// one would only hold more memory without reading or writing faster.
constexpr std::size_t kBlockBytes = std::size_t(64) << 20;

// A buffer of up to `rows` rows of `row_bytes` each against the memory
// budget: capped by kBlockBytes and by the budget's I/O buffer, and never
// less than one row (a budget too small for an I/O buffer gets one row, or
// a refusal that ends the run). Returns the rows the buffer holds.
std::size_t reserve_rows(char** buffer, std::size_t* bytes, std::size_t row_bytes,
                         std::size_t rows, const char* name) {
  // The request is capped at 64 MiB, but a single row wider than that is still asked for whole.
  // With 1000 individuals a row takes 8000 bytes, so 20000 rows are cut to 67108864 bytes, which
  // hold 8388 full rows.
  const std::size_t wanted = std::min(rows * row_bytes, std::max(kBlockBytes, row_bytes));
  *bytes = bod::reserve_io_buffer(buffer, wanted);
  // The division drops a partial row at the end of the buffer; callers work in whole rows only.
  if (*bytes >= row_bytes) return *bytes / row_bytes;
  // The short buffer goes back to the budget first, so that its bytes are available to the request
  // for exactly one row.
  deallocReserved(buffer, *bytes);
  *bytes = row_bytes;
  if (!allocReserved(buffer, row_bytes, name)) TERMINATE();
  return 1;
}

// A buffer of the budget that is returned when the merge leaves.
struct Reserved {
  // The size is kept beside the pointer because the release has to give the same number of bytes
  // back to the budget. Copying is disabled so that this happens once.
  char* data = nullptr;
  std::size_t bytes = 0;
  Reserved() = default;
  Reserved(const Reserved&) = delete;
  Reserved& operator=(const Reserved&) = delete;
  ~Reserved() { deallocReserved(&data, bytes); }
};

}  // namespace

// Prefixes keep the order of the list. That order numbers the sets from here on: file_rows, the
// counts and the merge sources are all indexed by it.
void read_beflist(std::vector<std::string>& prefixes, const char* path) {
  FILE* f = open_or_terminate(path, "r");
  logprintf("Reading file names from %s ...\n", path);
  prefixes.clear();
  std::unordered_set<std::string> seen;
  LineReader lines(f, Tbuf, MAX_LINE_BUF, path);
  std::vector<std::string_view> words;
  while (lines.next()) {
    split_views(lines.line(), lines.length(), words);
    if (words.empty()) {
      logprintf("Blank row found and skipped!\n");
      continue;
    }
    // Each row names one set, so a second word ends the run rather than being ignored.
    if (words.size() > 1) {
      std::fclose(f);
      fatal("Column number is not correct with this row\n %s\n", lines.line());
    }
    std::string prefix(words[0]);
    // A set read twice would offer its cells twice, and merge_values ends the run on the second
    // present value. Names are compared as text, so two spellings of one path are not recognised
    // as duplicates.
    if (!seen.insert(prefix).second) {
      logprintf("WARNING: duplicate summary file name %s found and skipped.\n", prefix.c_str());
      continue;
    }
    prefixes.push_back(std::move(prefix));
  }
  std::fclose(f);
  logprintf("%ld file names are included from %s.\n", static_cast<long>(prefixes.size()), path);
}

void combine_eii_outer(std::vector<indiinfolst>& indis, const std::vector<std::string>& prefixes,
                       std::vector<uint64_t>& counts) {
  const std::size_t files = prefixes.size();
  counts.assign(files, 0);
  TableUnion<indiinfolst> merged(&indis);
  for (std::size_t f = 0; f < files; ++f) {
    // A fresh table for each set limits memory to one input table beside the union.
    eInfo table;
    read_eii((prefixes[f] + ".oii").c_str(), &table);
    counts[f] = table.indi_count;
    for (uint64_t i = 0; i < table.indi_count; ++i) {
      const int32_t row = static_cast<int32_t>(i);
      // The key decides whether two rows are the same individual. The record built here knows only
      // the row of set f; its entries for the other sets start at -9.
      merged.add(f, row, indi_key(table.indi_fid[i], table.indi_iid[i]), [&] {
        indiinfolst rec;
        rec.file_rows = new_file_rows(files, f, row);
        rec.fid = copy_text(table.indi_fid[i]);
        rec.iid = copy_text(table.indi_iid[i]);
        rec.father = copy_text(table.indi_father[i]);
        rec.mother = copy_text(table.indi_mother[i]);
        rec.sex = table.indi_sex[i];
        rec.pheno = table.indi_pheno[i];
        return rec;
      });
    }
  }
  logprintf("Total %ld individuals to be included from %ld eii files.\n",
            static_cast<long>(indis.size()), static_cast<long>(files));
}

// Works as combine_eii_outer does, but on probe IDs, with the position handed over beside the ID.
void combine_epi(std::vector<probeinfolst>& probes, const std::vector<std::string>& prefixes,
                 std::vector<uint64_t>& counts) {
  const std::size_t files = prefixes.size();
  counts.assign(files, 0);
  TableUnion<probeinfolst> merged(&probes);
  for (std::size_t f = 0; f < files; ++f) {
    eInfo table;
    read_epi((prefixes[f] + ".opi").c_str(), &table);
    counts[f] = table.probe_count;
    for (uint64_t p = 0; p < table.probe_count; ++p) {
      const int32_t row = static_cast<int32_t>(p);
      add_probe(merged, f, row, table.probe_id[p], table.probe_bp[p], [&] {
        probeinfolst rec;
        rec.file_rows = new_file_rows(files, f, row);
        rec.probe_id = copy_text(table.probe_id[p]);
        rec.gene = copy_text(table.probe_gene[p]);
        rec.chr = table.probe_chr[p];
        rec.probe_end = table.probe_end[p];
        rec.bp = table.probe_bp[p];
        rec.strand = table.probe_strand[p];
        return rec;
      });
    }
  }
  report_probe_union(probes.size(), files, "opi");
}

// The family ID decides first, and the individual ID orders the members of one family.
int comp_eii(const indiinfolst& a, const indiinfolst& b) {
  const int by_fid = compare_text(a.fid, b.fid);
  return by_fid != 0 ? by_fid : compare_text(a.iid, b.iid);
}

int comp_epi(const probeinfolst& a, const probeinfolst& b) {
  return compare_text(a.probe_id, b.probe_id);
}

// Chromosome, then position, then ID. The ID settles probes at the same place, which matters
// because std::sort does not keep the order of equal elements.
int comp_epi2(const probeinfolst& a, const probeinfolst& b) {
  if (int c = compare_value(a.chr, b.chr)) return c;
  if (int c = compare_value(a.bp, b.bp)) return c;
  return comp_epi(a, b);
}

// The order set here becomes the row order of the .oii file and the column order of the values, so
// it must be final before open_merge_sources records positions.
void sort_individuals(std::vector<indiinfolst>& indis) {
  std::sort(indis.begin(), indis.end(),
            [](const indiinfolst& a, const indiinfolst& b) { return comp_eii(a, b) < 0; });
}

void sort_probes(std::vector<probeinfolst>& probes) {
  // A negative chromosome or position counts as lacking. Position order is used only when fewer
  // than half the probes lack one: of 10 probes, 4 lacking give 8 < 10 and position order, 5 give
  // 10 < 10 and ID order. In position order, probes with a negative chromosome come first.
  const std::size_t lacking = static_cast<std::size_t>(
      std::count_if(probes.begin(), probes.end(),
                    [](const probeinfolst& p) { return p.chr < 0 || p.bp < 0; }));
  if (2 * lacking < probes.size())
    std::sort(probes.begin(), probes.end(),
              [](const probeinfolst& a, const probeinfolst& b) { return comp_epi2(a, b) < 0; });
  else
    std::sort(probes.begin(), probes.end(),
              [](const probeinfolst& a, const probeinfolst& b) { return comp_epi(a, b) < 0; });
}

// Closes the descriptors on leaving the merge; a negative one marks a source that is not open.
MergeSources::~MergeSources() {
  for (MergeSource& s : list)
    if (s.fd >= 0) ::close(s.fd);
}

// Prepares the inputs in two passes: first the map from each set's rows to merged individuals,
// then the opening and checking of the .bod files. The indices stored are positions in indis, so
// the list must already be sorted and must not be reordered afterwards.
void open_merge_sources(MergeSources& sources, const std::vector<std::string>& prefixes,
                        const std::vector<uint64_t>& indi_counts,
                        const std::vector<uint64_t>& probe_counts,
                        const std::vector<indiinfolst>& indis) {
  const std::size_t files = prefixes.size();
  sources.list.resize(files);
  for (std::size_t f = 0; f < files; ++f) {
    MergeSource& s = sources.list[f];
    s.prefix = prefixes[f];
    s.path = prefixes[f] + ".bod";
    s.indi_count = indi_counts[f];
    s.probe_count = probe_counts[f];
    // Checked for every set before any .bod file is opened.
    if (s.indi_count == 0 || s.probe_count == 0)
      fatal("ERROR: .opi file or .oii file is empty. please check.\n");
    s.merged_position.assign(s.indi_count, 0);
  }
  // Every row of a set belongs to exactly one merged individual.
  for (std::size_t k = 0; k < indis.size(); ++k)
    for (std::size_t f = 0; f < files; ++f) {
      // Turns the map round: file_rows leads from individual to file row, merged_position from
      // file row to individual. If individual 5 has file_rows {-9, 2}, merged_position[2] of the
      // second set becomes 5.
      const int32_t row = indis[k].file_rows[f];
      if (row == -9) continue;
      // The row indexes merged_position next, so one outside the set's table must stop here.
      if (row < 0 || static_cast<uint64_t>(row) >= sources.list[f].indi_count)
        fatal("ERROR: bug found in snpinfo. Please report.\n");
      sources.list[f].merged_position[row] = k;
    }

  for (std::size_t f = 0; f < files; ++f) {
    MergeSource& s = sources.list[f];
    s.fd = ::open(s.path.c_str(), O_RDONLY);
    if (s.fd < 0) fatal("ERROR: in opening file %s .\n", s.path.c_str());
    unsigned char bytes[BOD_HEADER_BYTES];
    // The read names its own offset and does not depend on a current file position, as do the
    // value reads later.
    if (!pread_fully(s.fd, reinterpret_cast<char*>(bytes), sizeof bytes, 0))
      fatal("ERROR: File %s read failed!\n", s.path.c_str());
    const BodHeader header = decode_bod_header(bytes);
    s.type_word = header.type_word;
    // The first set is the reference, and its type word is the one written to the merged header.
    if (f > 0 && s.type_word != sources.list[0].type_word)
      fatal("ERROR: the file %s has different file type from the other files.\n", s.prefix.c_str());
    // Offsets of values are computed from the table counts, so a different count in the header
    // would make rows be read from the wrong place.
    if (header.indi_count != s.indi_count)
      fatal("ERROR: in %s : the individual number in .bod file is not consistent with .oii file.\n",
            s.prefix.c_str());
    if (header.probe_count != s.probe_count)
      fatal("ERROR: in %s : the probe number in .bod file is not consistent with .opi file.\n",
            s.prefix.c_str());
    struct stat st;
    // The size must match exactly, neither short nor long: 100 individuals and 50 probes need
    // 40000 bytes after the header.
    if (::fstat(s.fd, &st) != 0 ||
        static_cast<uint64_t>(st.st_size) !=
            BOD_HEADER_BYTES + s.indi_count * s.probe_count * sizeof(double))
      fatal("ERROR: File %s is broken!\n", s.path.c_str());
  }
}

// Goes through the merged probes block by block, gathers each block from all sets and hands it to
// the sink in merged order. buffers.block_rows must be at least 1 or the loop would not advance,
// and the staging buffer must fit staging_rows rows of the set with the most individuals.
void merge_values(const MergeSources& sources, const std::vector<probeinfolst>& probes,
                  const std::vector<indiinfolst>& indis, const MergeBuffers& buffers,
                  const std::function<void(const double*, std::size_t)>& sink) {
  const std::size_t files = sources.list.size();
  const uint64_t indi_count = indis.size();
  const std::size_t block_rows = buffers.block_rows, staging_rows = buffers.staging_rows;
  double* const block = buffers.block;
  double* const staged = buffers.staged;
  // (file row, row of the block) of one input, sorted by file row.
  std::vector<std::pair<int32_t, std::size_t>> wanted;

  for (std::size_t first = 0; first < probes.size(); first += block_rows) {
    const std::size_t count = std::min(block_rows, probes.size() - first);
    // Cells that no set supplies stay missing in the output. The fill also clears the previous
    // block, without which the duplicate check below would trip on old values.
    std::fill(block, block + count * indi_count, MISSING_VALUE);
    for (std::size_t b = 0; b < count; ++b) {
      std::fflush(stdout);
      logprintf("processing with probe %s...\n", probes[first + b].probe_id);
    }
    for (std::size_t f = 0; f < files; ++f) {
      const MergeSource& s = sources.list[f];
      wanted.clear();
      for (std::size_t b = 0; b < count; ++b) {
        const probeinfolst& probe = probes[first + b];
        if (probe.file_rows[f] != -9) {
          // Keeps the block row beside the file row, because sorting by file row loses the merged
          // order.
          wanted.emplace_back(probe.file_rows[f], b);
        } else if (loud) {
          std::printf("probe %s is not in the file %s.\n", probe.probe_id, s.prefix.c_str());
        }
      }
      // Brings neighbouring file rows together so that they can share a read, and makes the reads
      // of a block run forward through the file.
      std::sort(wanted.begin(), wanted.end());
      const uint64_t n = s.indi_count;
      for (std::size_t w = 0; w < wanted.size();) {
        // One read for a run of consecutive file rows.
        std::size_t run = 1;
        // File rows 3, 4, 5 and 9 give one read of three rows and one of a single row; with room
        // for only two staged rows the reads are 3-4, 5 and 9.
        while (w + run < wanted.size() && run < staging_rows &&
               wanted[w + run].first == wanted[w].first + static_cast<int32_t>(run))
          ++run;
        // Rows are stored probe by probe: with 100 individuals, file row 3 starts 2400 bytes after
        // the header.
        const uint64_t offset =
            BOD_HEADER_BYTES + static_cast<uint64_t>(wanted[w].first) * n * sizeof(double);
        if (!pread_fully(s.fd, reinterpret_cast<char*>(staged), run * n * sizeof(double), offset))
          fatal("ERROR: File %s read failed!\n", s.path.c_str());
        for (std::size_t r = 0; r < run; ++r) {
          const std::size_t b = wanted[w + r].second;
          const double* row = staged + r * n;
          double* dst = block + b * indi_count;
          for (uint64_t i = 0; i < n; ++i) {
            // Moves the value from the set's column to the merged individual's column.
            const uint64_t k = s.merged_position[i];
            // A present value here came from an earlier set, so two sets both cover this probe and
            // individual; the run ends even if the new value is missing. An earlier missing value
            // is simply overwritten.
            if (is_present(dst[k]))
              fatal("ERROR: Duplicate individual ( %s : %s) of probe %s in different .bod files "
                    "found.\n",
                    indis[k].fid, indis[k].iid, probes[first + b].probe_id);
            dst[k] = row[i];
          }
          if (loud)
            std::printf("%llu individuals  of probe %s extracted from the file %s.\n",
                        static_cast<unsigned long long>(n), probes[first + b].probe_id,
                        s.prefix.c_str());
        }
        w += run;
      }
    }
    // The block is reused in the next pass, so the sink must finish with the rows before it
    // returns. The last block may hold fewer than block_rows rows.
    sink(block, count);
  }
}

// Runs the merge in a fixed order: unite the tables, sort them, check the inputs, write the two
// tables, then stream the values. The .opi and .oii lines and the .bod cells follow the same
// sorted lists, which keeps the three files in step.
void merge_beed(const char* out, const char* befile_flist, ProbeSelection, IndividualLists, bool,
                bool) {
  std::vector<std::string> prefixes;
  read_beflist(prefixes, befile_flist);
  if (prefixes.empty()) fatal("No file names included from %s ...\n", befile_flist);

  MergedTables merged;
  std::vector<uint64_t> indi_counts, probe_counts;
  combine_eii_outer(merged.indis, prefixes, indi_counts);
  if (merged.indis.empty()) fatal("ERROR: No individuals to be included!\n");
  sort_individuals(merged.indis);
  combine_epi(merged.probes, prefixes, probe_counts);
  if (merged.probes.empty()) fatal("ERROR: No probes to be included!\n");
  sort_probes(merged.probes);

  // Every input is checked before the first output is opened.
  MergeSources sources;
  open_merge_sources(sources, prefixes, indi_counts, probe_counts, merged.indis);

  const std::string prefix(out);
  const uint64_t n = merged.indis.size(), m = merged.probes.size();
  logprintf("\nGenerating opi file...\n");
  OutputFile opi(prefix + ".opi", {err_fopen, "ERROR: in writing file %s .\n"});
  for (const probeinfolst& p : merged.probes)
    opi.write(bod::opi_line(p.chr, p.probe_id, p.bp, p.gene, p.strand));
  logprintf("\nGenerating oii file...\n");
  OutputFile oii(prefix + ".oii", {err_fopen, "ERROR: in writing file %s .\n"});
  for (const indiinfolst& i : merged.indis)
    oii.write(bod::oii_line(i.fid, i.iid, i.father, i.mother, i.sex));

  logprintf("\nGenerating bod file...\n");
  OutputFile bod_out(prefix + ".bod", {err_fopen, "ERROR: in writing binary file %s .\n"});
  unsigned char header[BOD_HEADER_BYTES];
  // The type word can be taken from the first set because open_merge_sources has required it to be
  // equal in all of them.
  encode_bod_header({sources.list[0].type_word, static_cast<uint32_t>(n), static_cast<uint32_t>(m)},
                     header);
  bod_out.write(header, sizeof header);

  const std::size_t row_bytes = n * sizeof(double);
  // One staging buffer serves all sets, so its rows are sized for the set with the most
  // individuals.
  uint64_t widest = 0;
  for (const MergeSource& s : sources.list) widest = std::max(widest, s.indi_count);
  Reserved block, staging;
  MergeBuffers buffers;
  // The output block is reserved before the staging buffer, so it has first call on the memory
  // budget.
  buffers.block_rows = reserve_rows(&block.data, &block.bytes, row_bytes, m, "Writing Buffer");
  buffers.block = reinterpret_cast<double*>(block.data);
  buffers.staging_rows =
      reserve_rows(&staging.data, &staging.bytes, widest * sizeof(double), m, "Reading Buffer");
  buffers.staged = reinterpret_cast<double*>(staging.data);
  merge_values(sources, merged.probes, merged.indis, buffers,
               [&](const double* rows, std::size_t count) {
                 // Writes only the rows filled in this pass, already laid out as the .bod file
                 // needs them.
                 bod_out.write(rows, count * row_bytes);
               });

  // Comes after the last block has been written, so the final names appear only for a complete
  // set.
  commit_together({&opi, &oii, &bod_out});
  logprintf("%ld probes have been saved in the file %s .\n", static_cast<long>(m),
            opi.path().c_str());
  logprintf("%ld individuals have been saved in the file %s .\n", static_cast<long>(n),
            oii.path().c_str());
  logprintf("\nThe infomation of %ld probes and %ld individuals has been in binary file %s.\n",
            static_cast<long>(m), static_cast<long>(n), bod_out.path().c_str());
}

}  // namespace EFILE
