/*
 * Splits scan results into components by rank or p-value and does the arithmetic on their
 * relationship matrices. Sums and per-pair counts are kept undivided, because members can then be
 * taken out by subtraction before dividing, without rebuilding the whole matrix. assign_components
 * fills the member lists, probe_sums can supply the sums for a list of names, and the divide
 * functions turn sums into matrices. reduced_matrices and complete_last_component both rely on
 * this subtraction.
 */
#include "moment/davari_components.h"

#include <cmath>
#include <map>
#include <utility>

#include "base/list_files.h"
#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/pvalues.h"
#include "omics/data/orm.h"

namespace EFILE {

namespace {

void log_sizes(const std::vector<DavariComponent>& comps, const char* noun) {
  if (comps.size() == 2) {
    logprintf("%ld %s incldued in the first component and %ld in the second component.\n",
              static_cast<long>(comps[0].members.size()), noun,
              static_cast<long>(comps[1].members.size()));
    return;
  }
  // The table has three entries, so the count of components must have passed
  // check_component_count.
  const char* order[] = {"1st", "2nd", "3rd"};
  for (std::size_t k = 0; k < comps.size(); ++k)
    logprintf("%ld %s included in the %s random component.\n",
              static_cast<long>(comps[k].members.size()), noun, order[k]);
}

}  // namespace

void check_component_count(int K) {
  if (K != 2 && K != 3) fatal("Error: --num-rand-comp should be 2 or 3.\n");
}

// Turns a variance explained into the p-value of a 1-df chi-square statistic n * r2 / (1 - r2): n
// = 1000 and r2 = 0.02 give 20.4, a threshold of about 6e-6. A positive r2 wins over pthresh. With
// neither given the result is 0.05/m, so 5e-6 for 10000 results. If an r2 of 0 counts as given,
// pthresh is returned even when negative, and no p-value can then pass.
double first_component_threshold(const ComponentRules& rules, int64_t m) {
  const bool r2_given = rules.zero_r2_is_unset ? rules.r2 > 0 : rules.r2 >= 0;
  if (!r2_given && rules.pthresh < 0) return 0.05 / static_cast<double>(m);
  if (rules.r2 > 0) {
    const double n = static_cast<double>(rules.n);
    return pchisq(n * rules.r2 / (1 - rules.r2), 1);
  }
  return rules.pthresh;
}

std::vector<DavariComponent> assign_components(const std::vector<double>& p,
                                               const std::vector<std::string>& names,
                                               const std::vector<int32_t>& order,
                                               const ComponentRules& rules) {
  check_component_count(rules.K);
  std::vector<DavariComponent> comps(static_cast<std::size_t>(rules.K));
  const int64_t m = static_cast<int64_t>(order.size());
  // Keeps members and ids in step; both inherit the order of the visit, most significant first.
  auto join = [&](std::size_t k, int32_t pos) {
    comps[k].members.push_back(pos);
    comps[k].ids.push_back(names[static_cast<std::size_t>(pos)]);
  };
  if (rules.K == 2) {
    if (rules.percent > 0) {
      // Rounding up gives the first component at least one member whenever there are results: 1000
      // results at 0.0015 make 1.5, hence 2. The split goes by rank alone, so equal p-values can
      // land on both sides.
      const int64_t first =
          static_cast<int64_t>(std::ceil(static_cast<double>(m) * rules.percent));
      for (int64_t i = 0; i < m; ++i) join(i < first ? 0 : 1, order[static_cast<std::size_t>(i)]);
    } else {
      const double t = first_component_threshold(rules, m);
      if (rules.r2 > 0 && rules.log_rsq_rule && loud)
        logprintf(
            "Using  Rsq = %6.2f (equivalent p-value threshod = %6.2e) as the criterion for the "
            "feature selection.\n",
            rules.r2, t);
      for (int32_t pos : order) join(p[static_cast<std::size_t>(pos)] <= t ? 0 : 1, pos);
    }
  } else {
    // With three components percent, r2 and pthresh play no part. The middle one needs 0.05/m
    // below 1e-5, that is more than 5000 results; with 2000 the first cut is 2.5e-5 and the second
    // component stays empty. A NaN p-value fails both comparisons and joins the last.
    const double t = 0.05 / static_cast<double>(m);
    for (int32_t pos : order) {
      const double pv = p[static_cast<std::size_t>(pos)];
      join(pv <= t ? 0 : pv <= 1e-5 ? 1 : 2, pos);
    }
  }
  log_sizes(comps, rules.noun);
  return comps;
}

void divide_sums(const Eigen::MatrixXd& S, const Eigen::MatrixXf& N, Eigen::MatrixXd& A) {
  const int64_t n = S.rows();
  A.resize(n, n);
#pragma omp parallel for schedule(static)
  // Iteration i writes row i up to the diagonal and the mirrored part of column i, so no two
  // threads write the same entry. The resize has to come before the loop.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) {
      const double d = static_cast<double>(N(i, j));
      A(i, j) = A(j, i) = d > 0 ? S(i, j) / d : 0.0;
    }
}

void divide_reduced_sums(const Eigen::MatrixXd& S, const Eigen::MatrixXf& N,
                         const Eigen::MatrixXd& Sw, const Eigen::MatrixXf& Nw, Eigen::MatrixXd& A) {
  const int64_t n = S.rows();
  A.resize(n, n);
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) {
      // A pair whose shared count drops to 0 once the members are taken out gets 0 instead of a
      // division by zero. With S = 12, N = 10, Sw = 3 and Nw = 4 the entry is 9 / 6 = 1.5.
      const double d = static_cast<double>(N(i, j)) - static_cast<double>(Nw(i, j));
      A(i, j) = A(j, i) = d > 0 ? (S(i, j) - Sw(i, j)) / d : 0.0;
    }
}

void subtract_sums(Eigen::MatrixXd& S, Eigen::MatrixXf& N, const Eigen::MatrixXd& Sw,
                   const Eigen::MatrixXf& Nw) {
  S -= Sw;
  N -= Nw;
}

std::vector<Eigen::MatrixXd> reduced_matrices(const std::vector<DavariComponent>& comps,
                                              const std::vector<Eigen::MatrixXd>& full,
                                              const std::vector<std::vector<std::string>>& excluded,
                                              const MemberSums& sums_of) {
  std::vector<Eigen::MatrixXd> A;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const DavariComponent& comp = comps[k];
    // This also skips a component without members (0 >= 0). The result can therefore be shorter
    // than comps, and its index need not be the component's index.
    if (excluded[k].size() >= comp.members.size()) continue;
    if (excluded[k].empty()) {
      A.push_back(full[k]);
      continue;
    }
    Eigen::MatrixXd S;
    Eigen::MatrixXf N;
    sums_of(excluded[k], S, N);
    A.emplace_back();
    divide_reduced_sums(comp.sum, comp.count, S, N, A.back());
  }
  return A;
}

// On entry the last component must hold the sums over all components' members, and every other
// non-empty one its own sums. Empty ones are passed over, as their matrices may never have been
// sized. The last component's sum and count are overwritten, so a second call would subtract
// twice.
void complete_last_component(std::vector<DavariComponent>& comps, Eigen::MatrixXd& A) {
  DavariComponent& last = comps.back();
  if (last.members.empty()) {
    release_storage(last.sum);
    release_storage(last.count);
    return;
  }
  for (std::size_t k = 0; k + 1 < comps.size(); ++k)
    if (!comps[k].members.empty()) subtract_sums(last.sum, last.count, comps[k].sum, comps[k].count);
  divide_sums(last.sum, last.count, A);
}

void probe_sums(eInfo* info, const std::vector<std::string>& ids, int alg, bool as_given,
                Eigen::MatrixXd& S, Eigen::MatrixXf& N, Eigen::MatrixXd* orm) {
  // The selection is copied because update_map_kp narrows it in place; it must be put back after
  // make_erm, which works on the narrowed set.
  const std::vector<int32_t> saved_keep = info->probe_keep;
  const std::map<std::string, int32_t> saved_index = info->probe_index;
  update_map_kp(ids, info->probe_index, info->probe_keep);
  make_erm(info, S, alg, true, nullptr, false, as_given);
  info->probe_keep = saved_keep;
  info->probe_index = saved_index;
  // Swapping hands over the n x n matrices without copying. The releases must follow the swaps,
  // and they also free whatever N and orm held before.
  N.swap(info->orm_n);
  release_storage(info->orm_n);
  if (orm) orm->swap(info->orm);
  release_storage(info->orm);
}

// The last estimate counts only in the denominator: 0.3, 0.2, 0.5 give 0.5 / 1.0 = 0.5.
double relationship_share(const std::vector<double>& estimates) {
  if (estimates.size() < 2) return 0.0;
  double all = 0.0, relationship = 0.0;
  for (std::size_t k = 0; k < estimates.size(); ++k) {
    all += estimates[k];
    if (k + 1 < estimates.size()) relationship += estimates[k];
  }
  return relationship / all;
}

}  // namespace EFILE
