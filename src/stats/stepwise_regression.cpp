/*
 * Chooses columns of C that jointly explain y by stepwise least squares, starting from the column
 * with the smallest usable marginal p-value. Each round refits y on the chosen columns, adds the
 * best candidate of the pool and, unless forward_only is set, drops chosen columns that no longer
 * pass. Columns are held as indices that move between the caller's lists in place, from the pool
 * to chosen or removed. The last function translates these indices into the caller's own candidate
 * numbers.
 */
#include "stats/stepwise_regression.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/log.h"
#include "base/pvalues.h"
#include "base/threads.h"
#include "stats/eigen_inverse.h"
#include "stats/ranks_qvalues.h"
#include "stats/simple_regression.h"

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// The marker of a test that was not made: outside [0, 1], so that it takes
// no part in the q-values either.
constexpr double kUntested = 2.0;
// A residual sum of squares at most this share of the candidate's own
// centred sum of squares: the candidate lies in the span of the model.
constexpr double kCollinear = 1e-10;

bool usable(double p) { return p >= 0.0 && p <= 1.0; }

// The least-squares fit of y on Z = [1, chosen columns of C].
struct Fit {
  MatrixXd Z;
  MatrixXd ZtZ_inv;
  bool singular = false;
  // Coefficients with the intercept first: b(j + 1) belongs to chosen[j]. Like e, it stays empty
  // after a singular fit.
  VectorXd b;
  VectorXd e;
  double rsq = 0;
  double adj_rsq = 0;
};

Fit fit(const VectorXd& y, const MatrixXd& C, const std::vector<int32_t>& chosen,
        const StepwiseSettings& settings) {
  Fit f;
  const Index n = y.size();
  const Index s = static_cast<Index>(chosen.size());
  f.Z.resize(n, s + 1);
  f.Z.col(0).setOnes();
  for (Index j = 0; j < s; ++j) f.Z.col(j + 1) = C.col(chosen[static_cast<std::size_t>(j)]);
  // Small matrices: threads only cost time, and a threaded product's
  // rounding would follow the thread count (and with it which of two
  // near-tied candidates is taken).
  SerialAlgebra serial;
  f.ZtZ_inv = f.Z.transpose() * f.Z;
  inverse_V(f.ZtZ_inv, f.singular);
  if (f.singular) return f;
  f.b = f.ZtZ_inv * (f.Z.transpose() * y);
  f.e = y - f.Z * f.b;
  const double tss = (y.array() - y.mean()).square().sum();
  f.rsq = tss > 0 ? 1.0 - f.e.squaredNorm() / tss : 0.0;
  f.adj_rsq = 1.0 - (1.0 - f.rsq) * static_cast<double>(n - 1) / static_cast<double>(n - s - 1);
  if (loud) {
    std::printf("Adjusted R-squared: %f explained by %ld selected %s.\n", f.adj_rsq,
                static_cast<long>(s), settings.unit);
    std::fflush(stdout);
  }
  return f;
}

std::vector<double> qvalues(const std::vector<double>& p) {
  std::vector<double> q;
  getQval(p, q);
  return q;
}

// A negative p_thresh selects the q-value rule, and q depends on the whole of p: for p = {0.01,
// 0.04, 2} the marker is left out, m is 2 and q = {0.02, 0.04, 2}.
bool passes(const std::vector<double>& p, std::size_t k, const StepwiseSettings& settings) {
  return settings.p_thresh >= 0 ? p[k] <= settings.p_thresh
                                : qvalues(p)[k] <= settings.fdr_thresh;
}

void move_all(std::vector<int32_t>& from, std::vector<int32_t>& to) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

void log_sizes(const char* step, std::size_t chosen, std::size_t pool, std::size_t removed) {
  if (loud)
    logprintf("%s: Selected %ld, remained %ld, removed %ld \n", step, static_cast<long>(chosen),
              static_cast<long>(pool), static_cast<long>(removed));
}

}  // namespace

bool stepwise_forward(const VectorXd& y, const MatrixXd& C, std::vector<int32_t>& chosen,
                      std::vector<int32_t>& pool, std::vector<int32_t>& removed,
                      const StepwiseSettings& settings) {
  const Fit f = fit(y, C, chosen, settings);
  if (f.singular) {
    // The newest column is last, so it is the one taken out. The pool is left for stepwise_select
    // to empty.
    removed.push_back(chosen.back());
    chosen.pop_back();
    return false;
  }
  if (f.adj_rsq > settings.rsq_bound) return false;

  // The whole pool residualised on the model at once: R = P - Z (Z'Z)^-1 Z'P.
  const Index n = y.size();
  MatrixXd R(n, static_cast<Index>(pool.size()));
  for (std::size_t j = 0; j < pool.size(); ++j) R.col(static_cast<Index>(j)) = C.col(pool[j]);
  const MatrixXd own = R;
  {
    SerialAlgebra serial;  // the rounding of every candidate's p as at one thread
    // The brackets keep the intermediates at s + 1 rows; Z (Z'Z)^-1 Z' formed first would be n x
    // n.
    R.noalias() -= f.Z * (f.ZtZ_inv * (f.Z.transpose() * R));
  }
  const int s = static_cast<int>(chosen.size());
  std::vector<double> p(pool.size(), kUntested);
  std::vector<double> rst;
  for (std::size_t j = 0; j < pool.size(); ++j) {
    const Index col = static_cast<Index>(j);
    const double spread = (own.col(col).array() - own.col(col).mean()).square().sum();
    // Written as a negation so that a NaN also skips the column. With a spread of 50, the residual
    // sum of squares has to exceed 5e-9.
    if (!(R.col(col).squaredNorm() > kCollinear * spread)) continue;
    // The model is already regressed out of both vectors, so the slope and its t are those the
    // candidate would have in the joint fit. With n = 100 and s = 3 the test has 95 degrees of
    // freedom.
    adjusted_reg(f.e, R.col(col), rst, s);
    // A standard error of -9 (no variation) or 0 (exact fit) leaves the candidate untested.
    if (rst[1] > 0 && usable(rst[2])) p[j] = rst[2];
  }
  long best = -1;
  for (std::size_t j = 0; j < p.size(); ++j)
    if (usable(p[j]) && (best < 0 || p[j] < p[static_cast<std::size_t>(best)])) best = static_cast<long>(j);
  // best is checked first because passes indexes p with it. If the smallest p fails, no other
  // candidate can pass, so the entire pool is rejected.
  if (best < 0 || !passes(p, static_cast<std::size_t>(best), settings)) {
    move_all(pool, removed);
    return false;
  }
  chosen.push_back(pool[static_cast<std::size_t>(best)]);
  pool.erase(pool.begin() + best);
  return true;
}

// Drops one column at a time and refits, since each removal changes the other p-values, until all
// pass or one is left. rsq stays as passed when fewer than two are chosen on entry.
void stepwise_backward(const VectorXd& y, const MatrixXd& C, std::vector<int32_t>& chosen,
                       std::vector<int32_t>& removed, const StepwiseSettings& settings, double& rsq) {
  const Index n = y.size();
  while (chosen.size() > 1) {
    const Fit f = fit(y, C, chosen, settings);
    if (f.singular) fatal("Error: please input a strigent threshold for stepwise selection.\n");
    rsq = settings.backward_adjusted ? f.adj_rsq : f.rsq;
    const Index s = static_cast<Index>(chosen.size());
    const double sigma2 = f.e.squaredNorm() / static_cast<double>(n - s - 1);
    std::vector<double> p(chosen.size());
    for (Index j = 0; j < s; ++j) {
      const double z = f.b(j + 1) / std::sqrt(sigma2 * f.ZtZ_inv(j + 1, j + 1));
      p[static_cast<std::size_t>(j)] = pchisq(z * z, 1);
    }
    // The worst: the first failed test, else the largest p (first of ties).
    std::size_t worst = 0;
    double worst_p = -1.0;
    for (std::size_t j = 0; j < p.size(); ++j) {
      const double pj = usable(p[j]) ? p[j] : std::numeric_limits<double>::infinity();
      if (pj > worst_p) worst = j, worst_p = pj;
    }
    // q never falls as p rises, so testing the worst column alone tells whether any fails.
    const bool drop = !usable(p[worst]) ||
                      (settings.p_thresh >= 0 ? p[worst] > settings.p_thresh
                                              : qvalues(p)[worst] > settings.fdr_thresh);
    if (!drop) return;
    removed.push_back(chosen[worst]);
    chosen.erase(chosen.begin() + static_cast<long>(worst));
  }
}

// marginal[j] belongs to column j of C. Returns false, with chosen and removed untouched, when no
// marginal p is usable or the smallest does not pass; otherwise both lists come back sorted.
bool stepwise_select(const VectorXd& y, const MatrixXd& C, const std::vector<double>& marginal,
                     const StepwiseSettings& settings, std::vector<int32_t>& chosen,
                     std::vector<int32_t>& removed) {
  const std::size_t k = marginal.size();
  long seed = -1;
  for (std::size_t j = 0; j < k; ++j)
    if (usable(marginal[j]) && (seed < 0 || marginal[j] < marginal[static_cast<std::size_t>(seed)]))
      seed = static_cast<long>(j);
  if (seed < 0) return false;
  const std::size_t s0 = static_cast<std::size_t>(seed);
  if (settings.p_thresh > 0 ? !(marginal[s0] < settings.p_thresh)
                            : !(qvalues(marginal)[s0] < settings.fdr_thresh))
    return false;

  chosen.assign(1, static_cast<int32_t>(seed));
  removed.clear();
  std::vector<int32_t> pool;
  for (std::size_t j = 0; j < k; ++j)
    if (j != s0) pool.push_back(static_cast<int32_t>(j));
  // A successful forward step takes one column from the pool and nothing puts one back, so k
  // columns give at most k - 1 rounds.
  while (!pool.empty()) {
    if (!stepwise_forward(y, C, chosen, pool, removed, settings)) {
      move_all(pool, removed);
      log_sizes("Forward", chosen.size(), 0, removed.size());
      break;
    }
    log_sizes("Forward", chosen.size(), pool.size(), removed.size());
    if (settings.forward_only) continue;
    double rsq = 0;
    stepwise_backward(y, C, chosen, removed, settings, rsq);
    if (rsq > settings.rsq_bound) {
      if (loud) logprintf("Multiple R-squared: %f\n", rsq);
      move_all(pool, removed);
    }
    log_sizes("Backward", chosen.size(), pool.size(), removed.size());
  }
  std::sort(chosen.begin(), chosen.end());
  std::sort(removed.begin(), removed.end());
  return true;
}

// Column j of C stands for candidates[j]. With candidates {12, 40, 77} and columns 0 and 2 chosen,
// selected becomes {12, 77} and 40 is appended to removed, which is not cleared. When
// stepwise_select returns false, all three lists stay as they were.
void stepwise_select_positions(const VectorXd& y, const MatrixXd& C,
                               const std::vector<double>& marginal,
                               const StepwiseSettings& settings, bool replace,
                               std::vector<int32_t>& candidates, std::vector<int32_t>& selected,
                               std::vector<int32_t>& removed) {
  std::vector<int32_t> chosen, rejected;
  if (!stepwise_select(y, C, marginal, settings, chosen, rejected)) return;
  selected.clear();
  for (int32_t j : chosen) selected.push_back(candidates[static_cast<std::size_t>(j)]);
  for (int32_t j : rejected) removed.push_back(candidates[static_cast<std::size_t>(j)]);
  if (!replace) return;
  candidates = selected;
  logprintf("%ld %s are selected from stepwise selection.\n", static_cast<long>(candidates.size()),
            settings.unit);
}
