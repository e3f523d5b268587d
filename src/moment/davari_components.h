// The random-effect components of a DAVARI model: the probes (or SNPs) of a
// marginal scan grouped by their p-values into K components, each holding
// the undivided relationship sums of its members and the per-pair divisors,
// so that its relationship matrix is sum / count element by element and the
// matrix without a few members is (sum - their sums) / (count - their
// counts). Used on omics data (ORMs) and on genotypes (GRMs).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

struct DavariComponent {
  std::vector<int32_t> members;  // positions in the results list, most significant first
  std::vector<std::string> ids;  // the members' names, in the same order
  Eigen::MatrixXd sum;           // n x n undivided sums, once built
  Eigen::MatrixXf count;         // n x n per-pair divisors
};

// How the scan's results are shared out.
struct ComponentRules {
  int K = 2;               // --num-rand-comp: 2 or 3
  double percent = -9;     // --moment-percent: above 0, the share of the first of two
  double r2 = -9;          // --moment-r2: above 0, the variance explained that sets the threshold
  double pthresh = -9;     // --pthresh
  int64_t n = 0;           // individuals, for the --moment-r2 threshold
  // An --moment-r2 of 0 counts as not given (0.05/m then applies when
  // --pthresh is negative); otherwise --pthresh is used as it stands.
  bool zero_r2_is_unset = false;
  const char* noun = "probes";  // "probes" or "SNPs", in the messages
  bool log_rsq_rule = false;    // with loud, report the --moment-r2 threshold
};

// Ends the run unless K is 2 or 3: "Error: --num-rand-comp should be 2 or
// 3.\n".
void check_component_count(int K);

// The threshold of the first of two components for m results.
double first_component_threshold(const ComponentRules& rules, int64_t m);

// Shares out the results visited in `order` (positions into `p` and `names`,
// most significant first): with K = 2 the first ceil(m * percent) (percent
// above 0) or those with p at most the threshold join the first component,
// the others the second; with K = 3, p at most 0.05/m the first, else p at
// most 1e-5 the second, else the third. Logs the sizes.
std::vector<DavariComponent> assign_components(const std::vector<double>& p,
                                               const std::vector<std::string>& names,
                                               const std::vector<int32_t>& order,
                                               const ComponentRules& rules);

// The rules of a run's options.
inline ComponentRules component_rules(int K, double percent, double r2, double pthresh, int64_t n,
                                      const char* noun) {
  ComponentRules rules;
  rules.K = K;
  rules.percent = percent;
  rules.r2 = r2;
  rules.pthresh = pthresh;
  rules.n = n;
  rules.noun = noun;
  return rules;
}

// assign_components over a scan's result rows (records with `pval`), sorted
// by descending p (`descending`, most significant last) or ascending;
// name_of(row) gives a row's name.
template <class Row, class NameOf>
std::vector<DavariComponent> assign_results(const std::vector<Row>& results, bool descending,
                                            const ComponentRules& rules, NameOf name_of) {
  const std::size_t m = results.size();
  std::vector<double> p(m);
  std::vector<std::string> names(m);
  std::vector<int32_t> order(m);
  for (std::size_t j = 0; j < m; ++j) {
    p[j] = results[j].pval;
    names[j] = name_of(results[j]);
    order[j] = static_cast<int32_t>(descending ? m - 1 - j : j);
  }
  return assign_components(p, names, order, rules);
}

// A = S / N entry by entry, 0 where N is not above 0, from the lower
// triangles and mirrored (exactly symmetric). Rows on the OpenMP team.
void divide_sums(const Eigen::MatrixXd& S, const Eigen::MatrixXf& N, Eigen::MatrixXd& A);
// A = (S - Sw) / (N - Nw) the same way: the matrix without the members
// whose sums are Sw and Nw.
void divide_reduced_sums(const Eigen::MatrixXd& S, const Eigen::MatrixXf& N,
                         const Eigen::MatrixXd& Sw, const Eigen::MatrixXf& Nw, Eigen::MatrixXd& A);
// S -= Sw and N -= Nw.
void subtract_sums(Eigen::MatrixXd& S, Eigen::MatrixXf& N, const Eigen::MatrixXd& Sw,
                   const Eigen::MatrixXf& Nw);

// The relationship sums S and divisors N of the members named `ids`, made
// as the components' own were.
using MemberSums = std::function<void(const std::vector<std::string>& ids, Eigen::MatrixXd& S,
                                      Eigen::MatrixXf& N)>;

// The relationship matrices of one test: per component in order, none when
// every member is left out (or it has none), its full matrix `full[k]` when
// none is, else (sum - sums of the left out) / (count - their counts).
std::vector<Eigen::MatrixXd> reduced_matrices(const std::vector<DavariComponent>& comps,
                                              const std::vector<Eigen::MatrixXd>& full,
                                              const std::vector<std::vector<std::string>>& excluded,
                                              const MemberSums& sums_of);

// The last component of `comps` as the complement of the others: its sums
// and counts (those of all members of every component) less the others',
// divided into A; released (A left empty) when it has no member.
void complete_last_component(std::vector<DavariComponent>& comps, Eigen::MatrixXd& A);

// The relationship sums and divisors of the included probes named `ids`
// (ORM algorithm `alg`; with `as_given` the stored values enter as they are,
// otherwise each probe is standardised first): the probe selection is
// narrowed to them for the product and then restored. `orm`, when given,
// receives their ORM. The data set's own orm and orm_n are released.
void probe_sums(eInfo* info, const std::vector<std::string>& ids, int alg, bool as_given,
                Eigen::MatrixXd& S, Eigen::MatrixXf& N, Eigen::MatrixXd* orm = nullptr);

// The share of the relationship components in a fit's estimates (all but
// the last, over the sum of all); 0 for a residual alone.
double relationship_share(const std::vector<double>& estimates);

}  // namespace EFILE
