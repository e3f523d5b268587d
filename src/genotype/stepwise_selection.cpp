#include "genotype/stepwise_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/log.h"
#include "base/pvalues.h"
#include "base/threads.h"
#include "genotype/allele_frequencies.h"
#include "genotype/dosage.h"
#include "stats/eigen_inverse.h"
#include "stats/ranks_qvalues.h"
#include "stats/simple_regression.h"

namespace BFILE {

namespace {

bool test_failed(double p) { return !(p >= 0.0 && p <= 1.0); }

// Index of the smallest usable p-value (the first on ties), or -1 when every
// test failed.
long smallest_usable(const std::vector<double>& p) {
  long best = -1;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!test_failed(p[i]) && (best < 0 || p[i] < p[static_cast<std::size_t>(best)]))
      best = static_cast<long>(i);
  return best;
}

// Centred genotypes of the candidates, one column each, a missing genotype
// at the mean of the SNP's present centred values.
Eigen::MatrixXd candidate_genotypes(bInfo* data, const std::vector<int32_t>& candidates,
                                    const std::vector<ASSOCRLT>& results) {
  if (data->snp_mu.empty()) calcu_mu(data);
  const std::size_t n = data->indi_keep.size();
  const bool in_order = all_individuals_in_order(*data);
  Eigen::MatrixXd geno(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(candidates.size()));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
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
    const double fill = present > 0 ? sum / static_cast<double>(present) : 0.0;
    for (std::size_t k = 0; k < n; ++k)
      if (!geno_present(x[k])) x[k] = fill;
  }
  return geno;
}

// The least-squares fit of the trait on [1, chosen genotypes].
struct ModelFit {
  Eigen::MatrixXd X;
  Eigen::MatrixXd XtX_inv;  // pseudo-inverse when singular
  bool singular = false;
  Eigen::VectorXd y;
  Eigen::VectorXd b;
  double ssr = 0;  // b'X'y
  double yty = 0;
};

ModelFit fit_chosen(const bInfo& data, const std::vector<int32_t>& chosen, const Eigen::MatrixXd& geno) {
  ModelFit f;
  const Eigen::Index n = geno.rows();
  const Eigen::Index k = static_cast<Eigen::Index>(chosen.size());
  f.X.resize(n, k + 1);
  f.X.col(0).setOnes();
  for (Eigen::Index j = 0; j < k; ++j) f.X.col(j + 1) = geno.col(chosen[static_cast<std::size_t>(j)]);
  f.XtX_inv = f.X.transpose() * f.X;
  {
    SerialAlgebra serial;  // a small matrix: threads only cost time
    inverse_V(f.XtX_inv, f.singular);
  }
  f.y = included_trait(data);
  const Eigen::VectorXd Xty = f.X.transpose() * f.y;
  f.b = f.XtX_inv * Xty;
  f.ssr = f.b.dot(Xty);
  f.yty = f.y.squaredNorm();
  return f;
}

// q-values of the p-values (failed tests keep their marker).
std::vector<double> qvalues(const std::vector<double>& p) {
  std::vector<double> q;
  getQval(p, q);
  return q;
}

void move_all(std::vector<int32_t>& from, std::vector<int32_t>& to) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

void log_sizes(const char* step, const std::vector<int32_t>& chosen, const std::vector<int32_t>& pool,
               const std::vector<int32_t>& removed) {
  if (loud)
    logprintf("%s: Selected %ld, remained %ld, removed %ld \n", step, static_cast<long>(chosen.size()),
              static_cast<long>(pool.size()), static_cast<long>(removed.size()));
}

}  // namespace

bool forward_slct(bInfo* data, std::vector<int32_t>& chosen, std::vector<int32_t>& pool,
                  Eigen::MatrixXd& geno, double p_thresh, double fdr_thresh,
                  std::vector<int32_t>& removed, double rsq_bound) {
  const ModelFit f = fit_chosen(*data, chosen, geno);
  if (f.singular) {
    // The last SNP to enter made the model singular: it leaves again, and
    // the step ends without an entry.
    removed.push_back(chosen.back());
    chosen.pop_back();
    return false;
  }
  const Eigen::Index n = geno.rows();
  const int k = static_cast<int>(chosen.size());
  const double adj_rsq = 1.0 - static_cast<double>(n - 1) * (1.0 - f.ssr / f.yty) /
                                   static_cast<double>(n - k - 1);
  if (adj_rsq > rsq_bound) {
    if (loud) {
      std::printf("Adjusted R-squared: %f\n", adj_rsq);
      std::fflush(stdout);
    }
    return false;
  }

  // Residuals of the trait and of every pool candidate on the current model:
  // R = G - X (X'X)^-1 X'G for the whole pool at once.
  const Eigen::VectorXd e = f.y - f.X * f.b;
  Eigen::MatrixXd R(n, static_cast<Eigen::Index>(pool.size()));
  for (std::size_t j = 0; j < pool.size(); ++j) R.col(static_cast<Eigen::Index>(j)) = geno.col(pool[j]);
  const Eigen::MatrixXd coef = f.XtX_inv * (f.X.transpose() * R);
  R.noalias() -= f.X * coef;
  std::vector<double> p(pool.size());
  std::vector<double> rst;
  for (std::size_t j = 0; j < pool.size(); ++j) {
    adjusted_reg(e, R.col(static_cast<Eigen::Index>(j)), rst, k);
    p[j] = rst[2];
  }

  const long best = smallest_usable(p);
  bool enters = false;
  if (best >= 0) {
    const double stat = p_thresh < 0 ? qvalues(p)[static_cast<std::size_t>(best)] : p[static_cast<std::size_t>(best)];
    enters = !(stat > (p_thresh < 0 ? fdr_thresh : p_thresh));
  }
  if (!enters) {
    move_all(pool, removed);
    return false;
  }
  chosen.push_back(pool[static_cast<std::size_t>(best)]);
  pool.erase(pool.begin() + best);
  return true;
}

void backward_elimn(bInfo* data, std::vector<int32_t>& chosen, Eigen::MatrixXd& geno,
                    double p_thresh, double fdr_thresh, std::vector<int32_t>& removed,
                    double& rsq_out) {
  while (chosen.size() >= 2) {
    const ModelFit f = fit_chosen(*data, chosen, geno);
    rsq_out = f.ssr / f.yty;
    const Eigen::Index n = geno.rows();
    const Eigen::Index k = static_cast<Eigen::Index>(chosen.size());
    const double s2 = (f.y - f.X * f.b).squaredNorm() / static_cast<double>(n - k - 1);
    std::vector<double> p(chosen.size());
    for (Eigen::Index j = 0; j < k; ++j) {
      const double se = std::sqrt(f.XtX_inv(j + 1, j + 1) * s2);
      const double t = f.b(j + 1) / se;
      p[static_cast<std::size_t>(j)] = pchisq(t * t, 1);
    }
    // The worst: the first failed test, else the largest p (first on ties).
    std::size_t worst = 0;
    double worst_p = -1.0;
    for (std::size_t j = 0; j < p.size(); ++j) {
      const double pj = test_failed(p[j]) ? std::numeric_limits<double>::infinity() : p[j];
      if (pj > worst_p) {
        worst = j;
        worst_p = pj;
      }
    }
    bool drop = test_failed(p[worst]);
    if (!drop) drop = p_thresh < 0 ? qvalues(p)[worst] > fdr_thresh : p[worst] > p_thresh;
    if (!drop) return;
    removed.push_back(chosen[worst]);
    chosen.erase(chosen.begin() + static_cast<long>(worst));
  }
}

void stepwise_slct(bInfo* data, std::vector<int32_t>& candidates, std::vector<int32_t>& selected,
                   std::vector<int32_t>& removed, std::vector<ASSOCRLT>& results, double p_thresh,
                   double fdr_thresh, bool replace_candidates, bool forward_only, double rsq_bound) {
  Eigen::MatrixXd geno = candidate_genotypes(data, candidates, results);

  std::vector<double> marginal(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i)
    marginal[i] = results[static_cast<std::size_t>(candidates[i])].pval;
  const long seed = smallest_usable(marginal);
  if (seed < 0) return;
  if (p_thresh > 0) {
    if (marginal[static_cast<std::size_t>(seed)] >= p_thresh) return;
  } else if (qvalues(marginal)[static_cast<std::size_t>(seed)] >= fdr_thresh) {
    return;
  }

  std::vector<int32_t> chosen{static_cast<int32_t>(seed)};
  std::vector<int32_t> pool;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (static_cast<long>(i) != seed) pool.push_back(static_cast<int32_t>(i));
  while (!pool.empty()) {
    if (!forward_slct(data, chosen, pool, geno, p_thresh, fdr_thresh, removed, rsq_bound)) {
      move_all(pool, removed);
      log_sizes("Forward", chosen, pool, removed);
      break;
    }
    log_sizes("Forward", chosen, pool, removed);
    if (forward_only) continue;
    double rsq = 0.0;
    backward_elimn(data, chosen, geno, p_thresh, fdr_thresh, removed, rsq);
    if (rsq > rsq_bound) {
      if (loud) logprintf("Multiple R-squared: %f\n", rsq);
      move_all(pool, removed);
    }
    log_sizes("Backward", chosen, pool, removed);
  }

  std::stable_sort(chosen.begin(), chosen.end());
  std::stable_sort(removed.begin(), removed.end());
  for (int32_t& i : removed) i = candidates[static_cast<std::size_t>(i)];
  selected.clear();
  for (int32_t i : chosen) selected.push_back(candidates[static_cast<std::size_t>(i)]);
  if (replace_candidates) {
    candidates = selected;
    logprintf("%ld SNPs are selected from stepwise selection.\n", static_cast<long>(candidates.size()));
  }
}

}  // namespace BFILE
