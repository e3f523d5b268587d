/*
 * Resets, labels and compacts the omics record and frees the raw arrays held by result rows.
 * Selection leaves its outcome in the keep lists; update_epi and update_eii then gather the table
 * columns by those lists, renumber the lists from 0 and rebuild the name maps. Both return early
 * when the table already matches its keep list, so repeating them is cheap.
 */
#include "omics/data/einfo.h"

#include "tables/row_gather.h"

namespace EFILE {

namespace {

// Takes the pointer by reference so that the caller's copy becomes null, which makes a second
// release of the same field do nothing. The array must come from new[].
template <typename T>
void release(T*& p) {
  if (p) {
    delete[] p;
    p = nullptr;
  }
}

}  // namespace

void init_einfo(eInfo* info) {
  info->file_type = 2;
  info->autosome_num = 22;
  info->value_type = 2;

  info->probe_count = 0;
  info->indi_count = 0;
  info->pheno_count = 0;
  info->covar_count = 0;
  info->qcovar_count = 0;

  info->std_copy = nullptr;
  info->orm_copy = nullptr;

  clear_probe_table(info);
  clear_indi_table(info);
  info->covar_values.clear();
  info->covar_file.clear();
  info->qcovar_values.clear();
  info->values.clear();
  info->stream = nullptr;
  info->probe_mean.clear();
  info->probe_var.clear();
  reset_reml_block(info);
}

void clear_probe_table(eInfo* info) {
  info->probe_chr.clear();
  info->probe_id.clear();
  info->probe_end.clear();
  info->probe_bp.clear();
  info->probe_gene.clear();
  info->probe_strand.clear();
  info->probe_keep.clear();
  info->probe_index.clear();
}

void clear_indi_table(eInfo* info) {
  info->indi_fid.clear();
  info->indi_iid.clear();
  info->indi_father.clear();
  info->indi_mother.clear();
  info->indi_sex.clear();
  info->indi_pheno.clear();
  info->indi_keep.clear();
  info->indi_index.clear();
}

const char* getFileType(unsigned type) { return type == 0 ? "Gene expression" : "Methylation"; }

// Value type 1 has its own label only for methylation: (1, 1) gives "M-values", while (0, 1) gives
// "Expression values", as does any file type above 1.
const char* getValType(unsigned file_type, unsigned value_type) {
  if (file_type == 1) {
    if (value_type == 0) return "Beta-values";
    if (value_type == 1) return "M-values";
    return "Expression values";
  }
  return (file_type == 0 && value_type == 0) ? "TPM" : "Expression values";
}

namespace {

// Whether `keep` includes every row of a table of `rows` rows, in order,
// with an index of `indexed` entries: compacting to it changes nothing.
bool keeps_everything(const std::vector<int32_t>& keep, std::size_t rows, std::size_t indexed) {
  // The index is smaller than the table when names repeat or rows were excluded, so it must be
  // rebuilt even if the keep list looks complete.
  if (keep.size() != rows || indexed != rows) return false;
  for (std::size_t j = 0; j < rows; ++j)
    if (keep[j] != static_cast<int32_t>(j)) return false;
  return true;
}

}  // namespace

void update_epi(eInfo* info) {
  // This is a reference to the list renumbered below, so every column must be gathered first. With
  // keep {1, 4}, old row 4 becomes row 1 and the list ends as {0, 1}.
  const std::vector<int32_t>& keep = info->probe_keep;
  if (keeps_everything(keep, info->probe_id.size(), info->probe_index.size()) &&
      info->probe_count == keep.size())
    return;
  gather_rows(info->probe_chr, keep);
  gather_rows(info->probe_id, keep);
  gather_rows(info->probe_end, keep);
  gather_rows(info->probe_bp, keep);
  gather_rows(info->probe_gene, keep);
  gather_rows(info->probe_strand, keep);
  info->probe_count = keep.size();
  info->probe_keep.resize(info->probe_count);
  for (uint64_t j = 0; j < info->probe_count; ++j) info->probe_keep[j] = static_cast<int32_t>(j);
  info->probe_index.clear();
  // emplace keeps the first row when a probe ID repeats.
  for (uint64_t j = 0; j < info->probe_count; ++j)
    info->probe_index.emplace(info->probe_id[j], static_cast<int32_t>(j));
}

void update_eii(eInfo* info) {
  const std::vector<int32_t>& keep = info->indi_keep;
  // The old count is the stride of the trait and covariate blocks. With 5 individuals, trait 1 of
  // row 3 sits at 1 * 5 + 3 = 8; after keeping {1, 3} it sits at 1 * 2 + 1 = 3.
  const uint64_t old_count = info->indi_count;
  if (keeps_everything(keep, info->indi_fid.size(), info->indi_index.size()) && old_count == keep.size())
    return;
  gather_rows(info->indi_fid, keep);
  gather_rows(info->indi_iid, keep);
  gather_rows(info->indi_father, keep);
  gather_rows(info->indi_mother, keep);
  gather_rows(info->indi_sex, keep);
  gather_blocks(info->indi_pheno, info->pheno_count, old_count, keep);
  gather_blocks(info->covar_values, info->covar_count, old_count, keep);
  gather_blocks(info->qcovar_values, info->qcovar_count, old_count, keep);
  info->indi_count = keep.size();
  info->indi_keep.resize(info->indi_count);
  for (uint64_t k = 0; k < info->indi_count; ++k) info->indi_keep[k] = static_cast<int32_t>(k);
  info->indi_index.clear();
  for (uint64_t k = 0; k < info->indi_count; ++k)
    info->indi_index.emplace(indi_key(info->indi_fid[k], info->indi_iid[k]), static_cast<int32_t>(k));
}

// Frees the strings but leaves the rows in the list, with null pointers and their other fields
// unchanged.
void free_assoclist(std::vector<ASSOCRLT>& list) {
  for (ASSOCRLT& row : list) {
    release(row.probe_id);
    release(row.gene);
  }
}

void free_probelist(std::vector<probeinfolst>& list) {
  for (probeinfolst& row : list) {
    release(row.file_rows);
    release(row.probe_id);
    release(row.gene);
  }
}

void free_indilist(std::vector<indiinfolst>& list) {
  for (indiinfolst& row : list) {
    release(row.file_rows);
    release(row.fid);
    release(row.iid);
    release(row.father);
    release(row.mother);
  }
}

}  // namespace EFILE
