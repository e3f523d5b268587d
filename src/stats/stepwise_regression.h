// Forward-backward stepwise least-squares regression of a trait on
// candidate columns, the engine of the probe and SNP stepwise selections.
//
// From the candidate with the smallest marginal p-value (the seed), forward
// steps add the candidate most significant on top of the chosen ones (the
// slope of the model's residual on the candidate residualised on the model,
// a t test with n - s - 2 degrees of freedom), and after each addition
// backward elimination drops chosen columns that are no longer significant
// in the joint model (Wald chi-square tests). Entry and removal compare
// p-values with p_thresh when it is 0 or more, else Benjamini-Hochberg
// q-values with fdr_thresh; the seed's test is strict (p below p_thresh when
// p_thresh is above 0, else q below fdr_thresh). The selection also ends
// once the model's adjusted R-squared passes rsq_bound (forward step) or
// the R-squared the backward step reports does.
//
// R-squared is 1 - RSS / TSS with the total sum of squares about the
// trait's mean; the model has an intercept. A test that cannot be made
// never admits its column: a seed whose marginal p-value is outside [0, 1],
// a forward candidate whose residual on the model has no variance (it lies
// in the span of the chosen columns) or whose test fails. A backward test
// that fails makes its column the first to go. A forward model that is
// singular rejects the column that entered last and ends the selection.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

struct StepwiseSettings {
  double p_thresh = -9;
  double fdr_thresh = -9;
  double rsq_bound = 0.5;
  bool forward_only = false;
  // The R-squared the backward step reports: adjusted, or the multiple
  // R-squared.
  bool backward_adjusted = true;
  // "probes" or "SNPs", in the messages.
  const char* unit = "probes";
};

inline StepwiseSettings stepwise_settings(double p_thresh, double fdr_thresh, double rsq_bound,
                                          bool forward_only, bool backward_adjusted,
                                          const char* unit) {
  StepwiseSettings s;
  s.p_thresh = p_thresh;
  s.fdr_thresh = fdr_thresh;
  s.rsq_bound = rsq_bound;
  s.forward_only = forward_only;
  s.backward_adjusted = backward_adjusted;
  s.unit = unit;
  return s;
}

// One forward step over the columns of C listed in `pool` (not empty). True
// when a column entered `chosen`; false when the model's adjusted R-squared
// is above the bound (lists unchanged), when the model is singular (its
// last entry moves to `removed`), or when no candidate passes (the whole
// pool moves to `removed`). With loud, prints "Adjusted R-squared: %f
// explained by %ld selected <unit>.\n" to standard output.
bool stepwise_forward(const Eigen::VectorXd& y, const Eigen::MatrixXd& C,
                      std::vector<int32_t>& chosen, std::vector<int32_t>& pool,
                      std::vector<int32_t>& removed, const StepwiseSettings& settings);

// Backward elimination while more than one column is chosen; `rsq`
// receives the R-squared of the last model fitted (unchanged with fewer than
// two chosen). A singular joint model ends the run with "Error: please
// input a strigent threshold for stepwise selection.\n".
void stepwise_backward(const Eigen::VectorXd& y, const Eigen::MatrixXd& C,
                       std::vector<int32_t>& chosen, std::vector<int32_t>& removed,
                       const StepwiseSettings& settings, double& rsq);

// The whole selection over the columns of C, whose marginal p-values are
// `marginal`. False when the seed fails its test (nothing chosen); else
// `chosen` and `removed` hold every column once, each list ascending. With
// loud, logs "Forward: Selected %ld, remained %ld, removed %ld \n" (and
// "Backward: ...", "Multiple R-squared: %f\n") as the lists change.
bool stepwise_select(const Eigen::VectorXd& y, const Eigen::MatrixXd& C,
                     const std::vector<double>& marginal, const StepwiseSettings& settings,
                     std::vector<int32_t>& chosen, std::vector<int32_t>& removed);

// The selection over candidates given as positions into a list of marginal
// results (rows with a `pval`), column i of C holding candidates[i]'s
// values. On return `selected` and `removed` (passed empty) hold the
// positions of the selected and the rejected candidates, each in candidate
// order; with `replace` `candidates` becomes `selected` and "%ld <unit> are
// selected from stepwise selection.\n" is logged. When the seed fails its
// test the three lists are left as they were.
void stepwise_select_positions(const Eigen::VectorXd& y, const Eigen::MatrixXd& C,
                               const std::vector<double>& marginal,
                               const StepwiseSettings& settings, bool replace,
                               std::vector<int32_t>& candidates, std::vector<int32_t>& selected,
                               std::vector<int32_t>& removed);

// The marginal p-values of the candidates, in candidate order.
template <class Row>
std::vector<double> candidate_pvalues(const std::vector<Row>& results,
                                      const std::vector<int32_t>& candidates) {
  std::vector<double> marginal;
  marginal.reserve(candidates.size());
  for (int32_t pos : candidates) marginal.push_back(results[static_cast<std::size_t>(pos)].pval);
  return marginal;
}
