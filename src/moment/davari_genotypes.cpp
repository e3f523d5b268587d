// --moment and --moment2-beta on PLINK genotypes (BFILE::moment_gwas): the
// marginal SNP scan orders the SNPs, the SNPs are grouped into two or three
// components kept as GRM sums and counts, the first component's SNPs are
// each tested in a model refitted without the SNPs of their window, and the
// others under one common fit (or the null fit of the GRM of all SNPs).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/output_files.h"
#include "genotype/genotype_matrices.h"
#include "genotype/genotype_mixed_model.h"
#include "genotype/snp_assoc_tests.h"
#include "genotype/stepwise_selection.h"
#include "moment/davari_components.h"
#include "moment/davari_setup.h"
#include "moment/drivers.h"
#include "moment/moment_table.h"
#include "moment/snp_components.h"
#include "omics/analyses/assoc_results.h"
#include "reml/snp_mixed_model_stats.h"
#include "stats/residuals.h"

namespace BFILE {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

void set_trait(bInfo* data, const VectorXd& y) {
  for (std::size_t i = 0; i < data->indi_keep.size(); ++i)
    data->indi_pheno[static_cast<std::size_t>(data->indi_keep[i])] = y[static_cast<Eigen::Index>(i)];
}

}  // namespace

void moment_gwas(const char* out, const char* bfile, double maf, const char* extract_snp,
                 const char* exclude_snp, int chr, IndividualLists indi, PhenotypeArgs pheno,
                 CovariateArgs covar, bool, RemlSettings reml, bool no_preadj_covar, double, bool,
                 bool, double pthresh, int moment_wind, int moment_num, int, int num_rand_comp, int,
                 double moment_r2, double moment_percent, bool, bool stepwise, int orm_alg,
                 double pstep, double stepwise_fdr, bool stepwise_logistic, bool stepwise_forward,
                 double stepwise_rsq, const char* grm, bool grm_bin) {
  // 2-3.
  if (!bfile) fatal("ERROR: please input the genotype data by the option --bfile.\n");
  if (!pheno.pheno) fatal("ERROR: please input the phenotype data by the option --pheno.\n");
  EFILE::check_component_count(num_rand_comp);
  const int K = num_rand_comp;
  const int half_window = moment_wind / 2;

  // 4-11. Individuals, SNPs, priors, trait, covariates, the GRM files
  // (matched by ID), genotypes, the design.
  GenotypeModelArgs args;
  args.bfile = bfile;
  args.indi = indi;
  args.chr = chr;
  args.extract_snp = extract_snp;
  args.exclude_snp = exclude_snp;
  args.maf = maf;
  args.pheno = pheno;
  args.covar = covar;
  args.grm = grm;
  args.grm_bin = grm_bin;
  args.reml = reml;
  bInfo data;
  init_binfo(&data);
  GenotypeModel model;
  gather_genotype_model(&data, args, model);
  const int64_t n = static_cast<int64_t>(data.indi_keep.size());

  // 12-13. Marginal scan, most significant last (ties in their SNP order).
  const bool binary = EFILE::davari_binary_trait(model.y, stepwise_logistic);
  set_trait(&data, model.y);
  std::vector<ASSOCRLT> results;
  {
    MatrixXd none;
    if (binary)
      testLogit(results, nullptr, &data, none);
    else
      testLinear(results, nullptr, &data, none);
  }
  sort_assoc_descending(results);

  // 14-16. Components.
  std::vector<EFILE::DavariComponent> comps = EFILE::assign_results(
      results, true, EFILE::component_rules(K, moment_percent, moment_r2, pthresh, n, "SNPs"),
      [](const ASSOCRLT& row) { return std::string(row.snp_id); });
  EFILE::DavariComponent& last = comps[static_cast<std::size_t>(K - 1)];

  // 17-18. The sums of all SNPs: the GRM files over the kept individuals,
  // or the GRM of all included SNPs.
  MatrixXd all_grm;
  RelationshipSums all;
  kept_relationship(&data, model.grm_ids, orm_alg, all_grm, &all);
  last.sum.swap(all.sum);
  last.count.swap(all.count);

  // 19-21. The null fit on the GRM of all SNPs.
  MatrixXd null_Vi;
  VectorXd null_b;
  bool have_null = false;
  double hsq_null = 1;
  {
    std::vector<MatrixXd> A{all_grm};
    std::vector<double> estimates;
    have_null = fit_snp_model(model, A, null_Vi, null_b, estimates);
    if (have_null) hsq_null = estimates[0] / (estimates[0] + estimates[1]);
  }
  model.priors_var.clear();
  release_storage(all_grm);

  // 22-27. Stepwise selection in the first component on the trait adjusted
  // for the covariates.
  if (stepwise && !comps[0].members.empty()) {
    const double rsq = stepwise_rsq * hsq_null;
    if (stepwise_fdr < 0 && pstep < 0) pstep = 0.05 / static_cast<double>(comps[0].members.size());
    EFILE::log_stepwise_threshold(pstep, stepwise_fdr);
    VectorXd trait = model.y;
    if (model.c > 1)
      getResidual(trait, model.X);
    else
      trait.array() -= trait.mean();
    set_trait(&data, trait);
    std::vector<int32_t> selected, removed;
    stepwise_slct(&data, comps[0].members, selected, removed, results, pstep, stepwise_fdr, true,
                  stepwise_forward, rsq);
    comps[0].ids.clear();
    for (int32_t pos : comps[0].members) comps[0].ids.emplace_back(results[static_cast<std::size_t>(pos)].snp_id);
    for (int32_t pos : removed) {
      comps[1].members.push_back(pos);
      comps[1].ids.emplace_back(results[static_cast<std::size_t>(pos)].snp_id);
    }
    EFILE::write_id_list(std::string(out) + ".AS.txt", comps[0].ids);
    set_trait(&data, model.y);
  }

  // 28-30. The components' GRMs: the first K-1 from their SNPs, the last as
  // all SNPs less the others.
  std::vector<MatrixXd> grms(static_cast<std::size_t>(K));
  for (int k = 0; k + 1 < K; ++k) {
    EFILE::DavariComponent& comp = comps[static_cast<std::size_t>(k)];
    if (!comp.members.empty())
      snp_sums(&data, comp.ids, orm_alg, comp.sum, comp.count, &grms[static_cast<std::size_t>(k)]);
  }
  EFILE::complete_last_component(comps, grms[static_cast<std::size_t>(K - 1)]);

  // Tests 1-3: the table and the number L of own fits.
  EFILE::log_davari_start(half_window);
  TableWriter table(std::string(out) + ".moment", EFILE::kMomentSnpHeader, EFILE::kMomentErrors);
  const int first_size = static_cast<int>(comps[0].members.size());
  const int L = std::min(moment_num < 0 ? first_size : moment_num, first_size);

  // Tests 4-14: the first component's SNPs with fits of their own.
  SnpTestSettings settings;
  settings.alg = orm_alg;
  settings.window_bp = static_cast<int64_t>(half_window) * 1000;
  settings.no_preadj = no_preadj_covar;
  settings.hsq_null = hsq_null;
  const SnpTests own = test_first_component(&data, model, results, comps, grms, L, settings, table);
  if (loud)
    logprintf("%ld probes in the first componet failed in REML.\n", static_cast<long>(own.failed.size()));

  // 15. The remaining SNPs.
  std::vector<std::string> remaining = own.failed;
  remaining.insert(remaining.end(), comps[0].ids.begin() + L, comps[0].ids.end());
  for (int k = 1; k < K; ++k)
    remaining.insert(remaining.end(), comps[static_cast<std::size_t>(k)].ids.begin(),
                     comps[static_cast<std::size_t>(k)].ids.end());

  // 16-17. The common fit.
  remloasi = false;
  model.priors_var.clear();
  loud = true;
  std::vector<MatrixXd> common;
  for (MatrixXd& A : grms)
    if (A.size() != 0) common.emplace_back(std::move(A));
  for (EFILE::DavariComponent& comp : comps) {
    release_storage(comp.sum);
    release_storage(comp.count);
  }
  MatrixXd Vi;
  VectorXd b;
  std::vector<double> estimates;
  bool use = fit_snp_model(model, common, Vi, b, estimates);
  std::vector<MatrixXd>().swap(common);
  if (use) {
    const double h = EFILE::relationship_share(estimates);
    std::printf("%f:%f\n", h, hsq_null);
    std::fflush(stdout);
    use = h / hsq_null >= 0.1;
  }

  if (use) {
    // 18. Every remaining SNP under the common fit, in the SNP table's order.
    VectorXd y2 = no_preadj_covar ? model.y : VectorXd(model.y - model.X * b);
    update_map_kp(remaining, data.snp_index, data.snp_keep);
    VectorXd beta, se, p;
    if (no_preadj_covar)
      mlm_cal_stat_covar(y2, &data, Vi, model.X, beta, se, p);
    else
      mlm_cal_stat(y2, &data, Vi, beta, se, p);
    for (std::size_t j = 0; j < data.snp_keep.size(); ++j)
      table.write_line(snp_table_line(data, data.snp_keep[j], beta[static_cast<Eigen::Index>(j)],
                                      se[static_cast<Eigen::Index>(j)], p[static_cast<Eigen::Index>(j)]));
  } else {
    // 19. Under the null fit, in the remaining list's order.
    std::printf("Degrade to MLMA\n");
    std::fflush(stdout);
    if (!have_null) EFILE::no_usable_fit(remlstatus);
    write_rows_under_fit(&data, model, null_Vi, null_b, remaining, no_preadj_covar, table);
  }

  // 20.
  table.commit();
  logprintf("Results of %ld probes have been saved in file %s.\n", table.rows(), table.path().c_str());
  free_assoclist(results);
}

}  // namespace BFILE
