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
#include "moment/davari_steps.h"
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

std::string snp_name(const ASSOCRLT& row) { return row.snp_id; }

// What the steps of one run hand on.
struct MomentGwasRun {
  bInfo data;
  GenotypeModel model;
  std::vector<ASSOCRLT> results;  // the marginal scan, most significant last
  std::vector<EFILE::DavariComponent> comps;
  std::vector<MatrixXd> grms;     // the components' matrices
  // The null fit on the GRM of all SNPs: the fallback of the common fit,
  // and its relationship share.
  double hsq_null = 1;
  MatrixXd null_Vi;
  VectorXd null_b;
  bool have_null = false;
};

// 4-11. Individuals, SNPs, priors, trait, covariates, the GRM files
// (matched by ID), genotypes, the design.
void load_genotype_data(MomentGwasRun& run, const char* bfile, double maf,
                        const char* extract_snp, const char* exclude_snp, int chr,
                        const IndividualLists& indi, const PhenotypeArgs& pheno,
                        const CovariateArgs& covar, const RemlSettings& reml, const char* grm,
                        bool grm_bin) {
  // In the order of GenotypeModelArgs' fields.
  const GenotypeModelArgs args{bfile, indi, chr, extract_snp, exclude_snp, maf,
                               pheno, covar, grm, grm_bin, reml};
  init_binfo(&run.data);
  gather_genotype_model(&run.data, args, run.model);
}

// 12-18. The marginal scan (most significant last, ties in their SNP
// order), the components, and the sums of all SNPs: the GRM files over the
// kept individuals, or the GRM of all included SNPs (returned).
MatrixXd group_snps(MomentGwasRun& run, bool stepwise_logistic, int K, double moment_percent,
                    double moment_r2, double pthresh, int orm_alg) {
  const bool binary = EFILE::davari_binary_trait(run.model.y, stepwise_logistic);
  set_kept_trait(&run.data, run.model.y);
  {
    MatrixXd none;
    if (binary)
      testLogit(run.results, nullptr, &run.data, none);
    else
      testLinear(run.results, nullptr, &run.data, none);
  }
  sort_assoc_descending(run.results);
  const int64_t n = static_cast<int64_t>(run.data.indi_keep.size());
  run.comps = EFILE::assign_results(
      run.results, true, EFILE::component_rules(K, moment_percent, moment_r2, pthresh, n, "SNPs"),
      snp_name);
  EFILE::DavariComponent& last = run.comps[static_cast<std::size_t>(K - 1)];
  MatrixXd all_grm;
  RelationshipSums all;
  kept_relationship(&run.data, run.model.grm_ids, orm_alg, all_grm, &all);
  last.sum.swap(all.sum);
  last.count.swap(all.count);
  return all_grm;
}

// 19-21. The null fit on the GRM of all SNPs.
void null_fit(MomentGwasRun& run, MatrixXd& all_grm) {
  std::vector<MatrixXd> A{all_grm};
  std::vector<double> estimates;
  run.have_null = fit_snp_model(run.model, A, run.null_Vi, run.null_b, estimates);
  if (run.have_null) run.hsq_null = estimates[0] / (estimates[0] + estimates[1]);
  run.model.priors_var.clear();
  release_storage(all_grm);
}

// 16-17. The common fit of the components' matrices, rejected when its
// relationship share is below 0.1 of the null fit's (both shown).
bool common_fit(MomentGwasRun& run, MatrixXd& Vi, VectorXd& b) {
  std::vector<MatrixXd> common = EFILE::begin_common_fit(run.grms, run.comps, run.model.priors_var);
  std::vector<double> estimates;
  bool use = fit_snp_model(run.model, common, Vi, b, estimates);
  std::vector<MatrixXd>().swap(common);
  if (use) {
    const double h = EFILE::relationship_share(estimates);
    std::printf("%f:%f\n", h, run.hsq_null);
    std::fflush(stdout);
    use = h / run.hsq_null >= 0.1;
  }
  return use;
}

// 18-19. The remaining SNPs: every one under the common fit, in the SNP
// table's order; or, when it is not used ("Degrade to MLMA"), under the
// null fit in the remaining list's order.
void test_remaining(MomentGwasRun& run, const std::vector<std::string>& remaining, bool use,
                    MatrixXd& Vi, const VectorXd& b, bool no_preadj_covar, TableWriter& table) {
  GenotypeModel& model = run.model;
  bInfo& data = run.data;
  if (use) {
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
    std::printf("Degrade to MLMA\n");
    std::fflush(stdout);
    if (!run.have_null) EFILE::no_usable_fit(remlstatus);
    write_rows_under_fit(&data, model, run.null_Vi, run.null_b, remaining, no_preadj_covar, table);
  }
}

}  // namespace

void moment_gwas(const char* out, const char* bfile, double maf, const char* extract_snp,
                 const char* exclude_snp, int chr, IndividualLists indi, PhenotypeArgs pheno,
                 CovariateArgs covar, bool, RemlSettings reml, bool no_preadj_covar, double, bool,
                 bool, double pthresh, int moment_wind, int moment_num, int, int num_rand_comp, int,
                 double moment_r2, double moment_percent, bool, bool stepwise, int orm_alg,
                 double pstep, double stepwise_fdr, bool stepwise_logistic, bool stepwise_forward,
                 double stepwise_rsq, const char* grm, bool grm_bin) {
  // Load.
  if (!bfile) fatal("ERROR: please input the genotype data by the option --bfile.\n");
  if (!pheno.pheno) fatal("ERROR: please input the phenotype data by the option --pheno.\n");
  EFILE::check_component_count(num_rand_comp);
  const int K = num_rand_comp;
  const int half_window = moment_wind / 2;
  MomentGwasRun run;
  load_genotype_data(run, bfile, maf, extract_snp, exclude_snp, chr, indi, pheno, covar, reml, grm,
                     grm_bin);

  // Plan: the components, the null fit, the pre-selection of the first
  // component, the components' matrices, the table and the SNPs with fits
  // of their own.
  MatrixXd all_grm = group_snps(run, stepwise_logistic, K, moment_percent, moment_r2, pthresh, orm_alg);
  null_fit(run, all_grm);
  if (stepwise && !run.comps[0].members.empty()) {
    EFILE::StepwiseOptions options{pstep, stepwise_fdr, stepwise_forward, stepwise_rsq * run.hsq_null};
    EFILE::preselect_on_adjusted_trait(&run.data, run.model.y, run.model.X, run.model.c,
                                       run.results, run.comps, options,
                                       std::string(out) + ".AS.txt", snp_name);
  }
  run.grms = EFILE::component_matrices(run.comps, [&](const std::vector<std::string>& ids,
                                                     MatrixXd& S, Eigen::MatrixXf& N, MatrixXd& A) {
    snp_sums(&run.data, ids, orm_alg, S, N, &A);
  });
  EFILE::log_davari_start(half_window);
  TableWriter table(std::string(out) + ".moment", EFILE::kMomentSnpHeader, EFILE::kMomentErrors);
  const int L = EFILE::own_fit_count(moment_num, run.comps);

  // Compute: the own fits, then the rest under the common fit.
  SnpTestSettings settings;
  settings.alg = orm_alg;
  settings.window_bp = static_cast<int64_t>(half_window) * 1000;
  settings.no_preadj = no_preadj_covar;
  settings.hsq_null = run.hsq_null;
  const SnpTests own =
      test_first_component(&run.data, run.model, run.results, run.comps, run.grms, L, settings, table);
  if (loud)
    logprintf("%ld probes in the first componet failed in REML.\n", static_cast<long>(own.failed.size()));
  const std::vector<std::string> remaining =
      EFILE::remaining_after_own_fits(own.failed, run.comps, L, &EFILE::DavariComponent::ids);
  MatrixXd Vi;
  VectorXd b;
  const bool use = common_fit(run, Vi, b);
  test_remaining(run, remaining, use, Vi, b, no_preadj_covar, table);

  // Write.
  table.commit();
  EFILE::log_moment_table(table);
  free_assoclist(run.results);
}

}  // namespace BFILE
