/*
 * Tests probes of the first component one by one, each against a REML fit of its own. For each
 * probe the neighbours are chosen by window or by correlation, the matrices are rebuilt without
 * them, the model is refitted, and the resulting inverse of V and fixed effects go into a
 * generalised least squares test. The fits share the data set's REML fields and the global
 * remlstatus, so they must run one after another, and the estimates must be read before the next
 * fit. Three indexes are in play: result position, table row and position in probe_keep; results
 * are matched to table rows by probe ID.
 */
#include "moment/davari_probe_test.h"

#include <cstdio>

#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/progress.h"
#include "base/text_utils.h"
#include "moment/probe_correlation.h"
#include "omics/analyses/mixed_model_assembly.h"
#include "omics/analyses/reml_options.h"
#include "reml/orm_family_blocks.h"
#include "reml/reml_on_omics.h"
#include "reml/reml_outcome.h"
#include "stats/mixed_model_kernels.h"
#include "stats/residuals.h"

namespace EFILE {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// The stored values of table row `row` over the kept individuals.
VectorXd probe_values(const eInfo& info, int32_t row) {
  const Index n = static_cast<Index>(info.indi_keep.size());
  VectorXd x(n);
  // The table is stored probe by probe, indi_count values each, so row 2 of a table with 100
  // individuals starts at cell 200. The offset is widened to size_t before multiplying, which
  // keeps large tables from overflowing 32 bits.
  const double* cells = info.values.data() + static_cast<std::size_t>(row) * info.indi_count;
  for (Index i = 0; i < n; ++i) x[i] = cells[info.indi_keep[i]];
  return x;
}

int32_t table_row(const eInfo& info, const char* id) {
  const auto found = info.probe_index.find(id);
  if (found == info.probe_index.end()) fatal("ERROR: bugs found in DAVARI(). please report.\n");
  return found->second;
}

}  // namespace

DavariFitSettings davari_fit_settings(const RemlSettings& reml, const std::string& out,
                                      int num_rand_comp) {
  DavariFitSettings fit;
  read_reml_priors(reml, fit.priors, fit.priors_var);
  fit.out = out;
  check_component_count(num_rand_comp);
  return fit;
}

void check_davari_inputs(const char* befile, const char* pheno) {
  if (!befile) fatal("ERROR: please input the Gene expression / Methylation data by the option --befile.\n");
  if (!pheno) fatal("ERROR: please input the phenotype data by the option --pheno.\n");
}

bool fit_davari_model(eInfo* info, const DavariModel& model, std::vector<MatrixXd>& A,
                      DavariFitSettings& fit, MatrixXd& Vi, VectorXd& b, bool family_blocks) {
  // Taken before the identity is appended, so R counts the relationship matrices only.
  const std::size_t R = A.size();
  info->reml_components.clear();
  // Runs to R inclusive because the residual is a component too: two matrices give components 0, 1
  // and 2.
  for (std::size_t k = 0; k <= R; ++k) info->reml_components.push_back(static_cast<int32_t>(k));
  name_components(info, R);
  const Index n = model.y.size();
  // The residual's matrix goes last, after the R relationship matrices, in line with the component
  // numbers above.
  A.push_back(MatrixXd::Identity(n, n));
  info->within_family = family_blocks;
  if (family_blocks) detect_family(info, A);
  // Working copies for the REML call; the model itself serves every later fit and must stay as it
  // is.
  VectorXd y = model.y;
  MatrixXd X = model.X;
  // The status is global, so it is reset here to keep an earlier fit's failure from being taken
  // for this one's.
  remlstatus = kRemlConverged;
  reml(info, false, true, fit.priors, fit.priors_var, -2, -2, info->reml_settings.no_constrain,
       true, true, model.c, X, y, A, Vi, fit.out, &fit.summaries);
  if (family_blocks) {
    info->within_family = false;
    std::vector<Eigen::SparseMatrix<double>>().swap(info->sparse_a);
    info->family_breaks.clear();
  } else {
    // Hands the caller's list back with its R matrices. The family branch has no identity to
    // remove, as detect_family has already emptied A.
    A.pop_back();
  }
  release_storage(info->reml_p);
  // On refusal b keeps its old value, but Vi may already have been overwritten, so the caller must
  // use neither.
  if (!reml_accepted(remlstatus)) return false;
  b = info->fixed_effects;
  return true;
}

std::vector<std::vector<std::string>> correlation_exclusions(const eInfo& info,
                                                             const std::vector<int>& component_of,
                                                             int K, int32_t row, double cor_r2,
                                                             std::vector<CorrelatedProbe>& found) {
  std::vector<double> r;
  cal_cor(info, row, r);
  std::vector<std::vector<std::string>> excluded(static_cast<std::size_t>(K));
  found.clear();
  // r runs parallel to probe_keep. With cor_r2 at 0.6, an r of -0.8 (square 0.64) excludes the
  // probe and 0.7 (0.49) keeps it; an r that is NaN fails the comparison and excludes only the
  // tested probe itself.
  for (std::size_t j = 0; j < r.size(); ++j) {
    const int32_t other = info.probe_keep[j];
    // The tested probe is always left out of its own matrices, whatever its
    // r (below 1 with missing values) and whatever the threshold.
    if (!(r[j] * r[j] > cor_r2) && other != row) continue;
    excluded[static_cast<std::size_t>(component_of[j])].push_back(info.probe_id[other]);
    found.push_back({static_cast<int64_t>(j), r[j]});
  }
  return excluded;
}

std::vector<MatrixXd> reduced_matrices(eInfo* info, const std::vector<DavariComponent>& comps,
                                       const std::vector<MatrixXd>& orms,
                                       const std::vector<std::vector<std::string>>& excluded,
                                       int orm_alg, bool as_given) {
  return reduced_matrices(comps, orms, excluded,
                          [&](const std::vector<std::string>& ids, MatrixXd& S, Eigen::MatrixXf& N) {
                            probe_sums(info, ids, orm_alg, as_given, S, N);
                          });
}

void davari_probe_stat(const eInfo& info, int32_t row, const DavariModel& model, const MatrixXd& Vi,
                       const VectorXd& b, bool no_preadj, double& beta, double& se, double& p) {
  VectorXd x = probe_values(info, row);
  if (no_preadj) {
    mlma_cal_stat_covar(model.y, x, Vi, model.X, beta, se, p);
    return;
  }
  // The trait is adjusted whatever c is, while the probe is residualised only for c above 1.
  const VectorXd adjusted = model.y - model.X * b;
  if (model.c > 1) getResidual(x, model.X);
  mlma_cal_stat(adjusted, x, Vi, beta, se, p);
}

void MomentProgress::show(int rows) { progress(rows, next_, total_); }

PrioritisedTests test_prioritised_probes(eInfo* info, const DavariModel& model,
                                         const std::vector<ASSOCRLT>& results,
                                         const std::vector<DavariComponent>& comps,
                                         const std::vector<MatrixXd>& orms, int T,
                                         const PrioritisedSettings& settings,
                                         DavariFitSettings& fit, MomentProgress& progress,
                                         TableWriter* excluded_table) {
  PrioritisedTests out;
  const int K = static_cast<int>(comps.size());

  // Correlation mode: the component of every included probe (the last
  // unless it is listed in the first or the second).
  std::vector<int> component_of;
  if (settings.exclusion.by_correlation) {
    // Starts every table row in the last component, then overwrites the listed ones: with K = 3,
    // members of the first get 0, of the second 1, and the rest stay 2.
    std::vector<int> by_row(info->probe_id.size(), K - 1);
    for (int k = 0; k < K - 1 && k < 2; ++k)
      for (const std::string& id : comps[static_cast<std::size_t>(k)].ids)
        by_row[static_cast<std::size_t>(table_row(*info, id.c_str()))] = k;
    // Re-indexed from table rows to probe_keep positions, the index correlation_exclusions uses;
    // probe_keep must therefore not change during the loop.
    for (int32_t row : info->probe_keep) component_of.push_back(by_row[static_cast<std::size_t>(row)]);
  }

  std::vector<CorrelatedProbe> found;
  for (int i = 0; i < T; ++i) {
    progress.show(static_cast<int>(out.rows.size()));
    // T must not exceed the first component's member count, since the index is not checked here.
    const int32_t pos = comps[0].members[static_cast<std::size_t>(i)];
    const ASSOCRLT& probe = results[static_cast<std::size_t>(pos)];
    const int32_t row = table_row(*info, probe.probe_id);

    std::vector<std::vector<std::string>> excluded;
    if (settings.exclusion.by_correlation) {
      excluded = correlation_exclusions(*info, component_of, K, row, settings.exclusion.cor_r2, found);
      if (excluded_table)
        for (const CorrelatedProbe& c : found) {
          const int32_t other = info->probe_keep[static_cast<std::size_t>(c.kept)];
          // Written before the fit, so a tested probe's neighbours are listed even when its fit
          // then fails.
          excluded_table->write_line(std::string(probe.probe_id) + '\t' + std::to_string(probe.chr) +
                                     '\t' + std::to_string(probe.bp) + '\t' + info->probe_id[other] +
                                     '\t' + std::to_string(info->probe_chr[other]) + '\t' +
                                     std::to_string(info->probe_bp[other]) + '\t' + atos(c.r) + '\n');
        }
    } else {
      // The tested probe is at distance 0 from itself and so leaves its own component. With a
      // window of 50000 around 1000000, a probe at 1050000 is excluded and one at 1050001 stays.
      excluded = window_exclusions(results, comps, pos, settings.exclusion.window_bp);
    }

    std::vector<MatrixXd> A = reduced_matrices(info, comps, orms, excluded, settings.orm_alg, true);
    if (A.empty()) {
      // A failed position gets no row here; the list lets the caller include it among the probes
      // left for the common fit.
      out.failed.push_back(pos);
      continue;
    }
    MatrixXd Vi;
    VectorXd b;
    const bool accepted = fit_davari_model(info, model, A, fit, Vi, b, fit.within_family);
    // Swapping with an empty vector gives the n by n matrices' memory back before the test, which
    // needs only Vi and b.
    std::vector<MatrixXd>().swap(A);
    if (!accepted) {
      out.failed.push_back(pos);
      continue;
    }
    // The estimates are those of the fit just made. With hsq_null at 0.4, a share of 0.01 gives
    // 0.025 and is rejected, while 0.03 gives 0.075 and passes.
    if (settings.share_rule && relationship_share(info->var_estimates) / settings.hsq_null < 0.05) {
      if (loud) {
        std::printf("%s needs recalcualtion.\n", probe.probe_id);
        std::fflush(stdout);
      }
      out.failed.push_back(pos);
      continue;
    }
    MomentStat stat;
    stat.pos = pos;
    davari_probe_stat(*info, row, model, Vi, b, settings.no_preadj, stat.b, stat.se, stat.p);
    out.rows.push_back(stat);
  }
  return out;
}

}  // namespace EFILE
