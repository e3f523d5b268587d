#include "omics/data/bod_files.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/memory_budget.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "tables/id_index.h"
#include "tables/table_columns.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

bool is_na(const std::string& token) { return token == "NA" || token == "na"; }

bool ascending(const std::vector<int32_t>& keep) { return std::is_sorted(keep.begin(), keep.end()); }

// Whether `keep` is exactly 0, 1, ..., count - 1.
bool is_identity(const std::vector<int32_t>& keep, uint64_t count) {
  if (keep.size() != count) return false;
  for (uint64_t i = 0; i < count; ++i)
    if (keep[i] != static_cast<int32_t>(i)) return false;
  return true;
}

// Copies the included individuals of one probe row.
void copy_included(const double* row, const std::vector<int32_t>& indi_keep, bool all_in_order,
                   double* dst) {
  if (all_in_order) {
    std::memcpy(dst, row, indi_keep.size() * sizeof(double));
    return;
  }
  for (std::size_t k = 0; k < indi_keep.size(); ++k) dst[k] = row[indi_keep[k]];
}

// Reads file row `probe_row` of a .bod file of n individuals and puts its
// included individuals in `out`: straight there when every individual is
// included in order, else through `row` (n doubles). False on a short read.
bool read_included_row(int fd, uint64_t n, int32_t probe_row, const std::vector<int32_t>& indi_keep,
                       bool all_in_order, double* row, double* out) {
  const uint64_t row_bytes = n * sizeof(double);
  const uint64_t offset = BOD_HEADER_BYTES + static_cast<uint64_t>(probe_row) * row_bytes;
  if (!pread_fully(fd, reinterpret_cast<char*>(all_in_order ? out : row), row_bytes, offset)) return false;
  if (!all_in_order) copy_included(row, indi_keep, false, out);
  return true;
}

// The first of v[0..n) that is minus infinity, or n when none is. Minus
// infinity is below the missing-value code, so it would count as a present
// value and turn every mean, variance and correlation of its probe into NaN;
// the text layouts refuse it, and so do the .bod readers. The search runs
// without a branch per value and looks for the position only when there is
// one.
int64_t first_minus_infinity(const double* v, int64_t n) {
  bool any = false;
  int64_t i0 = 0;
#if defined(__SSE2__)
  // Eight values a step, two to a comparison: the compiler leaves the
  // plain loop below one value at a time.
  const __m128d minus_infinity = _mm_set1_pd(-HUGE_VAL);
  __m128d hits = _mm_setzero_pd();
  for (; i0 + 8 <= n; i0 += 8) {
    const __m128d a = _mm_cmpeq_pd(_mm_loadu_pd(v + i0), minus_infinity);
    const __m128d b = _mm_cmpeq_pd(_mm_loadu_pd(v + i0 + 2), minus_infinity);
    const __m128d c = _mm_cmpeq_pd(_mm_loadu_pd(v + i0 + 4), minus_infinity);
    const __m128d d = _mm_cmpeq_pd(_mm_loadu_pd(v + i0 + 6), minus_infinity);
    hits = _mm_or_pd(hits, _mm_or_pd(_mm_or_pd(a, b), _mm_or_pd(c, d)));
  }
  any = _mm_movemask_pd(hits) != 0;
#endif
  for (int64_t i = i0; i < n; ++i) any |= v[i] == -HUGE_VAL;
  if (!any) return n;
  int64_t i = 0;
  while (v[i] != -HUGE_VAL) ++i;
  return i;
}

// Finds a probe ID that an earlier row of the table holds, as the table is
// read: open addressing over row numbers, the IDs themselves kept in the
// table's ID column. Far cheaper per row than inserting into the sorted
// index, which is built once at the end (index_rows_by_id).
class RowsById {
 public:
  explicit RowsById(const std::vector<std::string>& ids) : ids_(ids), slots_(kFirstSize, kEmpty) {}

  // Records `row`, whose ID is `id` (ids[row] from the next call on), and
  // returns true; returns false when an earlier row holds `id`.
  bool add(std::string_view id, int32_t row) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    std::size_t s = slot_of(id);
    for (; slots_[s] != kEmpty; s = (s + 1) & (slots_.size() - 1))
      if (ids_[static_cast<std::size_t>(slots_[s])] == id) return false;
    slots_[s] = row;
    ++used_;
    return true;
  }

 private:
  static constexpr int32_t kEmpty = -1;
  static constexpr std::size_t kFirstSize = 1024;  // a power of two

  std::size_t slot_of(std::string_view id) const { return std::hash<std::string_view>{}(id) & (slots_.size() - 1); }

  void grow() {
    std::vector<int32_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    for (int32_t row : old) {
      if (row == kEmpty) continue;
      std::size_t s = slot_of(ids_[static_cast<std::size_t>(row)]);
      while (slots_[s] != kEmpty) s = (s + 1) & (slots_.size() - 1);
      slots_[s] = row;
    }
  }

  const std::vector<std::string>& ids_;
  std::vector<int32_t> slots_;
  std::size_t used_ = 0;
};

// Room for `count` rows in every column of the probe table.
void reserve_probe_rows(eInfo* info, uint64_t count) {
  const auto c = static_cast<std::size_t>(count);
  info->probe_chr.reserve(c);
  info->probe_id.reserve(c);
  info->probe_end.reserve(c);
  info->probe_bp.reserve(c);
  info->probe_gene.reserve(c);
  info->probe_strand.reserve(c);
  info->probe_keep.reserve(c);
}

constexpr OutputErrors kTextErrors{err_fopen, "ERROR: in writing file %s .\n"};
constexpr OutputErrors kBinaryErrors{err_fopen, "ERROR: in writing binary file %s .\n"};

// Writes one line per row; every line is checked.
template <typename Line>
void put_table(OutputFile& f, const std::vector<int32_t>& rows, Line line) {
  for (int32_t r : rows) f.write(line(r));
}

void put_oii(OutputFile& f, const eInfo* info) {
  put_table(f, info->indi_keep, [info](int32_t i) {
    return bod::oii_line(info->indi_fid[i], info->indi_iid[i], info->indi_father[i],
                         info->indi_mother[i], info->indi_sex[i]);
  });
}

void put_opi(OutputFile& f, const eInfo* info) {
  put_table(f, info->probe_keep, [info](int32_t p) {
    return bod::opi_line(info->probe_chr[p], info->probe_id[p], info->probe_bp[p],
                         info->probe_gene[p], info->probe_strand[p]);
  });
}

// The 12-byte header and the included cells, probe by probe. A full data
// set in table order is written in one piece; otherwise the cells are
// gathered into the I/O buffer, written out each time it is full (a budget
// too small for an I/O buffer gets a buffer of one probe row).
void put_bod_values(OutputFile& f, const eInfo* info) {
  const uint64_t pk = info->probe_keep.size(), ik = info->indi_keep.size();
  const uint64_t n = info->indi_count;
  if (info->values.size() != info->probe_count * n)
    throw VarnError("the value matrix does not match the probe and individual tables");
  unsigned char header[BOD_HEADER_BYTES];
  encode_bod_header({bod_type_word(info->file_type, info->value_type), static_cast<uint32_t>(ik),
                      static_cast<uint32_t>(pk)},
                     header);
  f.write(header, sizeof header);

  if (is_identity(info->indi_keep, n) && is_identity(info->probe_keep, info->probe_count)) {
    f.write(info->values.data(), info->values.size() * sizeof(double));
    return;
  }
  if (pk == 0 || ik == 0) return;
  char* buffer = nullptr;
  std::size_t granted = 0;
  if (io_buffer_cap(mem_left) > 0) {
    granted = allocReserved(&buffer, pk * ik * sizeof(double));
  } else {
    granted = ik * sizeof(double);
    if (!allocReserved(&buffer, granted, "Writing Buffer")) TERMINATE();
  }
  const std::size_t capacity = granted / sizeof(double);
  double* cells = reinterpret_cast<double*>(buffer);
  std::size_t used = 0;
  const double* values = info->values.data();
  for (uint64_t j = 0; j < pk; ++j) {
    const double* row = values + static_cast<uint64_t>(info->probe_keep[j]) * n;
    for (uint64_t k = 0; k < ik; ++k) {
      cells[used++] = row[info->indi_keep[k]];
      if (used == capacity) {
        f.write(cells, used * sizeof(double));
        used = 0;
      }
    }
  }
  if (used > 0) f.write(cells, used * sizeof(double));
  deallocReserved(&buffer, granted);
}

void log_oii_saved(const std::string& path, const eInfo* info) {
  logprintf("%ld individuals have been saved in the file %s .\n",
            static_cast<long>(info->indi_keep.size()), path.c_str());
}

void log_opi_saved(const std::string& path, const eInfo* info) {
  logprintf("%ld probes have been saved in the file %s .\n",
            static_cast<long>(info->probe_keep.size()), path.c_str());
}

void log_bod_saved(const std::string& path, const eInfo* info) {
  logprintf("%s of %s data for %lu probes of %lu individuals have been saved in the file %s.\n",
            getValType(info->file_type, info->value_type), getFileType(info->file_type),
            static_cast<unsigned long>(info->probe_keep.size()),
            static_cast<unsigned long>(info->indi_keep.size()), path.c_str());
}

}  // namespace

void read_eii(const char* path, eInfo* info) {
  FILE* f = open_or_terminate(path, "r");
  logprintf("Reading individual information from %s ...\n", path);
  clear_indi_table(info);

  LineReader lines(f, Tbuf, MAX_LINE_BUF, path);
  std::vector<std::string> tokens;
  while (lines.next()) {
    split_table_line(lines, tokens);
    int32_t r = static_cast<int32_t>(lines.lines_read() - 1);
    if (!info->indi_index.emplace(indi_key(tokens[0], tokens[1]), r).second) {
      std::fclose(f);
      fatal("ERROR: Duplicate individual with FID: %s and IID %s.\n", tokens[0].c_str(),
            tokens[1].c_str());
    }
    info->indi_fid.push_back(tokens[0]);
    info->indi_iid.push_back(tokens[1]);
    info->indi_father.push_back(tokens[2]);
    info->indi_mother.push_back(tokens[3]);
    info->indi_sex.push_back(is_na(tokens[4]) ? -9 : integer_field(tokens[4], 5, lines));
    info->indi_pheno.push_back(-9);
    info->indi_keep.push_back(r);
  }
  std::fclose(f);
  info->pheno_count = 1;
  info->indi_count = info->indi_fid.size();
  logprintf("%llu individuals to be included from  %s .\n",
            static_cast<unsigned long long>(info->indi_count), path);
}

void read_epi(const char* path, eInfo* info) {
  FILE* f = open_or_terminate(path, "r");
  logprintf("Reading probe information from %s ...\n", path);
  clear_probe_table(info);

  LineReader lines(f, Tbuf, MAX_LINE_BUF, path);
  std::vector<std::string> tokens;
  ChromosomeColumn chr_column{
      "WARNING: chromosome information of at least one probe is missing.\n", false};
  GeneStrandColumns gene_strand;
  RowsById seen(info->probe_id);
  // A regular file's lines are counted first (one quick pass), so that the
  // table's columns are allocated once; a pipe is read as it comes.
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) reserve_probe_rows(info, lines.count_remaining());
  while (lines.next()) {
    // Keep the raw line for the messages: split_str leaves it intact.
    split_table_line(lines, tokens);
    const char* raw = lines.line();
    int32_t r = static_cast<int32_t>(lines.lines_read() - 1);
    if (!seen.add(tokens[1], r)) {
      std::fclose(f);
      fatal("ERROR: Duplicate probe : %s.\n", tokens[1].c_str());
    }
    const int32_t code = chr_column.read(tokens[0], raw, [&](const std::string& token) {
      return integer_field(token, 1, lines);
    });
    if (is_na(tokens[1])) {
      std::fclose(f);
      logprintf("ERROR: NA probe ID found:\n");
      fatal("%s\n", raw);
    }
    info->probe_chr.push_back(code);
    info->probe_id.push_back(tokens[1]);
    info->probe_end.push_back(0);
    info->probe_bp.push_back(is_na(tokens[2]) ? -9 : integer_field(tokens[2], 3, lines));
    gene_strand.read(tokens[3], tokens[4], info->probe_gene, info->probe_strand);
    info->probe_keep.push_back(r);
  }
  std::fclose(f);
  index_rows_by_id(info->probe_id, info->probe_index);  // no repeat: refused above
  info->probe_count = info->probe_id.size();
  logprintf("%llu probes to be included from  %s .\n",
            static_cast<unsigned long long>(info->probe_count), path);
}

namespace bod {

std::string opi_line(int32_t chr, const std::string& probe_id, int32_t bp, const std::string& gene,
                     char strand) {
  std::string line = chromosome_text(chr);
  line += '\t';
  line += probe_id;
  line += '\t';
  line += bp == -9 ? std::string("NA") : std::to_string(bp);
  line += '\t';
  line += gene;
  line += '\t';
  line += strand == '*' ? std::string("NA") : std::string(1, strand);
  line += '\n';
  return line;
}

std::string oii_line(const std::string& fid, const std::string& iid, const std::string& father,
                     const std::string& mother, int32_t sex) {
  std::string line = fid;
  for (const std::string* field : {&iid, &father, &mother}) {
    line += '\t';
    line += *field;
  }
  line += '\t';
  line += sex == -9 ? std::string("NA") : std::to_string(sex);
  line += '\n';
  return line;
}

ReadStrategy choose_read_strategy(uint64_t n, uint64_t m, const std::vector<int32_t>& probe_keep,
                                  const std::vector<int32_t>& indi_keep) {
  if (indi_keep.size() == n && probe_keep.size() == m && ascending(indi_keep) &&
      ascending(probe_keep))
    return ReadStrategy::Whole;
  if (probe_keep.size() < m / 2) return ReadStrategy::PerProbe;
  return ReadStrategy::Buffered;
}

namespace {

// Every cell in file order: the file's bytes are read straight into `out`,
// in pieces spread over the OpenMP team, so that the pages of the value
// matrix are first touched (faulted in) and filled by the threads that read
// them.
bool read_whole(FILE* f, uint64_t n, uint64_t m, double* out) {
  constexpr uint64_t kPiece = uint64_t(8) << 20;
  const uint64_t bytes = n * m * sizeof(double);
  const int fd = fileno(f);
  const auto pieces = static_cast<int64_t>((bytes + kPiece - 1) / kPiece);
  int failed = 0;
#pragma omp parallel for schedule(dynamic, 1) reduction(| : failed)
  for (int64_t k = 0; k < pieces; ++k) {
    const uint64_t first = static_cast<uint64_t>(k) * kPiece;
    const uint64_t size = std::min(kPiece, bytes - first);
    if (!pread_fully(fd, reinterpret_cast<char*>(out) + first, size, BOD_HEADER_BYTES + first)) failed = 1;
  }
  return failed == 0;
}

// Included probes one by one (fewer than half of the probes are read): each
// thread reads whole probe rows into its own row of `rows` (one row of n
// doubles per thread) and copies the included individuals.
bool read_per_probe(FILE* f, uint64_t n, const std::vector<int32_t>& probe_keep,
                    const std::vector<int32_t>& indi_keep, double* rows, int threads, double* out) {
  const bool all_in_order = is_identity(indi_keep, n);
  const uint64_t nk = indi_keep.size();
  const int fd = fileno(f);
  const auto count = static_cast<int64_t>(probe_keep.size());
  int failed = 0;
#pragma omp parallel num_threads(threads) reduction(| : failed)
  {
    double* row = rows + static_cast<uint64_t>(omp_get_thread_num()) * n;
#pragma omp for schedule(dynamic, 16)
    for (int64_t j = 0; j < count; ++j) {
      if (failed) continue;
      if (!read_included_row(fd, n, probe_keep[j], indi_keep, all_in_order, row, out + j * nk))
        failed = 1;
    }
  }
  return failed == 0;
}

// Chunks of consecutive probe rows through the I/O buffer; the included
// cells of each chunk are copied out by the team.
bool read_buffered(FILE* f, uint64_t n, uint64_t m, const std::vector<int32_t>& probe_keep,
                   const std::vector<int32_t>& indi_keep, char* buffer, std::size_t buffer_bytes,
                   double* out) {
  const uint64_t row_bytes = n * sizeof(double);
  const uint64_t nk = indi_keep.size();
  const bool all_in_order = is_identity(indi_keep, n);
  if (n == 0 || m == 0 || probe_keep.empty()) return true;
  uint64_t rows_per_chunk = buffer_bytes / row_bytes;
  if (rows_per_chunk > m) rows_per_chunk = m;

  // Output position of every file row, -1 for rows not included.
  std::vector<int64_t> position(m, -1);
  for (std::size_t j = 0; j < probe_keep.size(); ++j) position[probe_keep[j]] = static_cast<int64_t>(j);

  if (fseeko(f, static_cast<off_t>(BOD_HEADER_BYTES), SEEK_SET) != 0) return false;
  const double* rows = reinterpret_cast<const double*>(buffer);
  for (uint64_t first = 0; first < m; first += rows_per_chunk) {
    const uint64_t count = std::min(rows_per_chunk, m - first);
    if (std::fread(buffer, row_bytes, count, f) != count) return false;
#pragma omp parallel for schedule(static) if (count * nk >= (uint64_t(1) << 16))
    for (int64_t r = 0; r < static_cast<int64_t>(count); ++r) {
      const int64_t j = position[first + r];
      if (j >= 0) copy_included(rows + r * n, indi_keep, all_in_order, out + j * nk);
    }
  }
  return true;
}

}  // namespace

std::size_t reserve_io_buffer(char** buffer, std::size_t size) {
  // A budget too small for any I/O buffer grants none (read_cells then goes
  // probe by probe) instead of ending the run.
  if (io_buffer_cap(mem_left) == 0) {
    *buffer = nullptr;
    return 0;
  }
  return allocReserved(buffer, size);
}

bool read_cells(FILE* f, uint64_t n, uint64_t m, const std::vector<int32_t>& probe_keep,
                const std::vector<int32_t>& indi_keep, double* out, IoBufferGrant grant) {
  ReadStrategy strategy = choose_read_strategy(n, m, probe_keep, indi_keep);
  if (strategy == ReadStrategy::Whole) return read_whole(f, n, m, out);
  const std::size_t row_bytes = n * sizeof(double);
  if (strategy == ReadStrategy::Buffered) {
    char* buffer = nullptr;
    const std::size_t granted = grant(&buffer, m * row_bytes);
    if (granted >= row_bytes) {
      const bool ok = read_buffered(f, n, m, probe_keep, indi_keep, buffer, granted, out);
      deallocReserved(&buffer, granted);
      return ok;
    }
    // Not even one probe row fits the granted buffer: read probe by probe.
    deallocReserved(&buffer, granted);
  }
  char* row = nullptr;
  if (!allocReserved(&row, row_bytes, "Reading Buffer")) {
    std::fclose(f);
    TERMINATE();
  }
  // The budget is charged for one row buffer; the threads' own rows (a
  // small fraction of the matrix they are read into) are not charged.
  const int threads = std::max(1, omp_get_max_threads());
  std::vector<double> rows(n * static_cast<std::size_t>(threads));
  const bool ok = read_per_probe(f, n, probe_keep, indi_keep, rows.data(), threads, out);
  deallocReserved(&row, row_bytes);
  return ok;
}

uint32_t read_type_word(const char* path) {
  FILE* f = open_or_terminate(path, "rb");
  unsigned char word[4];
  const bool ok = std::fread(word, 1, sizeof word, f) == sizeof word;
  std::fclose(f);
  if (!ok) fatal("ERROR: File %s read failed!\n", path);
  return read_le32(word);
}

}  // namespace bod

namespace {

// Opens a .bod file for reading its values: the header must match the
// tables read (individuals, probes) and the size the header; the data and
// value types are taken from it. Ends the run otherwise.
FILE* open_checked_bod(const char* path, eInfo* info) {
  FILE* f = open_or_terminate(path, "rb");
  unsigned char header[BOD_HEADER_BYTES];
  if (std::fread(header, 1, BOD_HEADER_BYTES, f) != BOD_HEADER_BYTES) {
    std::fclose(f);
    fatal("ERROR: File %s read failed!\n", path);
  }
  const BodHeader words = decode_bod_header(header);
  const uint32_t word = words.type_word;
  const uint64_t n = words.indi_count;
  const uint64_t m = words.probe_count;
  info->file_type = bod_file_type(word);
  info->value_type = bod_value_type(word);
  if (n != info->indi_count || m != info->probe_count) {
    std::fclose(f);
    fatal("ERROR: .oii or .opi file is not consistent with .bod file %s!\n", path);
  }
  if (fseeko(f, 0, SEEK_END) != 0 ||
      static_cast<uint64_t>(ftello(f)) != BOD_HEADER_BYTES + m * n * sizeof(double)) {
    std::fclose(f);
    fatal("ERROR: File %s is broken!\n", path);
  }
  return f;
}

// Ends the run on minus infinity at table rows `probe` and `indi`.
[[noreturn]] void refuse_minus_infinity_at(const eInfo* info, int32_t probe, int32_t indi,
                                           const char* path) {
  fatal("ERROR: Invalid value \"-inf\" found for probe %s and individual %s in %s.\n",
        info->probe_id[probe].c_str(), indi_key(info->indi_fid[indi], info->indi_iid[indi]).c_str(),
        path);
}

// The tables compacted to the included rows, and the log line of values
// included.
void compact_and_log_included(eInfo* info, const char* path) {
  update_eii(info);
  update_epi(info);
  logprintf("%s of %s data for %llu probes of %llu individuals have been included from the file %s.\n",
            getValType(info->file_type, info->value_type), getFileType(info->file_type),
            static_cast<unsigned long long>(info->probe_count),
            static_cast<unsigned long long>(info->indi_count), path);
}

}  // namespace

void read_beed(const char* path, eInfo* info) {
  FILE* f = open_checked_bod(path, info);
  const uint64_t n = info->indi_count, m = info->probe_count;
  const uint64_t pk = info->probe_keep.size(), ik = info->indi_keep.size();
  const uint64_t cells = pk * ik;
  if (!sudoAllocReserved(cells * sizeof(double), getFileType(info->file_type))) TERMINATE();
  // Every cell is written by the reader: no zero-fill first.
  info->values.resize_for_overwrite(cells);
  double* out = info->values.data();

  const bool ok = bod::read_cells(f, n, m, info->probe_keep, info->indi_keep, out);
  std::fclose(f);
  if (!ok) fatal("ERROR: File %s read failed!\n", path);
  int64_t first_bad = static_cast<int64_t>(cells);
#pragma omp parallel for schedule(static) reduction(min : first_bad)
  for (int64_t j = 0; j < static_cast<int64_t>(pk); ++j) {
    const int64_t i = first_minus_infinity(out + j * ik, static_cast<int64_t>(ik));
    if (i < static_cast<int64_t>(ik)) first_bad = std::min(first_bad, j * static_cast<int64_t>(ik) + i);
  }
  if (first_bad < static_cast<int64_t>(cells))
    refuse_minus_infinity_at(info, info->probe_keep[static_cast<uint64_t>(first_bad) / ik],
                             info->indi_keep[static_cast<uint64_t>(first_bad) % ik], path);
  compact_and_log_included(info, path);
}

BodColumns::BodColumns(const char* path, eInfo* info) : path_(path) {
  file_ = open_checked_bod(path, info);
  file_individuals_ = info->indi_count;
  probe_rows_ = info->probe_keep;
  indi_rows_ = info->indi_keep;
  all_in_order_ = is_identity(indi_rows_, file_individuals_);
  // The probes are read in file order, in blocks: ask for read-ahead.
  posix_fadvise(fileno(file_), 0, 0, POSIX_FADV_SEQUENTIAL);
  compact_and_log_included(info, path);
}

BodColumns::~BodColumns() { std::fclose(file_); }

BodColumns::Column BodColumns::read(int64_t j, double* out, double* row, int64_t* where) const {
  int64_t column = 0;
  return read_run(j, 1, out, row, &column, where);
}

BodColumns::Column BodColumns::read_run(int64_t j, int count, double* out, double* row, int64_t* column,
                                        int64_t* where) const {
  const int64_t n = static_cast<int64_t>(indi_rows_.size());
  bool one_read = all_in_order_;
  for (int k = 1; one_read && k < count; ++k) one_read = probe_rows_[j + k] == probe_rows_[j] + k;
  if (one_read) {
    const uint64_t row_bytes = file_individuals_ * sizeof(double);
    const uint64_t offset = BOD_HEADER_BYTES + static_cast<uint64_t>(probe_rows_[j]) * row_bytes;
    if (!pread_fully(fileno(file_), reinterpret_cast<char*>(out), row_bytes * static_cast<uint64_t>(count), offset))
      return Column::kReadFailed;
  }
  bool failed = false, found = false;
  for (int k = 0; k < count; ++k) {
    double* col = out + static_cast<int64_t>(k) * n;
    if (!one_read &&
        !read_included_row(fileno(file_), file_individuals_, probe_rows_[j + k], indi_rows_, all_in_order_, row, col)) {
      failed = true;
      continue;
    }
    if (found) continue;
    const int64_t at = first_minus_infinity(col, n);
    if (at < n) {
      found = true;
      *column = k;
      *where = at;
    }
  }
  if (failed) return Column::kReadFailed;
  return found ? Column::kMinusInfinity : Column::kRead;
}

void BodColumns::fail_read() const { fatal("ERROR: File %s read failed!\n", path_.c_str()); }

void BodColumns::refuse_minus_infinity(const eInfo* info, int64_t j, int64_t i) const {
  // The tables are compacted: included probe j and individual i are rows j
  // and i.
  refuse_minus_infinity_at(info, static_cast<int32_t>(j), static_cast<int32_t>(i), path_.c_str());
}

void require_individual_rows(const eInfo* info, const std::string& path) {
  if (info->indi_count == 0) fatal("Error: no individual is found in %s.\n", path.c_str());
}

void require_probe_rows(const eInfo* info, const std::string& path) {
  if (info->probe_count == 0) fatal("Error: no probe is found in %s.\n", path.c_str());
}

void write_eii(const char* prefix, eInfo* info) {
  OutputFile f(std::string(prefix) + ".oii", kTextErrors);
  put_oii(f, info);
  f.commit();
  log_oii_saved(f.path(), info);
}

void write_epi(const char* prefix, eInfo* info, bool ovi) {
  OutputFile f(std::string(prefix) + (ovi ? ".ovi" : ".opi"), kTextErrors);
  put_opi(f, info);
  f.commit();
  log_opi_saved(f.path(), info);
}

std::unique_ptr<OutputFile> write_epi_uncommitted(const std::string& path, const eInfo* info) {
  auto f = std::make_unique<OutputFile>(path, kTextErrors);
  put_opi(*f, info);
  return f;
}

void log_epi_saved(const OutputFile& file, const eInfo* info) { log_opi_saved(file.path(), info); }

void write_beed(const char* prefix, eInfo* info) {
  OutputFile f(std::string(prefix) + ".bod", kBinaryErrors);
  put_bod_values(f, info);
  f.commit();
  log_bod_saved(f.path(), info);
}

void write_bod_set(const char* prefix, eInfo* info, OutputFile* companion) {
  const std::string base(prefix);
  OutputFile oii(base + ".oii", kTextErrors);
  OutputFile opi(base + ".opi", kTextErrors);
  OutputFile bod(base + ".bod", kBinaryErrors);
  put_oii(oii, info);
  put_opi(opi, info);
  put_bod_values(bod, info);
  if (companion)
    commit_together({&oii, &opi, &bod, companion});
  else
    commit_together({&oii, &opi, &bod});
  log_oii_saved(oii.path(), info);
  log_opi_saved(opi.path(), info);
  log_bod_saved(bod.path(), info);
}

}  // namespace EFILE
