/*
 * Empties a genotype data set and builds its lookup tables after loading. The keep lists hold row
 * numbers into the full tables, and the index maps lead from an ID to its row. The index functions
 * take their range from indi_count and snp_count, so the counts and ID columns must be filled
 * first.
 */
#include "genotype/binfo.h"

#include "base/log.h"
#include "tables/id_index.h"

namespace BFILE {

void init_binfo(bInfo* info) {
  // With 22 here, calcu_mu applies its weights by sex to chromosome 23.
  info->autosome_num = 22;

  info->snp_count = 0;
  info->indi_count = 0;
  info->pheno_count = 0;
  info->covar_count = 0;
  info->qcovar_count = 0;

  info->snp_chr.clear();
  info->snp_id.clear();
  info->snp_index.clear();
  info->snp_bp.clear();
  info->snp_a1.clear();
  info->snp_a2.clear();
  info->snp_keep.clear();
  info->indi_fid.clear();
  info->indi_iid.clear();
  info->indi_father.clear();
  info->indi_mother.clear();
  info->indi_sex.clear();
  info->indi_index.clear();
  info->indi_pheno.clear();
  info->covar_values.clear();
  info->covar_file.clear();
  info->qcovar_values.clear();
  info->indi_keep.clear();
  info->snp_mu.clear();
  EFILE::reset_reml_block(info);
}

void index_all_individuals(bInfo* info, const char* duplicate_message) {
  info->indi_keep.resize(info->indi_count);
  info->indi_index.clear();
  for (uint64_t r = 0; r < info->indi_count; ++r) {
    info->indi_keep[r] = static_cast<int32_t>(r);
    const bool added = info->indi_index
                           .emplace(indi_key(info->indi_fid[r], info->indi_iid[r]),
                                    static_cast<int32_t>(r))
                           .second;
    // With a null message a repeated ID is accepted: indi_keep lists both rows, but the index
    // keeps the first.
    if (!added && duplicate_message)
      fatal(duplicate_message, info->indi_fid[r].c_str(), info->indi_iid[r].c_str());
  }
}

void index_all_snps(bInfo* info, const char* duplicate_message) {
  info->snp_keep.resize(info->snp_count);
  for (std::size_t j = 0; j < info->snp_keep.size(); ++j) info->snp_keep[j] = static_cast<int32_t>(j);
  const int64_t repeat = EFILE::index_rows_by_id(info->snp_id, info->snp_index);
  if (repeat >= 0 && duplicate_message)
    fatal(duplicate_message, info->snp_id[static_cast<std::size_t>(repeat)].c_str());
}

void init_keep(bInfo* info) {
  index_all_individuals(info, "Error: Duplicate individual ID found: \"%s\t%s\".\n");
}

bool all_individuals_in_order(const bInfo& info) {
  if (info.indi_keep.size() != info.indi_count) return false;
  // Equal size is not enough: 0, 2, 1 has every row but fails at k = 1. calcu_mu relies on this
  // order to count whole words of bits instead of visiting individuals through indi_keep.
  for (uint64_t k = 0; k < info.indi_count; ++k)
    if (info.indi_keep[k] != static_cast<int32_t>(k)) return false;
  return true;
}

}  // namespace BFILE
