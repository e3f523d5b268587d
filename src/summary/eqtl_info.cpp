/*
 * Shrinks the SNP and probe tables of a summary set to their kept rows and builds its sparse
 * values one probe at a time. Compaction renumbers rows but leaves stored values alone, so those
 * must follow the compacted numbering. Appended probes are numbered by call order, which has to
 * match the probe table.
 */
#include "summary/eqtl_info.h"

#include "tables/row_gather.h"

namespace QPX {

namespace {

using EFILE::gather_rows;

// Keep list 0 .. n-1 and the map of the compacted identifiers.
void reindex(const std::vector<std::string>& ids, std::vector<int32_t>& keep,
             std::map<std::string, int32_t>& index) {
  keep.resize(ids.size());
  index.clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    keep[i] = static_cast<int32_t>(i);
    index.emplace(ids[i], static_cast<int32_t>(i));
  }
}

}  // namespace

void update_epi(eqtlInfo* info) {
  // With keep {2, 5}, old row 5 becomes row 1 and the list ends as {0, 1}.
  const std::vector<int32_t> rows = info->probe_keep;
  gather_rows(info->probe_chr, rows);
  gather_rows(info->probe_gd, rows);
  gather_rows(info->probe_bp, rows);
  gather_rows(info->probe_id, rows);
  gather_rows(info->probe_gene, rows);
  gather_rows(info->probe_strand, rows);
  gather_rows(info->probe_var, rows);  // an empty column stays empty
  info->_probeNum = rows.size();
  reindex(info->probe_id, info->probe_keep, info->probe_index);
}

void update_esi(eqtlInfo* info) {
  const std::vector<int32_t> rows = info->snp_keep;
  gather_rows(info->snp_chr, rows);
  gather_rows(info->snp_gd, rows);
  gather_rows(info->snp_bp, rows);
  gather_rows(info->snp_id, rows);
  gather_rows(info->snp_a1, rows);
  gather_rows(info->snp_a2, rows);
  gather_rows(info->snp_freq, rows);
  info->_snpNum = rows.size();
  reindex(info->snp_id, info->snp_keep, info->snp_index);
}

// Leaves the offsets without their leading 0, which the next append restores.
void clear_values(eqtlInfo* info) {
  info->sparse_offsets.clear();
  info->sparse_rows.clear();
  info->sparse_values.clear();
  info->dense_beta.clear();
  info->dense_se.clear();
  info->_valueNum = 0;
}

void append_sparse_probe(eqtlInfo* info, const uint32_t* rows, const float* beta, const float* se,
                         std::size_t m) {
  if (info->sparse_offsets.empty()) info->sparse_offsets.push_back(0);
  info->sparse_rows.insert(info->sparse_rows.end(), rows, rows + m);
  info->sparse_values.insert(info->sparse_values.end(), beta, beta + m);
  info->sparse_values.insert(info->sparse_values.end(), se, se + m);
  // Blocks of 3 and then 2 SNPs give offsets 0, 6, 10; m = 0 repeats the last offset, so an empty
  // probe still takes its index.
  info->sparse_offsets.push_back(info->sparse_values.size());
  info->_valueNum = info->sparse_values.size();
}

}  // namespace QPX
