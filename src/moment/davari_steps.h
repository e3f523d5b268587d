// The steps that DAVARI takes the same way on omics data (EFILE::moment,
// EFILE::moment_exact) and on genotypes (BFILE::moment_gwas), whatever the
// data set: the stepwise pre-selection of the first component, the
// components' matrices, the list of the features left for the common fit
// and the matrices that fit takes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/output_files.h"
#include "moment/davari_components.h"
#include "moment/davari_setup.h"
#include "moment/probe_stepwise.h"
#include "stats/residuals.h"

namespace EFILE {

// The options of a stepwise selection in the first component.
struct StepwiseOptions {
  double pstep = -1;      // --pstep; below 0 with fdr below 0: 0.05 over the candidates
  double fdr = -1;        // --stepwise-fdr
  bool forward = false;   // --stepwise-forward
  double rsq = 0;         // the bound on the variance the selected explain
};

// A component's names rebuilt from its members' result rows (name_of(row)
// gives a row's name).
template <class Row, class NameOf>
void rebuild_ids(DavariComponent& comp, const std::vector<Row>& results, NameOf name_of) {
  comp.ids.clear();
  for (int32_t pos : comp.members) comp.ids.emplace_back(name_of(results[static_cast<std::size_t>(pos)]));
}

// The stepwise selection among the first component's members (stepwise_slct
// of the data set's type, on its result rows `Row`, the trait as it stands
// in the data set): the
// selected stay, in their order, the removed join the second component, and
// the names of the selected are written to `as_path`, one per line. A
// --pstep left unset becomes 0.05 over the candidates first (so `s` keeps
// it for a later selection).
template <class Data, class Row, class NameOf>
void preselect_first_component(Data* data, std::vector<Row>& results,
                               std::vector<DavariComponent>& comps, StepwiseOptions& s,
                               const std::string& as_path, NameOf name_of) {
  if (s.fdr < 0 && s.pstep < 0) s.pstep = 0.05 / static_cast<double>(comps[0].members.size());
  std::vector<int32_t> selected, removed;
  stepwise_slct(data, comps[0].members, selected, removed, results, s.pstep, s.fdr, true,
                s.forward, s.rsq);
  rebuild_ids(comps[0], results, name_of);
  for (int32_t pos : removed) {
    comps[1].members.push_back(pos);
    comps[1].ids.emplace_back(name_of(results[static_cast<std::size_t>(pos)]));
  }
  write_id_list(as_path, comps[0].ids);
}

// The same on the trait adjusted for the covariates (centred when X holds
// the intercept alone), set in the data set (set_kept_trait of its type) for
// the selection and restored after it; the criterion is logged first.
template <class Data, class Row, class NameOf>
void preselect_on_adjusted_trait(Data* data, const Eigen::VectorXd& y, const Eigen::MatrixXd& X,
                                 int c, std::vector<Row>& results,
                                 std::vector<DavariComponent>& comps, StepwiseOptions& s,
                                 const std::string& as_path, NameOf name_of) {
  if (s.fdr < 0 && s.pstep < 0) s.pstep = 0.05 / static_cast<double>(comps[0].members.size());
  log_stepwise_threshold(s.pstep, s.fdr);
  Eigen::VectorXd trait = y;
  if (c == 1)
    trait.array() -= trait.mean();
  else
    getResidual(trait, X);
  set_kept_trait(data, trait);
  preselect_first_component(data, results, comps, s, as_path, name_of);
  set_kept_trait(data, y);
}

// The components' relationship matrices: the first K-1 from their members'
// sums (sums_of(ids, S, N, matrix) fills a component's sums and matrix),
// none for a component without members, the last as all features less the
// others (complete_last_component).
using ComponentSums = std::function<void(const std::vector<std::string>& ids, Eigen::MatrixXd& S,
                                         Eigen::MatrixXf& N, Eigen::MatrixXd& matrix)>;
std::vector<Eigen::MatrixXd> component_matrices(std::vector<DavariComponent>& comps,
                                                const ComponentSums& sums_of);

// How many of the first component's members are tested with a fit of their
// own: --moment-num when 0 or more, at most the component's size.
int own_fit_count(int moment_num, const std::vector<DavariComponent>& comps);

// The features left for the common fit, in the table's order: those whose
// own fit failed, the first component's members after the first `tested`,
// then the members of every other component; `list` picks the members'
// positions (&DavariComponent::members) or names (&DavariComponent::ids).
template <class T>
std::vector<T> remaining_after_own_fits(std::vector<T> failed,
                                        const std::vector<DavariComponent>& comps, int tested,
                                        std::vector<T> DavariComponent::*list) {
  const std::vector<T>& first = comps[0].*list;
  failed.insert(failed.end(), first.begin() + tested, first.end());
  for (std::size_t k = 1; k < comps.size(); ++k)
    failed.insert(failed.end(), (comps[k].*list).begin(), (comps[k].*list).end());
  return failed;
}

// Before the common fit: the fits no longer carry their estimates
// (remloasi off, the carried priors cleared), the messages are loud again,
// and the components' matrices move into the fit's list (those with
// members, in order), their sums released.
std::vector<Eigen::MatrixXd> begin_common_fit(std::vector<Eigen::MatrixXd>& matrices,
                                              std::vector<DavariComponent>& comps,
                                              std::vector<double>& carried_priors);

// The end of a run: the line that names the table and its rows.
void log_moment_table(const TableWriter& table);

}  // namespace EFILE
