#include "moment/probe_stepwise.h"

#include <algorithm>
#include <string>

#include "base/log.h"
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
  stepwise_backward(kept_trait(*info), X, selected, removed,
                    settings_of(p_thresh, fdr_thresh, 0.5, false), adj_rsq);
}

void stepwise_slct(eInfo* info, std::vector<int32_t>& candidates, std::vector<int32_t>& selected,
                   std::vector<int32_t>& removed, std::vector<ASSOCRLT>& results, double p_thresh,
                   double fdr_thresh, bool replace, bool forward_only, double rsq_thresh) {
  if (candidates.empty()) return;
  std::vector<std::string> ids;
  std::vector<double> marginal;
  for (int32_t pos : candidates) {
    const ASSOCRLT& row = results[static_cast<std::size_t>(pos)];
    ids.emplace_back(row.probe_id);
    marginal.push_back(row.pval);
  }
  Eigen::MatrixXd X;
  MakeX(*info, ids, X);
  std::vector<int32_t> chosen, rejected;
  if (!stepwise_select(kept_trait(*info), X, marginal,
                       settings_of(p_thresh, fdr_thresh, rsq_thresh, forward_only), chosen, rejected))
    return;
  selected.clear();
  for (int32_t j : chosen) selected.push_back(candidates[static_cast<std::size_t>(j)]);
  for (int32_t j : rejected) removed.push_back(candidates[static_cast<std::size_t>(j)]);
  if (replace) {
    candidates = selected;
    logprintf("%ld probes are selected from stepwise selection.\n", static_cast<long>(candidates.size()));
  }
}

}  // namespace EFILE
