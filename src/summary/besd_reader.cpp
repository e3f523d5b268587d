/*
 * Loads BESD values in three ways: a whole set into an eqtlInfo, one probe into the caller's
 * vectors, or dense probes one after another into a callback. Positions in the file come from a
 * BesdLayout, which the first two ways obtain themselves and the third is handed. Sparse offsets
 * and SNP rows are checked before they serve as indexes. Values that are not finite are dealt with
 * after reading: dense pairs become missing, sparse pairs are removed. Keep lists hold file
 * positions, so the set's tables are narrowed only once the values are in.
 */
#include "summary/besd_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/memory_budget.h"
#include "base/progress.h"

namespace QPX {

namespace {

// "ERROR: File <path> is broken!" and a line that says what is wrong, as
// one message (the one-probe readers also run inside parallel regions,
// where fatal() carries its message to the loop's error record).
[[noreturn]] void broken(const char* path, const std::string& detail) {
  fatal("ERROR: File %s is broken!\n%s\n", path, detail.c_str());
}

std::string num(uint64_t v) { return std::to_string(v); }

bool finite_pair(float b, float se) { return std::isfinite(b) && std::isfinite(se); }

// Dense pairs: a pair whose beta or SE is not finite becomes missing (-9,
// -9); returns how many did.
uint64_t missing_for_non_finite(float* beta, float* se, std::size_t m) {
  uint64_t found = 0;
  for (std::size_t k = 0; k < m; ++k)
    if (!finite_pair(beta[k], se[k])) {
      // Both halves are overwritten even when only one is not finite, so no pair is left half
      // missing.
      beta[k] = se[k] = BESD_MISSING;
      ++found;
    }
  return found;
}

// A sparse block of m pairs (rows, m betas then m SEs) without its pairs
// whose beta or SE is not finite (a sparse set holds no missing pair);
// returns how many were dropped. The kept pairs keep their order.
uint64_t drop_non_finite(uint32_t* rows, float* values, uint64_t m) {
  // Compacts in place: kept never passes k, so no unread pair is overwritten. With m = 3 and pair
  // 1 bad, b0 b1 b2 s0 s1 s2 becomes b0 b2 b2 s0 s2 s2 in the loop, and the move then brings the
  // two SEs from index 3 to index 2: b0 b2 s0 s2. The ranges can overlap, hence memmove.
  uint64_t kept = 0;
  for (uint64_t k = 0; k < m; ++k) {
    if (!finite_pair(values[k], values[m + k])) continue;
    rows[kept] = rows[k];
    values[kept] = values[k];
    values[m + kept] = values[m + k];
    ++kept;
  }
  // The SEs after the betas.
  std::memmove(values + kept, values + m, kept * sizeof(float));
  // The entries past the kept pairs are leftovers; the caller has to cut its arrays by this count.
  return m - kept;
}

// The same over the whole sparse storage of a read set: blocks compacted,
// offsets and the value count rebuilt. Nothing moves when every value is
// finite.
uint64_t drop_non_finite(eqtlInfo* info) {
  bool any = false;
  // A first pass only looks, so that a set with finite values costs no second copy of its storage.
  for (float v : info->sparse_values) any = any || !std::isfinite(v);
  if (!any) return 0;
  uint64_t dropped = 0;
  std::vector<uint32_t> rows;
  std::vector<float> values;
  std::vector<uint64_t> offsets{0};
  for (std::size_t j = 0; j + 1 < info->sparse_offsets.size(); ++j) {
    // Offsets count values, two per pair, while sparse_rows has one entry per pair; a block
    // starting at value a therefore has its rows at a / 2.
    const uint64_t a = info->sparse_offsets[j], m = sparse_block_length(*info, j) / 2;
    uint32_t* r = info->sparse_rows.data() + a / 2;
    float* v = info->sparse_values.data() + a;
    const uint64_t lost = drop_non_finite(r, v, m);
    dropped += lost;
    // Each block is first compacted where it stands, then its front part is appended to the new
    // arrays; a block that lost every pair still gets an offset, which keeps the probe numbering.
    rows.insert(rows.end(), r, r + (m - lost));
    values.insert(values.end(), v, v + 2 * (m - lost));
    offsets.push_back(values.size());
  }
  info->sparse_rows.swap(rows);
  info->sparse_values.swap(values);
  info->sparse_offsets.swap(offsets);
  info->_valueNum = info->sparse_values.size();
  return dropped;
}

bool compact(const BesdLayout& layout) { return layout.format == BESD_SPARSE_COMPACT; }

// The offsets array of a sparse file, checked: it starts at 0 and ends at
// V, never decreases, and each probe's block holds as many SEs as betas.
std::vector<uint64_t> read_offsets(FILE* file, const char* path, const BesdLayout& layout) {
  // Since the offsets never decrease and end at V, a block accepted here lies inside the value
  // array, and the sparse readers index with it without further bounds checks.
  std::vector<uint64_t> o(layout.offset_count());
  read_at(file, path, layout.offsets_at(), o.data(), 8, o.size());
  if (o.front() != 0 || o.back() != layout.values)
    broken(path, "Its offsets do not run from 0 to the value count " + num(layout.values) + ".");
  for (uint64_t i = 0; i < layout.probes; ++i) {
    bool ok;
    if (compact(layout)) {
      // A compact block has one start and one end, and its length must be even because betas and
      // SEs share it.
      ok = o[i] <= o[i + 1] && (o[i + 1] - o[i]) % 2 == 0;
    } else {
      // Three offsets describe a probe here: start of the betas, start of the SEs, end. 0, 3, 6
      // passes as three pairs; 0, 3, 5 is refused, with three betas but two SEs. The end is also
      // the start of the next probe.
      const uint64_t a = o[2 * i], b = o[2 * i + 1], c = o[2 * i + 2];
      ok = a <= b && b <= c && b - a == c - b;
    }
    if (!ok)
      broken(path, "The offsets of probe " + num(i) + " do not describe pairs of betas and SEs.");
  }
  return o;
}

// SNP rows of one probe: each below the SNP count; in format 3 the SE half
// repeats the beta half.
void check_rows(const uint32_t* rows, uint64_t m, bool repeated, const BesdLayout& layout,
                uint64_t probe, const char* path) {
  // Rows later index row_map and the caller's tables, so this must run before any use of them.
  // With repeated set, rows must hold 2 * m entries.
  for (uint64_t k = 0; k < m; ++k)
    if (rows[k] >= layout.snps)
      broken(path, "SNP row " + num(rows[k]) + " of probe " + num(probe) +
                       " is not below the SNP count " + num(layout.snps) + ".");
  if (repeated)
    for (uint64_t k = 0; k < m; ++k)
      if (rows[m + k] != rows[k])
        broken(path, "The SNP rows of the SEs of probe " + num(probe) +
                         " differ from those of its betas.");
}

// File SNP row -> position among the included SNPs, -1 when excluded.
std::vector<int64_t> row_map(const eqtlInfo* info) {
  std::vector<int64_t> map(info->_snpNum, -1);
  for (std::size_t k = 0; k < info->snp_keep.size(); ++k) {
    // A slot already filled means that snp_keep names the same file row twice; one file row can go
    // to one output position only, so the run ends.
    int64_t& slot = map[static_cast<std::size_t>(info->snp_keep[k])];
    if (slot >= 0)
      fatal("Error: Duplicated SNP IDs found: %s.\n", info->snp_id[info->snp_keep[k]].c_str());
    slot = static_cast<int64_t>(k);
  }
  return map;
}

template <typename T>
void resize_or_fatal(std::vector<T>& v, std::size_t n, const char* path) {
  // Turns an allocation failure into a message that names the file.
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    fatal("ERROR: memory allocation failed to read %s.\n", path);
  }
}

void read_sparse_whole(FILE* file, const char* path, const BesdLayout& layout, eqtlInfo* info) {
  // V counts floats, betas and SEs together, so the set has V / 2 pairs and needs V / 2 rows in
  // memory.
  const uint64_t V = layout.values;
  const std::vector<uint64_t> o = read_offsets(file, path, layout);
  if (compact(layout)) {
    // The compact file has the same arrangement as the memory, so its offsets are taken over
    // unchanged.
    info->sparse_offsets = o;
    resize_or_fatal(info->sparse_rows, V / 2, path);
    read_at(file, path, layout.rows_at(), info->sparse_rows.data(), 4, V / 2);
    for (uint64_t i = 0; i < layout.probes; ++i)
      check_rows(info->sparse_rows.data() + o[i] / 2, (o[i + 1] - o[i]) / 2, false, layout, i,
                 path);
  } else {
    // Every probe's rows are stored twice; keep the first copy.
    std::vector<uint32_t> rows;
    resize_or_fatal(rows, V, path);
    read_at(file, path, layout.rows_at(), rows.data(), 4, V);
    resize_or_fatal(info->sparse_rows, V / 2, path);
    info->sparse_offsets.resize(layout.probes + 1);
    uint32_t* kept = info->sparse_rows.data();
    for (uint64_t i = 0; i < layout.probes; ++i) {
      // In this format the offsets serve the rows and the values alike. For probes of 3 and 2
      // pairs they are 0, 3, 6, 8, 10: rows 0-2 and 6-8 are kept, and sparse_offsets becomes 0, 6,
      // 10. The second block then finds its rows at 6 / 2 = 3, just where kept has arrived.
      const uint64_t a = o[2 * i], m = o[2 * i + 1] - a;
      check_rows(rows.data() + a, m, true, layout, i, path);
      std::memcpy(kept, rows.data() + a, m * 4);
      kept += m;
      info->sparse_offsets[i] = a;
    }
    info->sparse_offsets[layout.probes] = V;
  }
  resize_or_fatal(info->sparse_values, V, path);
  // The values need no rearranging: both formats store a probe's betas followed by its SEs.
  read_at(file, path, layout.values_at(), info->sparse_values.data(), 4, V);
  info->_valueNum = V;
  logprintf("eQTL summary data of %llu Probes to be included from %s.\n",
            static_cast<unsigned long long>(layout.probes), path);
}

void read_sparse_partial(FILE* file, const char* path, const BesdLayout& layout, eqtlInfo* info) {
  const std::vector<uint64_t> o = read_offsets(file, path, layout);
  const std::vector<int64_t> map = row_map(info);
  const bool is_compact = compact(layout);
  // One offset is added per kept probe, empty ones included, so block j belongs to probe_keep[j].
  info->sparse_offsets.assign(1, 0);
  std::vector<uint32_t> rows;
  std::vector<float> values, kept_se;
  for (int32_t probe : info->probe_keep) {
    const uint64_t i = static_cast<uint64_t>(probe);
    // Both formats give b as the block's first value and m as its number of pairs, after which the
    // rest of the loop differs only in how rows are stored.
    const uint64_t b = is_compact ? o[i] : o[2 * i];
    const uint64_t m = is_compact ? (o[i + 1] - b) / 2 : o[2 * i + 1] - b;
    if (m == 0) {
      if (is_compact)
        logprintf("WARNING: Probe %s with no eQTL found.\n", info->probe_id[i].c_str());
      info->sparse_offsets.push_back(info->sparse_offsets.back());
      continue;
    }
    // Format 1 stores the rows of the betas only; format 3 both copies.
    const uint64_t row_count = is_compact ? m : 2 * m;
    rows.resize(row_count);
    values.resize(2 * m);
    // A block starting at value 6 has its rows at entry 3, byte 12, in the compact format, but at
    // entry 6, byte 24, in format 3, where rows run parallel to the values.
    read_at(file, path, layout.rows_at() + 4 * (is_compact ? b / 2 : b), rows.data(), 4, row_count);
    read_at(file, path, layout.values_at() + 4 * b, values.data(), 4, 2 * m);
    check_rows(rows.data(), m, !is_compact, layout, i, path);
    kept_se.clear();
    for (uint64_t k = 0; k < m; ++k) {
      // Safe to index only after check_rows. Rows are renumbered to positions in snp_keep, which
      // is the numbering the SNP table has after it is narrowed.
      const int64_t to = map[rows[k]];
      if (to < 0) continue;
      info->sparse_rows.push_back(static_cast<uint32_t>(to));
      info->sparse_values.push_back(values[k]);
      // The SEs wait in their own vector, because a block must hold all its betas first and their
      // number is known only when the loop ends.
      kept_se.push_back(values[m + k]);
    }
    info->sparse_values.insert(info->sparse_values.end(), kept_se.begin(), kept_se.end());
    info->sparse_offsets.push_back(info->sparse_offsets.back() + 2 * kept_se.size());
  }
  info->_valueNum = info->sparse_values.size();
  logprintf("eQTL summary data of %ld Probes to be included from %s.\n",
            static_cast<long>(info->probe_keep.size()), path);
}

void size_dense(eqtlInfo* info, const char* path) {
  const uint64_t np = info->probe_keep.size(), ns = info->snp_keep.size();
  // A pair takes two floats, 8 bytes: 20,000 probes by 1,000,000 SNPs give 160,000,000,000 bytes,
  // reported as 149 GB. The warning comes before the allocation, so it is seen even if that fails.
  const uint64_t bytes = np * ns * 8;
  if (bytes > (uint64_t(8) << 30))
    logprintf("WARNING: %llu GB should be allocated for your besd file.\n",
              static_cast<unsigned long long>(bytes >> 30));
  try {
    info->dense_beta.assign(np, std::vector<float>(ns));
    info->dense_se.assign(np, std::vector<float>(ns));
  } catch (const std::bad_alloc&) {
    fatal("ERROR: memory allocation failed to read %s.\n", path);
  }
}

void read_dense_whole(FILE* file, const char* path, const BesdLayout& layout, eqtlInfo* info) {
  const uint64_t P = layout.probes, S = layout.snps;
  // Progress after each block of about 1 GiB of values.
  const uint64_t per_block = std::max<uint64_t>(1, (uint64_t(1) << 30) / (8 * S));
  // One seek is enough: each probe's betas and SEs follow each other in the file, and read_next
  // continues from there.
  if (fseeko(file, static_cast<off_t>(layout.header), SEEK_SET) != 0)
    fatal("ERROR: File %s read failed!\n", path);
  for (uint64_t i = 0; i < P; ++i) {
    read_next(file, path, info->dense_beta[i].data(), 4, S);
    read_next(file, path, info->dense_se[i].data(), 4, S);
    if ((i + 1) % per_block == 0 || i + 1 == P) {
      progress_printf("Redinging... %3.0f%%\r", 100.0 * static_cast<double>(i + 1) / P);
    }
  }
  logprintf("\neQTL summary data of %llu Probes and %llu SNPs to be included from %s.\n",
            static_cast<unsigned long long>(P), static_cast<unsigned long long>(S), path);
}

// A partial dense read: probe-major files one kept probe at a time (a
// seek and a read of its 8 S bytes each), SNP-major files one kept SNP at a
// time over the span of the kept probes.
void read_dense_partial(FILE* file, const char* path, const BesdLayout& layout, eqtlInfo* info) {
  const uint64_t P = layout.probes, S = layout.snps;
  const std::vector<int32_t>& pk = info->probe_keep;
  const std::vector<int32_t>& sk = info->snp_keep;
  if (layout.format == BESD_DENSE_SNP_MAJOR) {
    // Taking the first and last entries as the limits of the span needs probe_keep in ascending
    // order. Kept probes 3, 5 and 6 give lo = 3 and a width of 4, so probe 4 is read and ignored.
    const uint64_t lo = static_cast<uint64_t>(pk.front());
    const uint64_t width = static_cast<uint64_t>(pk.back()) + 1 - lo;
    std::vector<float> span(2 * width);
    for (std::size_t k = 0; k < sk.size(); ++k) {
      // In this layout a beta and its SE are neighbours, so elements are 8-byte pairs, and the
      // pair of SNP s and probe p is number s * P + p after the header.
      read_at(file, path, layout.header + (static_cast<uint64_t>(sk[k]) * P + lo) * 8, span.data(),
              8, width);
      for (std::size_t j = 0; j < pk.size(); ++j) {
        const uint64_t at = 2 * (static_cast<uint64_t>(pk[j]) - lo);
        info->dense_beta[j][k] = span[at];
        info->dense_se[j][k] = span[at + 1];
      }
    }
  } else {
    std::vector<float> row(2 * S);
    for (std::size_t j = 0; j < pk.size(); ++j) {
      // Reads the probe's S betas and S SEs together, which is why the SE of a SNP is found S
      // places after its beta.
      read_at(file, path, layout.header + static_cast<uint64_t>(pk[j]) * 8 * S, row.data(), 4,
              2 * S);
      for (std::size_t k = 0; k < sk.size(); ++k) {
        info->dense_beta[j][k] = row[sk[k]];
        info->dense_se[j][k] = row[S + sk[k]];
      }
    }
  }
  logprintf("eQTL summary-level statistics of %ld Probes and %ld SNPs to be included from %s.\n",
            static_cast<long>(pk.size()), static_cast<long>(sk.size()), path);
}

FILE* open_besd(const char* path) {
  FILE* file = nullptr;
  // Callers get an open file or do not return, so they make no null check; closing it is theirs.
  if (fopen_checked(&file, path, "rb") != 0) TERMINATE();
  return file;
}

// The SNP positions of a record: the kept rows of the table.
void gather(const float* row, uint64_t S, const std::vector<int32_t>& snp_keep, float* record) {
  const std::size_t ns = snp_keep.size();
  for (std::size_t k = 0; k < ns; ++k) {
    // The record has ns betas followed by ns SEs, so its SEs start at ns and no longer at S.
    record[k] = row[snp_keep[k]];
    record[ns + k] = row[S + snp_keep[k]];
  }
}

// Bytes of the buffer of a streaming plan, reserved against the budget.
struct Reservation {
  char* buffer = nullptr;
  std::size_t bytes = 0;
  Reservation(std::size_t wanted, std::size_t cap) {
    // The size actually obtained is stored, since callers divide it by the size of one probe to
    // learn how many fit, and the same number is handed back on release.
    bytes = allocReserved(&buffer, std::min(wanted, cap));
  }
  ~Reservation() { deallocReserved(&buffer, bytes); }
  // A copy would release the same buffer twice.
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
};

void stream_probe_major(FILE* file, const char* path, const BesdLayout& layout,
                        const std::vector<int32_t>& probe_keep,
                        const std::vector<int32_t>& snp_keep, bool report,
                        const std::function<void(std::size_t, const float*)>& use,
                        std::size_t max_buffer_bytes) {
  const uint64_t P = layout.probes, S = layout.snps, np = probe_keep.size();
  // When all SNPs are kept, rows go to the callback directly from the read buffer. This compares
  // lengths only, so a full snp_keep has to be in file order.
  const bool all_snps = snp_keep.size() == S;
  const uint64_t probe_bytes = 8 * S;
  std::vector<float> record(all_snps ? 0 : 2 * snp_keep.size());
  // The halving is an integer division: with P = 5 the limit is 2, so one kept probe is read
  // singly and two go through batches. Single reads need room for one row and leave the memory
  // budget alone.
  if (np < P / 2) {
    if (report) logprintf("Probe-by-probe strategy is exploited.\n");
    std::vector<float> row(2 * S);
    for (std::size_t j = 0; j < np; ++j) {
      read_at(file, path, layout.header + probe_keep[j] * probe_bytes, row.data(), 4, 2 * S);
      if (!all_snps) gather(row.data(), S, snp_keep, record.data());
      use(j, all_snps ? row.data() : record.data());
    }
    return;
  }
  // Asks for the whole file; with less, the loop below works in several batches.
  Reservation batch(P * probe_bytes, max_buffer_bytes);
  const uint64_t per_batch = batch.bytes / probe_bytes;
  // A batch of zero probes would never advance the loop, so it is fatal.
  if (per_batch == 0)
    fatal("ERROR: one probe of %s (%llu bytes) does not fit in the memory budget.\n", path,
          static_cast<unsigned long long>(probe_bytes));
  if (report) {
    if (per_batch >= P)
      logprintf("Reading the whole file %s into the memory.\n", path);
    else
      logprintf("Reading the file %s in batches ...\n", path);
  }
  const float* values = reinterpret_cast<const float*>(batch.buffer);
  std::size_t j = 0;
  // Batches start at the next kept probe and read only as far as needed.
  while (j < np) {
    // With probes 0, 1, 2, 6, 7 and 9 kept out of 10 and 4 per batch, the first read covers 0-3
    // and the second starts at 6 and covers 6-9; 4 and 5 are never read. The subtraction below is
    // unsigned and relies on probe_keep ascending.
    const uint64_t first = static_cast<uint64_t>(probe_keep[j]);
    const uint64_t count =
        std::min(per_batch, static_cast<uint64_t>(probe_keep.back()) + 1 - first);
    read_at(file, path, layout.header + first * probe_bytes, batch.buffer, probe_bytes, count);
    for (; j < np && static_cast<uint64_t>(probe_keep[j]) < first + count; ++j) {
      const float* row = values + (probe_keep[j] - first) * 2 * S;
      if (!all_snps) gather(row, S, snp_keep, record.data());
      // The pointer is valid during the call only: the next probe or batch reuses the memory.
      use(j, all_snps ? row : record.data());
    }
  }
}

void stream_snp_major(FILE* file, const char* path, const BesdLayout& layout,
                      const std::vector<int32_t>& probe_keep, const std::vector<int32_t>& snp_keep,
                      bool report, const std::function<void(std::size_t, const float*)>& use,
                      std::size_t max_buffer_bytes) {
  const uint64_t P = layout.probes, np = probe_keep.size(), ns = snp_keep.size();
  const uint64_t record_bytes = 8 * ns;
  // Only kept probes and SNPs are held, as finished records, so the buffer can be far smaller than
  // the file.
  Reservation groups(np * record_bytes, max_buffer_bytes);
  const uint64_t per_group = groups.bytes / record_bytes;
  if (per_group == 0)
    fatal("ERROR: one probe of %s (%llu bytes) does not fit in the memory budget.\n", path,
          static_cast<unsigned long long>(record_bytes));
  if (report) {
    if (per_group >= np)
      logprintf("Reading the whole file %s into the memory.\n", path);
    else
      logprintf("Transforming the data to probe major ...\n");
  }
  float* records = reinterpret_cast<float*>(groups.buffer);
  std::vector<float> span;
  // Each group costs a full pass over the kept SNPs: 10 probes at 4 per group are handled as 0-3,
  // 4-7 and 8-9 in three passes. As in the batches above, probe_keep must ascend for the span to
  // cover the group.
  for (std::size_t j0 = 0; j0 < np; j0 += per_group) {
    const std::size_t j1 = std::min<std::size_t>(np, j0 + per_group);
    // Each SNP row is read only over the span of the group's probes.
    const uint64_t lo = static_cast<uint64_t>(probe_keep[j0]);
    const uint64_t width = static_cast<uint64_t>(probe_keep[j1 - 1]) + 1 - lo;
    span.resize(2 * width);
    for (std::size_t k = 0; k < ns; ++k) {
      const uint64_t s = static_cast<uint64_t>(snp_keep[k]);
      read_at(file, path, layout.header + (s * P + lo) * 8, span.data(), 8, width);
      for (std::size_t j = j0; j < j1; ++j) {
        const uint64_t at = 2 * (static_cast<uint64_t>(probe_keep[j]) - lo);
        // This is the transposition: a SNP row is spread over the group's records, one beta and
        // one SE in each, at the positions gather would give them.
        float* record = records + (j - j0) * 2 * ns;
        record[k] = span[at];
        record[ns + k] = span[at + 1];
      }
    }
    // A record is complete only after the last SNP, so the callback runs after the SNP loop and
    // before the next group overwrites the buffer.
    for (std::size_t j = j0; j < j1; ++j) use(j, records + (j - j0) * 2 * ns);
  }
}

}  // namespace

void report_non_finite_pairs(uint64_t pairs, const char* path) {
  if (pairs > 0)
    logprintf("WARNING: %llu SNP-probe pairs of %s have a beta or SE that is not a finite number "
              "(nan or inf); they are read as missing.\n",
              static_cast<unsigned long long>(pairs), path);
}

void for_each_dense_probe(FILE* file, const char* path, const BesdLayout& layout,
                          const std::vector<int32_t>& probe_keep,
                          const std::vector<int32_t>& snp_keep, bool report,
                          const std::function<void(std::size_t, const float*)>& use,
                          std::size_t max_buffer_bytes) {
  // Both streaming functions rely on this: they take the ends of probe_keep and divide by the size
  // of a record.
  if (probe_keep.empty() || snp_keep.empty()) return;
  // Records with a beta or SE that is not finite reach `use` with those
  // pairs missing.
  const std::size_t ns = snp_keep.size();
  std::vector<float> scratch;
  uint64_t non_finite = 0;
  const std::function<void(std::size_t, const float*)> checked = [&](std::size_t j,
                                                                     const float* record) {
    bool finite = true;
    for (std::size_t k = 0; k < 2 * ns && finite; ++k) finite = std::isfinite(record[k]);
    // Finite records pass through uncopied. Others are copied first, because the record is
    // read-only here and may be part of the read buffer.
    if (finite) return use(j, record);
    scratch.assign(record, record + 2 * ns);
    non_finite += missing_for_non_finite(scratch.data(), scratch.data() + ns, ns);
    use(j, scratch.data());
  };
  if (report) {
    const uint64_t np = probe_keep.size(), P = layout.probes;
    // The same limit as in stream_probe_major, so the message agrees with the strategy chosen
    // there.
    if (np < P / 2)
      logprintf(
          "The number of probes to save (%ld) is less than half size of the total probes "
          "(%llu).\n",
          static_cast<long>(np), static_cast<unsigned long long>(P));
    else
      logprintf(
          "The number of probes to save (%ld) is more than half size of the total probes "
          "(%llu).\n",
          static_cast<long>(np), static_cast<unsigned long long>(P));
  }
  if (layout.format == BESD_DENSE_SNP_MAJOR)
    stream_snp_major(file, path, layout, probe_keep, snp_keep, report, checked, max_buffer_bytes);
  else if (layout.format == BESD_DENSE || layout.format == BESD_DENSE_OLD)
    stream_probe_major(file, path, layout, probe_keep, snp_keep, report, checked, max_buffer_bytes);
  else
    refuse_besd_format(layout.format, path);
  report_non_finite_pairs(non_finite, path);
}

void read_qpx_besdfile(eqtlInfo* info, const char* path) {
  if (info->probe_keep.empty()) fatal("Error: No probe is retained for analysis.\n");
  if (info->snp_keep.empty()) fatal("Error: No SNP is retained for analysis.\n");
  // Has to come before reading: read_sparse_partial appends to the rows and values, so anything
  // from an earlier read would end up in front of the new blocks.
  clear_values(info);
  info->_sampleSize = -9;
  FILE* file = open_besd(path);
  logprintf("Reading eQTL summary data from %s. \n", path);
  const BesdLayout layout = read_besd_layout(file, path, info->_probeNum, info->_snpNum, true);
  info->_sampleSize = layout.sample_size;
  const uint64_t np = info->probe_keep.size(), ns = info->snp_keep.size();
  // Decided by counts alone. The whole-file readers ignore the keep lists, so lists as long as the
  // tables must be in file order.
  const bool whole = np == info->_probeNum && ns == info->_snpNum;
  if (layout.dense()) {
    size_dense(info, path);
    // A SNP-major file goes through the partial reader even when everything is kept, because its
    // pairs have to be regrouped by probe.
    if (whole && layout.format != BESD_DENSE_SNP_MAJOR)
      read_dense_whole(file, path, layout, info);
    else
      read_dense_partial(file, path, layout, info);
  } else if (whole) {
    read_sparse_whole(file, path, layout, info);
  } else {
    read_sparse_partial(file, path, layout, info);
  }
  std::fclose(file);
  uint64_t non_finite = 0;
  if (layout.dense()) {
    for (std::size_t j = 0; j < info->dense_beta.size(); ++j)
      non_finite += missing_for_non_finite(info->dense_beta[j].data(), info->dense_se[j].data(), ns);
  } else {
    non_finite = drop_non_finite(info);
  }
  report_non_finite_pairs(non_finite, path);
  // Comes last because row_map, the readers and the tests above use the original counts and take
  // the keep lists as file positions.
  if (np < info->_probeNum) update_epi(info);
  if (ns < info->_snpNum) update_esi(info);
}

uint64_t extract_prb_dense(FILE* file, uint64_t probe, uint64_t probeCount, uint64_t snpCount,
                           std::vector<float>& out, const char* path) {
  if (probeCount == 0 || snpCount == 0)
    fatal("ERROR: .epi file or .esi file is empty. please check.\n");
  if (probe >= probeCount)
    fatal("ERROR: probe index %llu is larger than the totoal probe number %llu.\n",
          static_cast<unsigned long long>(probe), static_cast<unsigned long long>(probeCount));
  // The header counts and the file size against the caller's tables, so
  // that no read lands in another probe's values.
  const BesdLayout layout = read_besd_layout(file, path, probeCount, snpCount, false);
  if (!layout.dense()) refuse_besd_format(layout.format, path);
  out.resize(2 * snpCount);
  if (layout.format != BESD_DENSE_SNP_MAJOR) {
    // Probe 2 of a file with 5 SNPs starts 2 * 5 * 8 = 80 bytes after the header.
    read_at(file, path, layout.header + probe * snpCount * 8, out.data(), 4, 2 * snpCount);
  } else {
    float pair[2];
    // The probe's pairs are scattered, one in each SNP row, so this takes one small read per SNP.
    // With 4 probes, probe 2 has its pair for SNP 3 at (3 * 4 + 2) * 8 = 112 bytes after the
    // header.
    for (uint64_t s = 0; s < snpCount; ++s) {
      read_at(file, path, layout.header + (s * probeCount + probe) * 8, pair, 4, 2);
      out[s] = pair[0];
      out[snpCount + s] = pair[1];
    }
  }
  // The count is returned, not logged, so the caller can add up several probes before reporting.
  return missing_for_non_finite(out.data(), out.data() + snpCount, snpCount);
}

uint64_t extract_prb_sparse(FILE* file, uint64_t probe, uint64_t probeCount,
                            std::vector<uint32_t>& rows, std::vector<float>& values,
                            const char* path) {
  if (probe >= probeCount)
    fatal("ERROR: probe index %llu is larger than the totoal probe number %llu.\n",
          static_cast<unsigned long long>(probe), static_cast<unsigned long long>(probeCount));
  // Cleared first, so a probe without pairs returns with both vectors empty and nothing from the
  // previous call.
  rows.clear();
  values.clear();
  // The value count V is trusted only once the file size agrees with it.
  const BesdLayout layout = read_besd_layout(file, path, probeCount, BESD_SNPS_FROM_HEADER, false);
  if (!is_sparse_format(layout.format)) refuse_besd_format(layout.format, path);
  const bool is_compact = compact(layout);
  uint64_t o[3];
  // Just this probe's two or three offsets are read, not the whole array, so the checks of
  // read_offsets are repeated below for one block.
  const uint64_t at = is_compact ? probe : 2 * probe;
  read_at(file, path, layout.offsets_at() + 8 * at, o, 8, is_compact ? 2 : 3);
  const uint64_t b = o[0];
  const uint64_t e = is_compact ? o[1] : o[2];
  // Comparing e with the value count limits m before it sizes the buffers, and b <= e has to be
  // tested ahead of the unsigned e - b.
  const bool ok = b <= e && e <= layout.values &&
                  (is_compact ? (e - b) % 2 == 0 : o[1] >= b && o[1] - b == e - o[1]);
  if (!ok)
    broken(path, "The offsets of probe " + num(probe) + " do not describe pairs of betas and SEs.");
  // Holds for both formats, since e is the end of the SEs in each.
  const uint64_t m = (e - b) / 2;
  if (m == 0) return 0;
  // Format 3 stores the rows twice; both copies are read to check them.
  rows.resize(is_compact ? m : 2 * m);
  values.resize(2 * m);
  read_at(file, path, layout.rows_at() + 4 * (is_compact ? b / 2 : b), rows.data(), 4, rows.size());
  read_at(file, path, layout.values_at() + 4 * b, values.data(), 4, 2 * m);
  // Rows below the header's SNP count (the old layout has none: its
  // BESD_SNPS_FROM_HEADER bounds nothing).
  check_rows(rows.data(), m, !is_compact, layout, probe, path);
  const uint64_t dropped = drop_non_finite(rows.data(), values.data(), m);
  // Cuts off the leftovers of the dropped pairs and, in format 3, the second copy of the rows,
  // leaving one row per pair and the SEs directly after the betas.
  rows.resize(m - dropped);
  values.resize(2 * (m - dropped));
  return dropped;
}

}  // namespace QPX
