// --moment-exact on an omics data set (EFILE::moment_exact): every probe of
// the task's slice is tested in a model of its own, the components' ORMs
// rebuilt without the probes in its window (their sums subtracted) and the
// variance components refitted by REML with the standardised probe as one
// more fixed effect.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "base/progress.h"
#include "base/pvalues.h"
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
#include "omics/analyses/zur_exact.h"
#include "omics/analyses/zur_scan.h"
#include "omics/data/selection.h"

namespace EFILE {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// The start of every probe's fit: the estimates of one fit of the trait on
// X and the whole components (no window left out, no probe), or the run's
// --reml-priors-var when that fit is not accepted. Every probe's fit starts
// from the same values, never from the estimates of the probe fitted before
// it: that probe belongs to another task when the run is split, and a fit
// converged from another start differs in its last digits (the tasks
// joined then differed from the whole run). Every task makes this fit on
// the same matrices; its summary is not kept.
std::vector<double> common_start(eInfo* info, const DavariModel& model,
                                 const std::vector<MatrixXd>& orms, const DavariFitSettings& fit) {
  DavariFitSettings start;
  start.priors = fit.priors;
  start.priors_var = fit.priors_var;
  start.out = fit.out;
  start.within_family = fit.within_family;
  std::vector<MatrixXd> A;
  for (const MatrixXd& orm : orms)
    if (orm.size() != 0) A.push_back(orm);
  MatrixXd Vi;
  VectorXd fixed;
  if (!A.empty() && fit_davari_model(info, model, A, start, Vi, fixed, start.within_family))
    return start.priors_var;
  return fit.priors_var;
}

}  // namespace

void moment_exact(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
                  PhenotypeArgs pheno, CovariateArgs covar, bool reml_wfam, RemlSettings reml_set,
                  double, bool, bool, double pthresh, int moment_wind, int, int num_rand_comp,
                  int feature_slct_mtd, double moment_r2, double moment_percent, bool stepwise,
                  int orm_alg, double pstep, TaskSplit task, double stepwise_fdr,
                  bool stepwise_forward, double stepwise_rsq) {
  // 1-2. Priors, the number of components; the REML settings.
  const std::string prefix = task_file_prefix(out, task);
  // The REML summary of a split run carries the task's name.
  DavariFitSettings fit = davari_fit_settings(reml_set, prefix, num_rand_comp);
  const int K = num_rand_comp;

  // 3-5. The data set (not standardised), trait, covariates and design.
  eInfo info;
  init_einfo(&info);
  store_reml_settings(&info, reml_set);
  check_davari_inputs(befile, pheno.pheno);
  fit.within_family = reml_wfam;
  MixedModelArgs args = zur_steps::zur_model_args(befile, probes, indi, pheno, true, orm_alg, covar,
                                                  nullptr, nullptr, false);
  args.source = RelationshipSource::none;
  args.before_values = [](eInfo* data) {
    if (!all_probes_placed(*data))
      fatal("ERROR: the .opi file contains NA chromosome or NA probe position. Plsease annotate it "
            "using flag --update-opi.\n");
  };
  MixedModel assembled;
  gather_mixed_model(&info, args, assembled);
  const int half_window = davari_half_window(moment_wind, info.file_type);
  DavariModel model;
  model.y = assembled.y;
  model.X = assembled.X;
  model.c = assembled.c;
  std::vector<MatrixXd>().swap(assembled.A);

  // 6. Marginal scan (linear, or ZUR), most significant first.
  std::vector<ASSOCRLT> results;
  davari_marginal_scan(results, &info, feature_slct_mtd, orm_alg, false, &fit.summaries);
  sort_assoc_ascending(results);
  const int m = static_cast<int>(results.size());

  // 7. Components.
  ComponentRules rules =
      component_rules(K, moment_percent, moment_r2, pthresh, model.y.size(), "probes");
  rules.zero_r2_is_unset = true;
  std::vector<DavariComponent> comps = assign_results(
      results, false, rules, [](const ASSOCRLT& row) { return std::string(row.probe_id); });

  // 8. Stepwise pre-selection of the first component on the trait as
  // loaded.
  if (stepwise && !comps[0].members.empty()) {
    StepwiseOptions options{pstep, stepwise_fdr, stepwise_forward, stepwise_rsq};
    preselect_first_component(&info, results, comps, options, prefix + ".AS.txt",
                              [](const ASSOCRLT& row) { return std::string(row.probe_id); });
  }

  // 9. The sums, divisors and matrices of every component with members.
  std::vector<MatrixXd> orms(static_cast<std::size_t>(K));
  for (int k = 0; k < K; ++k) {
    DavariComponent& comp = comps[static_cast<std::size_t>(k)];
    if (comp.members.empty()) continue;
    probe_sums(&info, comp.ids, orm_alg, false, comp.sum, comp.count);
    divide_sums(comp.sum, comp.count, orms[static_cast<std::size_t>(k)]);
  }

  // 10-12. The table and this task's slice of the sorted results.
  log_davari_start(half_window);
  TableWriter table(prefix + ".moment", kMomentProbeHeader, kMomentErrors);
  int start = 0, end = m - 1;
  if (task.task_num > 1) update_startend(m, task.task_num, task.task_id, start, end);
  const int T = end - start + 1;

  // 13-14. One fit per probe: X and the standardised probe as fixed effects.
  DavariModel with_probe = model;
  with_probe.X.conservativeResize(Eigen::NoChange, model.c + 1);
  with_probe.c = model.c + 1;
  const int64_t window_bp = static_cast<int64_t>(half_window) * 1000;
  const std::vector<double> start_priors = common_start(&info, model, orms, fit);
  double next = 0;
  VectorXd x;
  for (int pos = start; pos <= end; ++pos) {
    int done = pos - start;
    progress(done, next, T + 1);
    const ASSOCRLT& probe = results[static_cast<std::size_t>(pos)];
    const auto found = info.probe_index.find(probe.probe_id);
    if (found == info.probe_index.end()) fatal("ERROR: bugs found in DAVARI(). please report.\n");
    const ProbeOutcome outcome = standardise_probe(info, found->second, x);
    if (outcome == ProbeOutcome::too_few_values)
      fatal("ERROR: too many missing values in probe %s.\n", probe.probe_id);
    double b = 0, se = 0, p = UNTESTED_P;
    if (outcome == ProbeOutcome::tested) {
      with_probe.X.col(model.c) = x;
      const auto window = window_exclusions(results, comps, pos, window_bp);
      std::vector<MatrixXd> A = reduced_matrices(&info, comps, orms, window, orm_alg, false);
      // No matrix left (every component's members in the window): nothing
      // to fit, and the probe is written untested. A fit that is not
      // accepted ends the run with its outcome's message; the table and the
      // summaries are left uncommitted.
      if (!A.empty()) {
        MatrixXd Vi;
        VectorXd fixed;
        fit.priors_var = start_priors;
        if (!fit_davari_model(&info, with_probe, A, fit, Vi, fixed, fit.within_family))
          zur_steps::require_accepted_fit(remlstatus);
        b = fixed[model.c];
        se = std::sqrt(info.fixed_effect_vars[model.c]);
        p = pchisq((b / se) * (b / se), 1);
      }
    }
    table.write_line(moment_probe_line(probe, b, se, p));
  }

  // 15. The table, renamed into place together with the fits' summaries.
  fit.summaries.commit_with({&table.file()});
  log_moment_table(table);
  free_assoclist(results);
}

}  // namespace EFILE
