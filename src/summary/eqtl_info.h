// The in-memory summary data set of one BESD set (a .besd value file with its
// .esi SNP table and .epi probe table): the two tables, their inclusion
// state, and the effect sizes and standard errors in sparse or dense form.
//
// Life of a set: the tables are read (esi_epi_files.h), the selections
// narrow the keep lists (summary_selection.h), the value reader loads only
// the included probes and SNPs and then compacts both tables to them
// (besd_reader.h), and the set is used or written (besd_writers.h).
//
// Invariants:
// - per-SNP vectors have _snpNum entries, per-probe vectors _probeNum;
//   probe_var is empty or has one entry per probe of the table;
// - snp_keep/snp_index and probe_keep/probe_index describe the same set:
//   the map holds exactly the identifiers of the kept rows, each mapped to
//   its own row; keep lists are ascending;
// - after a value read exactly one storage is filled (sparse for formats 1,
//   3 and the old sparse layout, dense for 0, 4 and 5) and the tables are
//   compacted: value index j is probe j of the table, row r is SNP r.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QPX {

// The missing code of a beta, a standard error or a frequency; a value
// counts as present when it differs from it by more than 1e-6.
constexpr float BESD_MISSING = -9.0f;
inline bool besd_present(double v) { return std::fabs(v + 9.0) > 1e-6; }

struct eqtlInfo {
  // SNP table (.esi), by table row.
  std::vector<int32_t> snp_chr;  // 1-22, X 23, Y 24, missing -9
  std::vector<std::string> snp_id;
  std::vector<int32_t> snp_gd;               // genetic-distance column
  std::vector<int32_t> snp_bp;               // missing -9
  std::vector<std::string> snp_a1;           // reference allele, upper case
  std::vector<std::string> snp_a2;           // alternative allele, upper case
  std::vector<int32_t> snp_keep;             // included rows, ascending
  std::map<std::string, int32_t> snp_index;  // included SNP ID -> row
  std::vector<float> snp_freq;               // frequency of allele 1, -9 missing

  // Probe table (.epi), by table row.
  std::vector<int32_t> probe_chr;
  std::vector<std::string> probe_id;
  std::vector<int32_t> probe_gd;               // genetic distance; gene end in annotation tables
  std::vector<int32_t> probe_bp;               // missing -9
  std::vector<std::string> probe_gene;         // as written; "NA"/"na" when missing
  std::vector<char> probe_strand;              // '*' when missing
  std::vector<int32_t> probe_keep;             // included rows, ascending
  std::map<std::string, int32_t> probe_index;  // included probe ID -> row
  std::vector<double> probe_var;               // per-probe variance (--var-file), by table row

  // Sparse storage. Probe j's values are sparse_values[sparse_offsets[j],
  // sparse_offsets[j+1]): m_j betas, then the m_j standard errors of the
  // same SNPs; its SNP rows are sparse_rows[sparse_offsets[j]/2, + m_j).
  // sparse_offsets[0] is 0, the last entry the number of values, and every
  // entry is even; sparse_rows has half as many entries as sparse_values.
  std::vector<uint64_t> sparse_offsets;
  std::vector<uint32_t> sparse_rows;
  std::vector<float> sparse_values;

  // Dense storage: [probe][SNP], -9 missing.
  std::vector<std::vector<float>> dense_beta;
  std::vector<std::vector<float>> dense_se;

  uint64_t _probeNum = 0;    // rows of the probe table
  uint64_t _snpNum = 0;      // rows of the SNP table
  uint64_t _valueNum = 0;    // stored sparse values (betas and SEs together)
  int32_t _sampleSize = -9;  // from the .besd header, -9 unknown
};

// Compacts the probe (SNP) table to its included rows in keep order; the
// keep list becomes 0 .. n-1 and the map is rebuilt. probe_var follows the
// probe table when it is filled. The value reader calls them.
void update_epi(eqtlInfo* info);
void update_esi(eqtlInfo* info);

// Empties both value storages and the value count.
void clear_values(eqtlInfo* info);

// Appends one probe to the sparse storage: its m SNP rows with their betas
// and standard errors (m of each). The first call on an empty storage
// starts the offsets at 0. Used by the writers of computed sets (QTL scans,
// meta-analysis) to build the storage write_sparse_besd takes.
void append_sparse_probe(eqtlInfo* info, const uint32_t* rows, const float* beta, const float* se,
                         std::size_t m);

// Number of values (2 m) held for probe j of the sparse storage.
inline uint64_t sparse_block_length(const eqtlInfo& info, std::size_t j) {
  return info.sparse_offsets[j + 1] - info.sparse_offsets[j];
}

}  // namespace QPX
