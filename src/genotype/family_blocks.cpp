/*
 * Cuts dense relationship matrices into sparse family blocks along the diagonal. The first matrix
 * alone is scanned for links between individuals, and the breaks found there divide the matrices
 * of all components but the last, so an entry of a later matrix that crosses a break is left out.
 * The last component gets an identity matrix instead, and the dense input is released at the end.
 */
#include "genotype/family_blocks.h"

#include <algorithm>
#include <cstdio>

#include "base/log.h"
#include "base/vector_utils.h"

namespace BFILE {

namespace {

bool is_zero(double a) { return FloatEqual(a, 0.0); }

}  // namespace

std::vector<int32_t> family_breaks_of(const Eigen::MatrixXd& A) {
  const Eigen::Index n = A.rows();
  // reach[i]: the furthest position after i that individual i is linked to,
  // through its row to the right of the diagonal or its column below it.
  std::vector<Eigen::Index> reach(static_cast<std::size_t>(n));
  // An individual without links reaches only itself, which lets a family of one end at its own
  // position.
  for (Eigen::Index i = 0; i < n; ++i) reach[static_cast<std::size_t>(i)] = i;
  for (Eigen::Index j = 0; j < n; ++j) {
    const double* col = A.col(j).data();
    for (Eigen::Index i = 0; i < j; ++i)  // row i, right of its diagonal
      if (!is_zero(col[i])) reach[static_cast<std::size_t>(i)] = std::max(reach[static_cast<std::size_t>(i)], j);
    for (Eigen::Index i = n - 1; i > j; --i)  // column j, below its diagonal
      if (!is_zero(col[i])) {
        // The scan runs upwards from the last row, so the first non-zero entry is already the
        // furthest link of j.
        reach[static_cast<std::size_t>(j)] = std::max(reach[static_cast<std::size_t>(j)], i);
        break;
      }
  }
  std::vector<int32_t> breaks;
  Eigen::Index furthest = 0;
  for (Eigen::Index i = 0; i + 1 < n; ++i) {
    // A break needs every individual up to i to reach no further than i. With n = 4 and one link
    // between 0 and 2, reach is {2, 1, 2, 3}, furthest is 2 at i = 0, 1 and 2, and the only break
    // is 2.
    furthest = std::max(furthest, reach[static_cast<std::size_t>(i)]);
    if (furthest == i) breaks.push_back(static_cast<int32_t>(i));
  }
  return breaks;
}

void split_into_family_blocks(std::size_t n, const std::vector<int32_t>& components,
                              std::vector<Eigen::MatrixXd>& dense, const char* matrix_name,
                              std::vector<int32_t>& family_breaks,
                              std::vector<Eigen::SparseMatrix<double>>& sparse_a) {
  std::printf("Detecting sub-matrix for each family from the %s ...\n", matrix_name);
  std::fflush(stdout);
  if (components.empty()) fatal("Error: the model has no variance component.\n");
  const Eigen::Index order = static_cast<Eigen::Index>(n);
  // The last component is the residual and needs no dense matrix, so it is not checked.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const int32_t c = components[i];
    if (c < 0 || static_cast<std::size_t>(c) >= dense.size() || dense[c].rows() != order ||
        dense[c].cols() != order)
      fatal("Error: the relationship matrix of component %d is not a %ld x %ld matrix.\n", c,
            static_cast<long>(n), static_cast<long>(n));
  }

  family_breaks.clear();
  // A model with only a residual has no matrix to scan and stays one block.
  if (components.size() > 1) family_breaks = family_breaks_of(dense[components[0]]);
  // Block b spans [first[b], first[b + 1]).
  std::vector<Eigen::Index> first{0};
  // Breaks {2} with n = 4 give first = {0, 3, 4}, that is blocks [0, 3) and [3, 4).
  for (int32_t b : family_breaks) first.push_back(b + 1);
  first.push_back(order);

  // sparse_a is indexed by component number, so it must reach the largest.
  const int32_t largest = *std::max_element(components.begin(), components.end());
  sparse_a.clear();
  sparse_a.resize(std::max<std::size_t>(components.size(), static_cast<std::size_t>(std::max(largest, 0)) + 1));
  // Each column holds as many entries as its block has rows; reserving exactly that spares the
  // inserts below from reallocating.
  Eigen::VectorXi per_column(order);
  for (std::size_t b = 0; b + 1 < first.size(); ++b)
    per_column.segment(first[b], first[b + 1] - first[b]).setConstant(static_cast<int>(first[b + 1] - first[b]));
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const Eigen::MatrixXd& A = dense[components[i]];
    Eigen::SparseMatrix<double>& S = sparse_a[components[i]];
    S.resize(order, order);
    S.reserve(per_column);
    for (std::size_t b = 0; b + 1 < first.size(); ++b)
      for (Eigen::Index j = first[b]; j < first[b + 1]; ++j)
        for (Eigen::Index r = first[b]; r < first[b + 1]; ++r) S.insert(r, j) = A(r, j);
    S.makeCompressed();
  }
  Eigen::SparseMatrix<double>& residual = sparse_a[components.back()];
  residual.resize(order, order);
  residual.setIdentity();
  residual.makeCompressed();

  std::printf("There are %ld sub-matrices detected.\n", static_cast<long>(family_breaks.size() + 1));
  std::fflush(stdout);
  // Swapping with an empty temporary gives the memory back, where clear() would keep the vector's
  // capacity.
  std::vector<Eigen::MatrixXd>().swap(dense);
}

void detect_family(bInfo* info, std::vector<Eigen::MatrixXd>& A) {
  split_into_family_blocks(info->indi_keep.size(), info->reml_components, A, "GRM",
                           info->family_breaks, info->sparse_a);
}

}  // namespace BFILE
