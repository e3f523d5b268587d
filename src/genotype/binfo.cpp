#include "genotype/binfo.h"

#include "base/log.h"

namespace BFILE {

void init_binfo(bInfo* info) {
  info->autosome_num = 22;
  info->reml_method = 0;
  info->reml_max_iter = 100;

  info->snp_count = 0;
  info->indi_count = 0;
  info->pheno_count = 0;
  info->covar_count = 0;
  info->qcovar_count = 0;
  info->v_inverse_method = 0;
  info->pheno_var1 = 0;
  info->pheno_var2 = 0;
  info->case_fraction1 = 0;
  info->case_fraction2 = 0;

  info->reml_bend_v = false;
  info->reml_force_converge = false;
  info->reml_allow_no_converge = false;
  info->ai_singular = false;
  info->within_family = false;
  info->reml_fixed_var = false;
  info->bivariate = false;
  info->bivar_no_rg_constrain = false;
  info->bivar_no_residual_cov = false;
  info->binary_trait1 = false;
  info->binary_trait2 = false;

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
  info->qcovar_values.clear();
  info->indi_keep.clear();
  info->snp_mu.clear();

  info->reml_components.clear();
  info->reml_reduced_components.clear();
  info->var_names.clear();
  info->var_estimates.clear();
  info->hsq_names.clear();
  info->family_breaks.clear();
  info->sparse_a.clear();
  info->sparse_a_orig.clear();
  info->fixed_rg.clear();
  info->bivar_positions.clear();
  info->bivar_positions_orig.clear();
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
  info->snp_keep.resize(info->snp_count);
  info->snp_index.clear();
  for (uint64_t j = 0; j < info->snp_count; ++j) {
    info->snp_keep[j] = static_cast<int32_t>(j);
    const bool added = info->snp_index.emplace(info->snp_id[j], static_cast<int32_t>(j)).second;
    if (!added && duplicate_message) fatal(duplicate_message, info->snp_id[j].c_str());
  }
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
