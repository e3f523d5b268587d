/*
 * Gives a fit one way to use its relationship matrices whether they are stored dense or sparse.
 * The factory functions record a pointer to the list and an index from model position to list
 * entry, and the operations branch on which pointer is set. No matrix is copied, so the list must
 * outlive the object.
 */
#include "reml/component_matrices.h"

#include <string>

#include "base/log.h"

namespace EFILE {

namespace {

// Validates the numbers once, so dense_at and sparse_at can index without checks. With 3 matrices,
// {2, 0} gives positions 0 and 1 the entries 2 and 0, while 3 or -1 throws.
template <typename List>
std::vector<std::size_t> checked_index(const List& list, const std::vector<int32_t>& components) {
  std::vector<std::size_t> index;
  index.reserve(components.size());
  for (int32_t c : components) {
    if (c < 0 || static_cast<std::size_t>(c) >= list.size())
      throw VarnError("Error: variance component " + std::to_string(c) +
                      " has no relationship matrix (" + std::to_string(list.size()) +
                      " given).");
    index.push_back(static_cast<std::size_t>(c));
  }
  return index;
}

}  // namespace

ComponentMatrices ComponentMatrices::all_of(const std::vector<Dense>& list) {
  ComponentMatrices m;
  m.dense_ = &list;
  m.index_.resize(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) m.index_[i] = i;
  return m;
}

ComponentMatrices ComponentMatrices::dense(const std::vector<Dense>& list,
                                           const std::vector<int32_t>& components) {
  ComponentMatrices m;
  m.dense_ = &list;
  m.index_ = checked_index(list, components);
  return m;
}

ComponentMatrices ComponentMatrices::sparse(const std::vector<Sparse>& list,
                                            const std::vector<int32_t>& components) {
  ComponentMatrices m;
  m.sparse_ = &list;
  m.index_ = checked_index(list, components);
  return m;
}

ComponentMatrices ComponentMatrices::of_model(const eInfo* info, const std::vector<Dense>& list) {
  // The sparse branch ignores list and points into info, which then has to stay alive.
  if (info->bivariate || info->within_family) return sparse(info->sparse_a, info->reml_components);
  return dense(list, info->reml_components);
}

Eigen::Index ComponentMatrices::order() const {
  if (index_.empty()) return 0;
  return sparse_ ? sparse_at(0).rows() : dense_at(0).rows();
}

Eigen::VectorXd ComponentMatrices::times(int i, const Eigen::VectorXd& x) const {
  if (sparse_) return sparse_at(i) * x;
  Eigen::VectorXd r = dense_at(i) * x;
  return r;
}

double ComponentMatrices::trace_with(int i, const Eigen::MatrixXd& P) const {
  if (!sparse_) return P.cwiseProduct(dense_at(i)).sum();
  // tr(P A) = sum over the stored entries A(r, c) of P(c, r).
  const Sparse& A = sparse_at(i);
  // A stored A(1, 0) = 2 with P(0, 1) = 0.5 adds 1; entries not stored are zero and add nothing.
  double t = 0.0;
  for (Eigen::Index c = 0; c < A.outerSize(); ++c)
    for (Sparse::InnerIterator it(A, c); it; ++it) t += it.value() * P(it.col(), it.row());
  return t;
}

void ComponentMatrices::right_multiply(const Eigen::MatrixXd& P, int i,
                                       Eigen::MatrixXd& out) const {
  // noalias writes into out without a temporary, so out must not be P or the component itself.
  if (sparse_)
    out.noalias() = P * sparse_at(i);
  else
    out.noalias() = P * dense_at(i);
}

// M must already have the order of the matrices, since += does not resize it.
void ComponentMatrices::add_scaled(int i, double v, Eigen::MatrixXd& M) const {
  if (sparse_)
    M += v * sparse_at(i);
  else
    M += v * dense_at(i);
}

}  // namespace EFILE
