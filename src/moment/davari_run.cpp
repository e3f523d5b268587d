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

void moment(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
            PhenotypeArgs pheno, CovariateArgs covar, bool reml_wfam, RemlSettings reml_set,
            bool no_preadj_covar, double, bool, bool, double pthresh, int moment_wind,
            int moment_num, int, int num_rand_comp, int feature_slct_mtd, double moment_r2,
            double moment_percent, bool moment_prior, bool stepwise, int orm_alg, double pstep,
            double stepwise_fdr, bool stepwise_logistic, bool stepwise_forward, bool moment_cor,
            double stepwise_rsq, double cor_r2, const char* orm, bool orm_bin, bool moment_force) {
  // 1. Priors; the number of components is checked before anything is read.
  DavariFitSettings fit = davari_fit_settings(reml_set, out, num_rand_comp);
  const int K = num_rand_comp;

  // 2-3. The data set (standardised), trait, covariates and, with an ORM
  // prefix, the ORM of all probes matched to the individuals by ID.
  eInfo info;
  init_einfo(&info);
  store_reml_settings(&info, reml_set);
  check_davari_inputs(befile, pheno.pheno);
  fit.within_family = reml_wfam;
  bool by_correlation = moment_cor;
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
  args.before_values = [&](eInfo* data) {
    if (by_correlation || all_probes_placed(*data)) return;
    logprintf("NOTE: the .opi file contains NA chromosome or NA probe position. Window-based "
              "exclusion switches to correlation-based exclusion.\n");
    by_correlation = true;
  };
  MixedModel assembled;
  gather_mixed_model(&info, args, assembled);
  const int half_window = davari_half_window(moment_wind, info.file_type);

  // 4-5. Individuals, design and trait type.
  DavariModel model;
  model.y = assembled.y;
  model.X = assembled.X;
  model.c = assembled.c;
  const int64_t n = model.y.size();
  const bool binary = davari_binary_trait(model.y, stepwise_logistic);
  set_kept_trait(&info, model.y);
  std::vector<char> untestable(info.probe_id.size(), 0);
  for (std::size_t j = 0; j < info.probe_keep.size(); ++j)
    untestable[static_cast<std::size_t>(info.probe_keep[j])] = assembled.untestable[j];

  // 6. Marginal scan, most significant last.
  std::vector<ASSOCRLT> results;
  davari_marginal_scan(results, &info, feature_slct_mtd, orm_alg, binary, &fit.summaries);
  sort_assoc_descending(results);

  // 7. Components; the all-probe sums and ORM.
  ComponentRules rules = component_rules(K, moment_percent, moment_r2, pthresh, n, "probes");
  rules.log_rsq_rule = true;
  std::vector<DavariComponent> comps = assign_results(
      results, true, rules, [](const ASSOCRLT& row) { return std::string(row.probe_id); });
  DavariComponent& last = comps[static_cast<std::size_t>(K - 1)];
  MatrixXd all_orm;
  if (orm) {
    all_orm.swap(assembled.A[0]);
    last.count = assembled.counts.cast<float>();
    last.sum = assembled.counts.cwiseProduct(all_orm);
    release_storage(assembled.counts);
  } else {
    make_erm(&info, last.sum, orm_alg, true, nullptr, false, true);
    last.count.swap(info.orm_n);
    all_orm.swap(info.orm);
    release_storage(info.orm_n);
  }
  std::vector<MatrixXd>().swap(assembled.A);

  // 8. Stepwise pre-selection of the first component after a null fit.
  double hsq_null = 1;
  double rsq = stepwise_rsq;
  MatrixXd fallback_Vi;
  VectorXd fallback_b;
  bool have_fallback = false;
  if (stepwise && !comps[0].members.empty()) {
    std::vector<MatrixXd> A{all_orm};
    MatrixXd Vi;
    VectorXd b;
    // The null fit is an ordinary one, in either mode.
    if (fit_davari_model(&info, model, A, fit, Vi, b, false)) {
      hsq_null = info.var_estimates[0] / (info.var_estimates[0] + info.var_estimates[1]);
      fallback_Vi.swap(Vi);
      fallback_b = b;
      have_fallback = true;
      rsq *= hsq_null;
    }
    info.reml_components.clear();
    fit.priors_var.clear();
    if (stepwise_fdr < 0 && pstep < 0) pstep = 0.05 / static_cast<double>(comps[0].members.size());
    log_stepwise_threshold(pstep, stepwise_fdr);
    VectorXd trait = model.y;
    if (model.c == 1)
      trait.array() -= trait.mean();
    else
      getResidual(trait, model.X);
    set_kept_trait(&info, trait);
    std::vector<int32_t> selected, removed;
    stepwise_slct(&info, comps[0].members, selected, removed, results, pstep, stepwise_fdr, true,
                  stepwise_forward, rsq);
    rebuild_ids(comps[0], results);
    for (int32_t pos : removed) {
      comps[1].members.push_back(pos);
      comps[1].ids.emplace_back(results[static_cast<std::size_t>(pos)].probe_id);
    }
    write_id_list(std::string(out) + ".AS.txt", comps[0].ids);
    set_kept_trait(&info, model.y);
  }

  // 9. The component matrices: the first K-1 from their members' sums, the
  // last as all probes less the others.
  std::vector<MatrixXd> orms(static_cast<std::size_t>(K));
  for (int k = 0; k + 1 < K; ++k) {
    DavariComponent& comp = comps[static_cast<std::size_t>(k)];
    if (!comp.members.empty())
      probe_sums(&info, comp.ids, orm_alg, true, comp.sum, comp.count, &orms[static_cast<std::size_t>(k)]);
  }
  complete_last_component(comps, orms[static_cast<std::size_t>(K - 1)]);

  // 10. The table.
  log_davari_start(half_window);
  TableWriter table(std::string(out) + ".moment", kMomentProbeHeader, kMomentErrors);

  // 11. Prioritisation and the number T of probes tested with a fit of their own.
  if (moment_prior && !comps[0].members.empty()) {
    if (loud) logprintf("Proiritize probes in the first componet.\n");
    if (stepwise_fdr < 0 && pstep < 0) pstep = 0.05 / static_cast<double>(comps[0].members.size());
    std::vector<int32_t> candidates = comps[0].members, selected, removed;
    stepwise_slct(&info, candidates, selected, removed, results, pstep, stepwise_fdr, false,
                  stepwise_forward, rsq);
    if (selected.empty()) {
      moment_num = 0;
    } else {
      std::vector<int32_t>& members = comps[0].members;
      std::copy(selected.begin(), selected.end(), members.begin());
      std::copy(removed.begin(), removed.end(), members.begin() + static_cast<long>(selected.size()));
      moment_num = static_cast<int>(selected.size());
      rebuild_ids(comps[0], results);
    }
  }
  const int first_size = static_cast<int>(comps[0].members.size());
  const int T = std::min(moment_num >= 0 ? moment_num : first_size, first_size);

  // 12. The prioritised probes, each with its own fit.
  PrioritisedSettings settings;
  settings.exclusion.by_correlation = by_correlation;
  settings.exclusion.window_bp = static_cast<int64_t>(half_window) * 1000;
  settings.exclusion.cor_r2 = cor_r2;
  settings.orm_alg = orm_alg;
  settings.no_preadj = no_preadj_covar;
  settings.share_rule = stepwise && !moment_force;
  settings.hsq_null = hsq_null;
  MomentProgress progress(static_cast<int>(info.probe_keep.size()));
  PrioritisedTests own;
  {
    std::unique_ptr<TableWriter> excluded;
    if (by_correlation && loud)
      excluded.reset(new TableWriter(std::string(out) + ".excluded.txt", "",
                                     {"error open file.\n", "ERROR: in writing file %s .\n"}));
    own = test_prioritised_probes(&info, model, results, comps, orms, T, settings, fit, progress,
                                  excluded.get());
    if (excluded) excluded->commit();
  }
  for (const MomentStat& s : own.rows)
    table.write_line(moment_probe_line(results[static_cast<std::size_t>(s.pos)], s.b, s.se, s.p));

  // 13. The remaining probes: the failed ones, the rest of the first
  // component, then the other components.
  if (loud) logprintf("%ld probes in the first componet failed in REML.\n", static_cast<long>(own.failed.size()));
  std::vector<int32_t> remaining = own.failed;
  remaining.insert(remaining.end(), comps[0].members.begin() + T, comps[0].members.end());
  for (int k = 1; k < K; ++k)
    remaining.insert(remaining.end(), comps[static_cast<std::size_t>(k)].members.begin(),
                     comps[static_cast<std::size_t>(k)].members.end());

  // 14. The common fit, or the fallback.
  remloasi = false;
  fit.priors_var.clear();
  loud = true;
  // The component matrices move into the fit's list; their sums are not
  // needed after the own fits (the fallback fits all_orm).
  std::vector<MatrixXd> common;
  for (MatrixXd& A : orms)
    if (A.size() != 0) common.emplace_back(std::move(A));
  for (DavariComponent& comp : comps) {
    release_storage(comp.sum);
    release_storage(comp.count);
  }
  MatrixXd Vi;
  VectorXd b;
  bool use = fit_davari_model(&info, model, common, fit, Vi, b, fit.within_family);
  std::vector<MatrixXd>().swap(common);
  if (use && stepwise && !moment_force && !comps[0].members.empty())
    use = relationship_share(info.var_estimates) / hsq_null >= 0.05;
  const bool show_progress = use;
  if (!use) {
    logprintf("Degrade to ZUR\n");
    if (!stepwise && !comps[0].members.empty()) {
      std::vector<MatrixXd> A{all_orm};
      // In the within-family mode the fallback is one too, on the family
      // blocks of its own matrix.
      have_fallback =
          fit_davari_model(&info, model, A, fit, fallback_Vi, fallback_b, fit.within_family);
    }
    if (!have_fallback) no_usable_fit(remlstatus);
    Vi.swap(fallback_Vi);
    b = fallback_b;
  }
  release_storage(all_orm);

  // 15. The remaining probes under that fit, as one batch: the ZUR tests of
  // the data set narrowed to them (table order), written in list order.
  std::vector<int32_t> rows(remaining.size());
  for (std::size_t j = 0; j < remaining.size(); ++j) {
    const auto found = info.probe_index.find(results[static_cast<std::size_t>(remaining[j])].probe_id);
    if (found == info.probe_index.end()) fatal("ERROR: bugs found in DAVARI(). please report.\n");
    rows[j] = found->second;
  }
  std::vector<int32_t> tested = rows;
  std::sort(tested.begin(), tested.end());
  zur_steps::ProbeResults stats;
  if (!tested.empty()) {
    std::vector<char> flags(tested.size());
    for (std::size_t j = 0; j < tested.size(); ++j) flags[j] = untestable[static_cast<std::size_t>(tested[j])];
    info.probe_keep = tested;
    info.fixed_effects = b;
    stats = zur_steps::test_probes_under_fit(&info, model.y, model.X, model.c, flags, Vi, no_preadj_covar);
  }
  for (std::size_t j = 0; j < remaining.size(); ++j) {
    const Eigen::Index k = std::lower_bound(tested.begin(), tested.end(), rows[j]) - tested.begin();
    if (show_progress) progress.show(static_cast<int>(table.rows()));
    table.write_line(moment_probe_line(results[static_cast<std::size_t>(remaining[j])], stats.beta[k],
                                       stats.se[k], stats.p[k]));
  }

  // 16. The table, renamed into place together with the fits' summaries.
  fit.summaries.commit_with({&table.file()});
  logprintf("Results of %ld probes have been saved in file %s.\n", table.rows(), table.path().c_str());
  free_assoclist(results);
}

}  // namespace EFILE
