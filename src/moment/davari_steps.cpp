/*
 * Prepares what the DAVARI fits take, from the components' members to the matrices of the common
 * fit. A component without members, other than the last, keeps a matrix of size 0, the mark by
 * which begin_common_fit later leaves it out.
 */
#include "moment/davari_steps.h"

#include <utility>

#include "base/log.h"
#include "base/matrix_utils.h"

namespace EFILE {

using Eigen::MatrixXd;

std::vector<MatrixXd> component_matrices(std::vector<DavariComponent>& comps,
                                         const ComponentSums& sums_of) {
  const std::size_t K = comps.size();
  std::vector<MatrixXd> matrices(K);
  for (std::size_t k = 0; k + 1 < K; ++k) {
    DavariComponent& comp = comps[k];
    if (!comp.members.empty()) sums_of(comp.ids, comp.sum, comp.count, matrices[k]);
  }
  // The last matrix is derived from the other components, so this must follow the loop; comps must
  // hold at least one component.
  complete_last_component(comps, matrices[K - 1]);
  return matrices;
}

int own_fit_count(int moment_num, const std::vector<DavariComponent>& comps) {
  const int first_size = static_cast<int>(comps[0].members.size());
  // With 4 members, a moment_num of -1 gives 4, 2 gives 2 and 10 gives 4.
  return std::min(moment_num >= 0 ? moment_num : first_size, first_size);
}

std::vector<MatrixXd> begin_common_fit(std::vector<MatrixXd>& matrices,
                                       std::vector<DavariComponent>& comps,
                                       std::vector<double>& carried_priors) {
  remloasi = false;
  carried_priors.clear();
  loud = true;
  std::vector<MatrixXd> common;
  // Moving avoids a second copy of each matrix, so the caller's list must not be read afterwards.
  for (MatrixXd& A : matrices)
    if (A.size() != 0) common.emplace_back(std::move(A));
  for (DavariComponent& comp : comps) {
    release_storage(comp.sum);
    release_storage(comp.count);
  }
  return common;
}

void log_moment_table(const TableWriter& table) {
  logprintf("Results of %ld probes have been saved in file %s.\n", table.rows(), table.path().c_str());
}

}  // namespace EFILE
