/*
 * Connects a genotype data set to the shared stepwise regression engine. stepwise_slct decodes the
 * candidate SNPs into one matrix of centred columns and runs the whole selection on it, while
 * forward_slct and backward_elimn make one step on a matrix the caller supplies. All three take
 * the trait from included_trait, so the matrix rows must follow the kept individuals in the same
 * order.
 */
#include "genotype/stepwise_selection.h"

#include "base/log.h"
#include "genotype/allele_frequencies.h"
#include "genotype/dosage.h"
#include "stats/stepwise_regression.h"

namespace BFILE {

namespace {

// Centred genotypes of the candidates, one column each, a missing genotype
// at the mean of the SNP's present centred values.
Eigen::MatrixXd candidate_genotypes(bInfo* data, const std::vector<int32_t>& candidates,
                                    const std::vector<ASSOCRLT>& results) {
  if (data->snp_mu.empty()) calcu_mu(data);
  const std::size_t n = data->indi_keep.size();
  const bool in_order = all_individuals_in_order(*data);
  Eigen::MatrixXd geno(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(candidates.size()));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // A candidate is a position in results, not in the SNP table, so the name links the two.
    // Column i keeps the order of candidates.
    const char* name = results[static_cast<std::size_t>(candidates[i])].snp_id;
    const auto found = data->snp_index.find(name);
    if (found == data->snp_index.end()) fatal("ERROR: probe %s can't be found.\n", name);
    const std::size_t s = static_cast<std::size_t>(found->second);
    double* x = geno.col(static_cast<Eigen::Index>(i)).data();
    decode_dosages(*data, s, in_order, 0, n, GENO_MISSING, x);
    double sum = 0.0;
    std::size_t present = 0;
    for (std::size_t k = 0; k < n; ++k)
      if (geno_present(x[k])) {
        x[k] -= data->snp_mu[s];
        sum += x[k];
        ++present;
      }
    // The present centred values need not average 0, since snp_mu need not equal their mean:
    // genotypes 0, 1, 2 with a snp_mu of 0.8 give -0.8, 0.2, 1.2 and a fill of 0.2. A SNP without
    // any present genotype becomes a column of zeros.
    const double fill = present > 0 ? sum / static_cast<double>(present) : 0.0;
    for (std::size_t k = 0; k < n; ++k)
      if (!geno_present(x[k])) x[k] = fill;
  }
  return geno;
}

StepwiseSettings settings_of(double p_thresh, double fdr_thresh, double rsq_bound, bool forward_only) {
  return stepwise_settings(p_thresh, fdr_thresh, rsq_bound, forward_only, false, "SNPs");
}

}  // namespace

bool forward_slct(bInfo* data, std::vector<int32_t>& chosen, std::vector<int32_t>& pool,
                  Eigen::MatrixXd& geno, double p_thresh, double fdr_thresh,
                  std::vector<int32_t>& removed, double rsq_bound) {
  return stepwise_forward(included_trait(*data), geno, chosen, pool, removed,
                          settings_of(p_thresh, fdr_thresh, rsq_bound, false));
}

void backward_elimn(bInfo* data, std::vector<int32_t>& chosen, Eigen::MatrixXd& geno,
                    double p_thresh, double fdr_thresh, std::vector<int32_t>& removed,
                    double& rsq_out) {
  // An R-squared does not exceed 1.0 beyond rounding, so the caller needs no bound here.
  stepwise_backward(included_trait(*data), geno, chosen, removed,
                    settings_of(p_thresh, fdr_thresh, 1.0, false), rsq_out);
}

void stepwise_slct(bInfo* data, std::vector<int32_t>& candidates, std::vector<int32_t>& selected,
                   std::vector<int32_t>& removed, std::vector<ASSOCRLT>& results, double p_thresh,
                   double fdr_thresh, bool replace_candidates, bool forward_only, double rsq_bound) {
  // Genotypes and p-values are both taken in the order of candidates, so index i means the same
  // SNP in each. They are copies, which lets the engine rewrite candidates.
  const Eigen::MatrixXd geno = candidate_genotypes(data, candidates, results);
  stepwise_select_positions(included_trait(*data), geno, candidate_pvalues(results, candidates),
                            settings_of(p_thresh, fdr_thresh, rsq_bound, forward_only),
                            replace_candidates, candidates, selected, removed);
}

}  // namespace BFILE
