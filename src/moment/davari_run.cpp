// --moment and --moment2-beta on an omics data set (EFILE::moment): the
// marginal scan orders the probes, the probes are grouped into two or three
// random-effect components, the prioritised probes of the first component
// are each tested in a model refitted without their neighbours, and every
// other probe is tested under one common fit.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/output_files.h"
#include "moment/davari_components.h"
#include "moment/davari_probe_test.h"
#include "moment/davari_setup.h"
#include "moment/davari_steps.h"
#include "moment/drivers.h"
#include "moment/moment_table.h"
#include "moment/probe_stepwise.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/mixed_model_assembly.h"
#include "omics/analyses/reml_options.h"
#include "omics/analyses/zur_scan.h"
#include "omics/data/einfo.h"
#include "omics/data/orm.h"
#include "stats/residuals.h"

namespace EFILE {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

std::string probe_name(const ASSOCRLT& row) { return row.probe_id; }

// What the steps of one run hand on.
struct MomentRun {
  eInfo info;
  DavariFitSettings fit;
  DavariModel model;
  MixedModel assembled;           // with --orm, the ORM file's matrix and counts
  std::vector<char> untestable;   // per table row (loaded, before standardisation)
  bool by_correlation = false;    // neighbours left out by correlation, not by window
  int half_window = 0;
  bool binary = false;
  std::vector<ASSOCRLT> results;  // the marginal scan, most significant last
  std::vector<DavariComponent> comps;
  MatrixXd all_orm;               // the relationship matrix of all probes
  std::vector<MatrixXd> orms;     // the components' matrices
  // The null fit on all_orm (made with --stepwise-slct): the fallback of
  // the common fit, and its relationship share.
  double hsq_null = 1;
  MatrixXd null_Vi;
  VectorXd null_b;
  bool have_null = false;
  StepwiseOptions stepwise;
};

// 1-5. Priors, the data set (standardised), trait, covariates, with an ORM
// prefix the ORM of all probes matched to the individuals by ID; the design
// and the trait type.
void load_moment_data(MomentRun& run, const char* out, const char* befile,
                      const ProbeSelection& probes, const IndividualLists& indi,
                      const PhenotypeArgs& pheno, const CovariateArgs& covar, bool reml_wfam,
                      const RemlSettings& reml_set, int num_rand_comp, bool stepwise_logistic,
                      bool moment_cor, int moment_wind, int orm_alg, const char* orm,
                      bool orm_bin) {
  run.fit = davari_fit_settings(reml_set, out, num_rand_comp);
  eInfo& info = run.info;
  init_einfo(&info);
  store_reml_settings(&info, reml_set);
  check_davari_inputs(befile, pheno.pheno);
  run.fit.within_family = reml_wfam;
  run.by_correlation = moment_cor;
  MixedModelArgs args = zur_steps::zur_model_args(befile, probes, indi, pheno, orm_bin, orm_alg,
                                                  covar, orm, nullptr, false);
  args.std_probe = true;
  if (orm) {
    args.source = RelationshipSource::orm_file;
    args.keep_counts = true;
    args.orm_must_cover = true;
  } else {
    args.source = RelationshipSource::none;
  }
  args.before_values = [&run](eInfo* data) {
    if (run.by_correlation || all_probes_placed(*data)) return;
    logprintf("NOTE: the .opi file contains NA chromosome or NA probe position. Window-based "
              "exclusion switches to correlation-based exclusion.\n");
    run.by_correlation = true;
  };
  gather_mixed_model(&info, args, run.assembled);
  run.half_window = davari_half_window(moment_wind, info.file_type);

  run.model.y = run.assembled.y;
  run.model.X = run.assembled.X;
  run.model.c = run.assembled.c;
  run.binary = davari_binary_trait(run.model.y, stepwise_logistic);
  set_kept_trait(&info, run.model.y);
  run.untestable.assign(info.probe_id.size(), 0);
  for (std::size_t j = 0; j < info.probe_keep.size(); ++j)
    run.untestable[static_cast<std::size_t>(info.probe_keep[j])] = run.assembled.untestable[j];
}

// 6-7. The marginal scan (most significant last), the components, and the
// sums and ORM of all probes: the ORM file's, or made from the data.
void group_probes(MomentRun& run, int feature_slct_mtd, int orm_alg, int K, double moment_percent,
                  double moment_r2, double pthresh, bool orm_file) {
  davari_marginal_scan(run.results, &run.info, feature_slct_mtd, orm_alg, run.binary,
                       &run.fit.summaries);
  sort_assoc_descending(run.results);
  ComponentRules rules =
      component_rules(K, moment_percent, moment_r2, pthresh, run.model.y.size(), "probes");
  rules.log_rsq_rule = true;
  run.comps = assign_results(run.results, true, rules, probe_name);
  DavariComponent& last = run.comps[static_cast<std::size_t>(K - 1)];
  if (orm_file) {
    run.all_orm.swap(run.assembled.A[0]);
    last.count = run.assembled.counts.cast<float>();
    last.sum = run.assembled.counts.cwiseProduct(run.all_orm);
    release_storage(run.assembled.counts);
  } else {
    make_erm(&run.info, last.sum, orm_alg, true, nullptr, false, true);
    last.count.swap(run.info.orm_n);
    run.all_orm.swap(run.info.orm);
    release_storage(run.info.orm_n);
  }
  std::vector<MatrixXd>().swap(run.assembled.A);
}

// 8. With --stepwise-slct: the null fit on the ORM of all probes (an
// ordinary one, in either mode), whose share scales the R^2 bound, then the
// pre-selection of the first component on the adjusted trait.
void stepwise_preselection(MomentRun& run, const char* out) {
  std::vector<MatrixXd> A{run.all_orm};
  MatrixXd Vi;
  VectorXd b;
  if (fit_davari_model(&run.info, run.model, A, run.fit, Vi, b, false)) {
    run.hsq_null = run.info.var_estimates[0] / (run.info.var_estimates[0] + run.info.var_estimates[1]);
    run.null_Vi.swap(Vi);
    run.null_b = b;
    run.have_null = true;
    run.stepwise.rsq *= run.hsq_null;
  }
  run.info.reml_components.clear();
  run.fit.priors_var.clear();
  preselect_on_adjusted_trait(&run.info, run.model.y, run.model.X, run.model.c, run.results,
                              run.comps, run.stepwise, std::string(out) + ".AS.txt", probe_name);
}

// 11. With --moment-prior: the first component's members reordered by a
// stepwise selection, the selected first; returns --moment-num, replaced by
// the number selected.
int prioritise_first_component(MomentRun& run, int moment_num) {
  if (loud) logprintf("Proiritize probes in the first componet.\n");
  StepwiseOptions& s = run.stepwise;
  if (s.fdr < 0 && s.pstep < 0) s.pstep = 0.05 / static_cast<double>(run.comps[0].members.size());
  std::vector<int32_t> candidates = run.comps[0].members, selected, removed;
  stepwise_slct(&run.info, candidates, selected, removed, run.results, s.pstep, s.fdr, false,
                s.forward, s.rsq);
  if (selected.empty()) return 0;
  std::vector<int32_t>& members = run.comps[0].members;
  std::copy(selected.begin(), selected.end(), members.begin());
  std::copy(removed.begin(), removed.end(), members.begin() + static_cast<long>(selected.size()));
  rebuild_ids(run.comps[0], run.results, probe_name);
  return static_cast<int>(selected.size());
}

// 12. The first T members, each with its own fit, written to the table; in
// correlation mode with loud, the probes left out go to <out>.excluded.txt.
std::vector<int32_t> test_own_fits(MomentRun& run, const char* out, int T,
                                   const PrioritisedSettings& settings, MomentProgress& progress,
                                   TableWriter& table) {
  PrioritisedTests own;
  std::unique_ptr<TableWriter> excluded;
  if (run.by_correlation && loud)
    excluded.reset(new TableWriter(std::string(out) + ".excluded.txt", "",
                                   {"error open file.\n", "ERROR: in writing file %s .\n"}));
  own = test_prioritised_probes(&run.info, run.model, run.results, run.comps, run.orms, T, settings,
                                run.fit, progress, excluded.get());
  if (excluded) excluded->commit();
  for (const MomentStat& s : own.rows)
    table.write_line(moment_probe_line(run.results[static_cast<std::size_t>(s.pos)], s.b, s.se, s.p));
  if (loud)
    logprintf("%ld probes in the first componet failed in REML.\n", static_cast<long>(own.failed.size()));
  return own.failed;
}

// 14. The common fit of the components' matrices; it is rejected with
// --stepwise-slct (without --moment-force) when its share is below 0.05 of
// the null fit's. Then "Degrade to ZUR": the null fit, made now without
// --stepwise-slct (in the within-family mode on the family blocks of its
// own matrix). Returns whether the common fit is used.
bool common_fit(MomentRun& run, bool stepwise, bool moment_force, MatrixXd& Vi, VectorXd& b) {
  std::vector<MatrixXd> common = begin_common_fit(run.orms, run.comps, run.fit.priors_var);
  bool use = fit_davari_model(&run.info, run.model, common, run.fit, Vi, b, run.fit.within_family);
  std::vector<MatrixXd>().swap(common);
  if (use && stepwise && !moment_force && !run.comps[0].members.empty())
    use = relationship_share(run.info.var_estimates) / run.hsq_null >= 0.05;
  if (!use) {
    logprintf("Degrade to ZUR\n");
    if (!stepwise && !run.comps[0].members.empty()) {
      std::vector<MatrixXd> A{run.all_orm};
      run.have_null = fit_davari_model(&run.info, run.model, A, run.fit, run.null_Vi, run.null_b,
                                       run.fit.within_family);
    }
    if (!run.have_null) no_usable_fit(remlstatus);
    Vi.swap(run.null_Vi);
    b = run.null_b;
  }
  release_storage(run.all_orm);
  return use;
}

// 15. The remaining probes under that fit, as one batch: the ZUR tests of
// the data set narrowed to them (table order), written in list order.
void test_remaining(MomentRun& run, const std::vector<int32_t>& remaining, const MatrixXd& Vi,
                    const VectorXd& b, bool no_preadj_covar, bool show_progress,
                    MomentProgress& progress, TableWriter& table) {
  eInfo& info = run.info;
  std::vector<int32_t> rows(remaining.size());
  for (std::size_t j = 0; j < remaining.size(); ++j) {
    const auto found = info.probe_index.find(run.results[static_cast<std::size_t>(remaining[j])].probe_id);
    if (found == info.probe_index.end()) fatal("ERROR: bugs found in DAVARI(). please report.\n");
    rows[j] = found->second;
  }
  std::vector<int32_t> tested = rows;
  std::sort(tested.begin(), tested.end());
  zur_steps::ProbeResults stats;
  if (!tested.empty()) {
    std::vector<char> flags(tested.size());
    for (std::size_t j = 0; j < tested.size(); ++j) flags[j] = run.untestable[static_cast<std::size_t>(tested[j])];
    info.probe_keep = tested;
    info.fixed_effects = b;
    stats = zur_steps::test_probes_under_fit(&info, run.model.y, run.model.X, run.model.c, flags,
                                             Vi, no_preadj_covar);
  }
  for (std::size_t j = 0; j < remaining.size(); ++j) {
    const Eigen::Index k = std::lower_bound(tested.begin(), tested.end(), rows[j]) - tested.begin();
    if (show_progress) progress.show(static_cast<int>(table.rows()));
    table.write_line(moment_probe_line(run.results[static_cast<std::size_t>(remaining[j])],
                                       stats.beta[k], stats.se[k], stats.p[k]));
  }
}

}  // namespace

void moment(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
            PhenotypeArgs pheno, CovariateArgs covar, bool reml_wfam, RemlSettings reml_set,
            bool no_preadj_covar, double, bool, bool, double pthresh, int moment_wind,
            int moment_num, int, int num_rand_comp, int feature_slct_mtd, double moment_r2,
            double moment_percent, bool moment_prior, bool stepwise, int orm_alg, double pstep,
            double stepwise_fdr, bool stepwise_logistic, bool stepwise_forward, bool moment_cor,
            double stepwise_rsq, double cor_r2, const char* orm, bool orm_bin, bool moment_force) {
  // Load.
  const int K = num_rand_comp;
  MomentRun run;
  load_moment_data(run, out, befile, probes, indi, pheno, covar, reml_wfam, reml_set, K,
                   stepwise_logistic, moment_cor, moment_wind, orm_alg, orm, orm_bin);

  // Plan: the components, their pre-selection and matrices, the table, the
  // probes with fits of their own.
  group_probes(run, feature_slct_mtd, orm_alg, K, moment_percent, moment_r2, pthresh, orm);
  run.stepwise = StepwiseOptions{pstep, stepwise_fdr, stepwise_forward, stepwise_rsq};
  if (stepwise && !run.comps[0].members.empty()) stepwise_preselection(run, out);
  run.orms = component_matrices(run.comps, [&](const std::vector<std::string>& ids, MatrixXd& S,
                                               Eigen::MatrixXf& N, MatrixXd& A) {
    probe_sums(&run.info, ids, orm_alg, true, S, N, &A);
  });
  log_davari_start(run.half_window);
  TableWriter table(std::string(out) + ".moment", kMomentProbeHeader, kMomentErrors);
  if (moment_prior && !run.comps[0].members.empty())
    moment_num = prioritise_first_component(run, moment_num);
  const int T = own_fit_count(moment_num, run.comps);

  // Compute: the own fits, then the rest under the common fit.
  PrioritisedSettings settings;
  settings.exclusion.by_correlation = run.by_correlation;
  settings.exclusion.window_bp = static_cast<int64_t>(run.half_window) * 1000;
  settings.exclusion.cor_r2 = cor_r2;
  settings.orm_alg = orm_alg;
  settings.no_preadj = no_preadj_covar;
  settings.share_rule = stepwise && !moment_force;
  settings.hsq_null = run.hsq_null;
  MomentProgress progress(static_cast<int>(run.info.probe_keep.size()));
  const std::vector<int32_t> remaining = remaining_after_own_fits(
      test_own_fits(run, out, T, settings, progress, table), run.comps, T,
      &DavariComponent::members);
  MatrixXd Vi;
  VectorXd b;
  const bool show_progress = common_fit(run, stepwise, moment_force, Vi, b);
  test_remaining(run, remaining, Vi, b, no_preadj_covar, show_progress, progress, table);

  // Write: the table, renamed into place together with the fits' summaries.
  run.fit.summaries.commit_with({&table.file()});
  log_moment_table(table);
  free_assoclist(run.results);
}

}  // namespace EFILE
