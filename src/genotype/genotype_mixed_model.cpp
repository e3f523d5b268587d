/*
 * Assembles the inputs of a mixed linear model from a PLINK file set and provides the relationship
 * matrix of its individuals. gather_genotype_model narrows the tables, then builds the trait and
 * design; kept_relationship afterwards takes the matrix from GRM files already read, or computes
 * it from the genotypes. Both work through the shared data record, whose keep lists decide what is
 * included and whose grm and grm_n are emptied once their contents are handed over.
 */
#include "genotype/genotype_mixed_model.h"

#include <algorithm>
#include <map>

#include "base/list_files.h"
#include "base/log.h"
#include "base/matrix_utils.h"
#include "genotype/allele_frequencies.h"
#include "genotype/genotype_traits.h"
#include "genotype/grm.h"
#include "genotype/grm_files.h"
#include "genotype/plink_files.h"
#include "genotype/snp_assoc_tests.h"
#include "genotype/snp_filters.h"

namespace BFILE {

using Eigen::MatrixXd;

void gather_genotype_model(bInfo* data, const GenotypeModelArgs& args, GenotypeModel& model) {
  // 1. Individuals (with the keep and remove lists), SNPs.
  const std::string prefix(args.bfile);
  // The individual and SNP filters come before the .bed file because its reader decodes only the
  // rows still included.
  read_famfile(data, prefix + ".fam");
  if (args.indi.keep) keep_indi(data, args.indi.keep);
  if (args.indi.remove) remove_indi(data, args.indi.remove);
  read_bimfile(data, prefix + ".bim");
  if (args.chr > 0) extract_snp(data, args.chr);
  if (args.extract_snp) extract_snp(data, std::string(args.extract_snp));
  if (args.exclude_snp) exclude_snp(data, std::string(args.exclude_snp));

  // 2-3. Priors and settings; positions.
  EFILE::read_reml_priors(args.reml, model.priors, model.priors_var);
  model.reml = args.reml;
  // Checked after the SNP filters, so a SNP already excluded may lack a position without ending
  // the run.
  for (int32_t row : data->snp_keep)
    if (data->snp_chr[row] == -9 || data->snp_bp[row] == -9)
      fatal("ERROR: NA chromosome or NA snp position found.\n");

  // 4. Trait, covariates, the GRM files (matched by ID), genotypes.
  read_phen(data, args.pheno.pheno, args.pheno.mpheno, false);
  if (args.covar.covar) read_cov(data, args.covar.covar, false);
  if (args.covar.qcovar) read_cov(data, args.covar.qcovar, true);
  // An empty ID list later tells kept_relationship that no GRM files were read.
  model.grm_ids.clear();
  if (args.grm) read_grm_files(data, args.grm, args.grm_bin, true, model.grm_ids);
  // This compacts the tables, so row numbers taken earlier no longer hold; the GRM is matched by
  // ID strings, which survive it.
  read_bedfile(data, prefix + ".bed");
  if (data->snp_mu.empty()) calcu_mu(data);
  // A negative maf turns the filter off, while 0 still runs it.
  if (args.maf >= 0) filter_snp_maf(data, args.maf);

  // 5-6. The individuals left, the trait and the design.
  if (data->indi_keep.empty()) fatal("ERROR: no individual is in common among the input files.\n");
  model.y = included_trait(*data);
  std::vector<MatrixXd> no_list;
  MatrixXd no_extra;
  model.c = construct_X(data, no_list, no_extra, model.X);
}

std::vector<std::string> kept_keys(const bInfo& data) {
  std::vector<std::string> keys;
  for (int32_t row : data.indi_keep) keys.push_back(indi_key(data.indi_fid[row], data.indi_iid[row]));
  return keys;
}

void read_grm_files(bInfo* data, const char* prefix, bool binary, bool with_counts,
                    std::vector<std::string>& ids) {
  // Taken before the read, which may narrow indi_keep, so that an individual lost there ends the
  // run instead of silently leaving the model.
  std::vector<std::string> before = kept_keys(*data);
  read_grm(data, binary, prefix, ids, false, !with_counts);
  std::vector<std::string> after = kept_keys(*data);
  std::sort(after.begin(), after.end());
  for (const std::string& key : before)
    if (!std::binary_search(after.begin(), after.end(), key))
      fatal("Error: individual %s is not in the GRM %s.\n", key.c_str(), prefix);
}

void kept_relationship(bInfo* data, const std::vector<std::string>& grm_ids, int alg, MatrixXd& A,
                       RelationshipSums* sums) {
  if (!grm_ids.empty()) {
    std::vector<int> index;
    // Finds each kept individual's place in the GRM files' own order, so that A follows indi_keep.
    match(kept_keys(*data), grm_ids, index);
    gather_symmetric(data->grm, index, A);
    if (sums) {
      MatrixXd counts;
      gather_symmetric(data->grm_n.cast<double>(), index, counts);
      sums->count = counts.cast<float>();
      // A relationship is a sum divided by its SNP count, so multiplying restores the sum: 0.5
      // over 1000 SNPs gives 500.
      sums->sum = counts.cwiseProduct(A);
    }
    release_storage(data->grm);
    release_storage(data->grm_n);
  } else if (sums) {
    // Passing the IDs of all included SNPs makes the narrowing in snp_sums keep the whole set.
    std::vector<std::string> all(data->snp_keep.size());
    std::transform(data->snp_keep.begin(), data->snp_keep.end(), all.begin(),
                   [&](int32_t row) { return data->snp_id[row]; });
    snp_sums(data, all, alg, sums->sum, sums->count, &A);
  } else {
    make_grm(data, alg, false);
    A.swap(data->grm);
    // After the swap this holds whatever A contained before.
    release_storage(data->grm);
    release_storage(data->grm_n);
  }
}

void snp_sums(bInfo* data, const std::vector<std::string>& ids, int alg, MatrixXd& S,
              Eigen::MatrixXf& N, MatrixXd* grm) {
  // The SNP selection is narrowed only for the make_grm call, and these copies put it back for the
  // caller.
  const std::vector<int32_t> saved_keep = data->snp_keep;
  const std::map<std::string, int32_t> saved_index = data->snp_index;
  update_map_kp(ids, data->snp_index, data->snp_keep);
  make_grm(data, S, alg, false);
  data->snp_keep = saved_keep;
  data->snp_index = saved_index;
  N.swap(data->grm_n);
  release_storage(data->grm_n);
  // Without a destination the GRM is simply discarded by the release below.
  if (grm) grm->swap(data->grm);
  release_storage(data->grm);
}

}  // namespace BFILE
