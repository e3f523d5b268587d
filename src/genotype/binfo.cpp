#include "genotype/binfo.h"

#include <algorithm>

#include "base/log.h"

namespace BFILE {

void init_binfo(bInfo* info) {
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
    if (!added && duplicate_message)
      fatal(duplicate_message, info->indi_fid[r].c_str(), info->indi_iid[r].c_str());
  }
}

void index_all_snps(bInfo* info, const char* duplicate_message) {
  const std::size_t m = info->snp_count;
  const std::vector<std::string>& id = info->snp_id;
  info->snp_keep.resize(m);
  for (std::size_t j = 0; j < m; ++j) info->snp_keep[j] = static_cast<int32_t>(j);
  // The rows sorted by ID, the rows of one ID in file order: the index is
  // then filled at its end (no search down the tree per SNP), and a repeated
  // ID lies next to its earlier rows.
  std::vector<int32_t> order(info->snp_keep);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return id[a] < id[b]; });
  if (duplicate_message) {
    // The first row, in file order, whose ID an earlier row has.
    std::size_t repeat = m;
    for (std::size_t k = 1; k < m; ++k)
      if (id[order[k]] == id[order[k - 1]])
        repeat = std::min(repeat, static_cast<std::size_t>(order[k]));
    if (repeat < m) fatal(duplicate_message, id[repeat].c_str());
  }
  info->snp_index.clear();
  for (std::size_t k = 0; k < m; ++k)
    if (k == 0 || id[order[k]] != id[order[k - 1]])  // the first row of an ID is indexed
      info->snp_index.emplace_hint(info->snp_index.end(), id[order[k]], order[k]);
}

void init_keep(bInfo* info) {
  index_all_individuals(info, "Error: Duplicate individual ID found: \"%s\t%s\".\n");
}

bool all_individuals_in_order(const bInfo& info) {
  if (info.indi_keep.size() != info.indi_count) return false;
  for (uint64_t k = 0; k < info.indi_count; ++k)
    if (info.indi_keep[k] != static_cast<int32_t>(k)) return false;
  return true;
}

}  // namespace BFILE
