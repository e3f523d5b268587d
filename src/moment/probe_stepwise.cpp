/*
 * Connects the shared stepwise regression routines to an omics data set: the selection functions
 * take the trait through kept_trait, pack their thresholds with settings_of and pass the position
 * lists on. The trait is read at call time, so one stored with set_kept_trait beforehand is the
 * one used.
 */
#include "moment/probe_stepwise.h"

#include <string>

#include "moment/probe_correlation.h"
#include "omics/analyses/probe_blocks.h"
#include "stats/stepwise_regression.h"

namespace EFILE {

namespace {

StepwiseSettings settings_of(double p_thresh, double fdr_thresh, double rsq_bound, bool forward_only) {
  return stepwise_settings(p_thresh, fdr_thresh, rsq_bound, forward_only, true, "probes");
}

}  // namespace

bool forward_slct(eInfo* info, std::vector<int32_t>& selected, std::vector<int32_t>& remaining,
                  Eigen::MatrixXd& X, double p_thresh, double fdr_thresh,
                  std::vector<int32_t>& removed, double rsq_thresh) {
  return stepwise_forward(kept_trait(*info), X, selected, remaining, removed,
                          settings_of(p_thresh, fdr_thresh, rsq_thresh, false));
}

void backward_elimn(eInfo* info, std::vector<int32_t>& selected, Eigen::MatrixXd& X,
                    double p_thresh, double fdr_thresh, std::vector<int32_t>& removed,
                    double& adj_rsq) {
  // The caller has no say in the bound on explained variance here; its slot gets a fixed 0.5.
  stepwise_backward(kept_trait(*info), X, selected, removed,
                    settings_of(p_thresh, fdr_thresh, 0.5, false), adj_rsq);
}

void stepwise_slct(eInfo* info, std::vector<int32_t>& candidates, std::vector<int32_t>& selected,
                   std::vector<int32_t>& removed, std::vector<ASSOCRLT>& results, double p_thresh,
                   double fdr_thresh, bool replace, bool forward_only, double rsq_thresh) {
  // With no candidates, selected and removed keep whatever they held.
  if (candidates.empty()) return;
  std::vector<std::string> ids;
  // Candidates are positions in results, not table rows, so probes are looked up by name. Names
  // are collected in candidate order, which makes column l of X belong to candidates[l].
  for (int32_t pos : candidates) ids.emplace_back(results[static_cast<std::size_t>(pos)].probe_id);
  Eigen::MatrixXd X;
  MakeX(*info, ids, X);
  stepwise_select_positions(kept_trait(*info), X, candidate_pvalues(results, candidates),
                            settings_of(p_thresh, fdr_thresh, rsq_thresh, forward_only), replace,
                            candidates, selected, removed);
}

}  // namespace EFILE
