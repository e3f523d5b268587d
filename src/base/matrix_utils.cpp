#include "base/matrix_utils.h"

#include <algorithm>
#include <cstdint>

#include "base/kernel_fatal.h"
#include "base/vector_utils.h"

namespace {

// sub(a, b) = sub(b, a) = in(idx[a], idx[b]) for a <= b, k = idx.size(): one
// triangle of `in` is read and every entry of `sub` is written once, so the
// columns may go to the OpenMP team (`team`) in any order with the same
// result. `in` may be a transposed view, which reads the other triangle.
template <class In>
void gather_upper_triangle(const In& in, const std::vector<int>& idx, Eigen::MatrixXd& sub,
                           bool team) {
  const int64_t k = static_cast<int64_t>(idx.size());
  sub.resize(k, k);
#pragma omp parallel for schedule(static) if (team)
  for (int64_t b = 0; b < k; ++b)
    for (int64_t a = 0; a <= b; ++a) sub(a, b) = sub(b, a) = in(idx[a], idx[b]);
}

}  // namespace

void gather_symmetric(const Eigen::MatrixXd& M, const std::vector<int>& index, Eigen::MatrixXd& A) {
  // A(i, j) = M(index[i], index[j]) for j <= i is M's transpose read at a <= b.
  gather_upper_triangle(M.transpose(), index, A, true);
}

void subMatrix_symm(Eigen::MatrixXd& out, const Eigen::MatrixXd& in, const std::vector<int>& idx) {
  const long k = static_cast<long>(idx.size());
  const long rows = static_cast<long>(in.rows()), cols = static_cast<long>(in.cols());
  if (k > cols)
    kernel_fatalf("ERROR: to extract sub-matrix. the size of index %ld is larger than the matrix "
          "dimension (%ld,%ld).\n",
          k, rows, cols);
  if (k == 0) kernel_fatal("ERROR: the size of index is 0.\n");
  const long bound = std::min(rows, cols);
  for (long a = 0; a < k; ++a) {
    if (idx[a] < 0 || idx[a] >= bound)
      kernel_fatalf("ERROR: to extract sub-matrix. the index %d is out of the matrix dimension "
            "(%ld,%ld).\n",
            idx[a], rows, cols);
  }
  // Built aside so that `out` may be the same object as `in`; on the calling
  // thread alone, as it is called from the workers of parallel loops.
  Eigen::MatrixXd sub;
  gather_upper_triangle(in, idx, sub, false);
  out.swap(sub);
}

namespace {

template <typename Matrix>
void remove_row_impl(Matrix& m, unsigned id) {
  const Eigen::Index rows = m.rows(), cols = m.cols();
  if (static_cast<Eigen::Index>(id) >= rows)
    kernel_fatalf("ERROR: out of bound. row id %u is no less than total row numbers %ld \n", id,
          static_cast<long>(rows));
  // Column-major: within each column the elements below `id` move up by one.
  for (Eigen::Index c = 0; c < cols; ++c) {
    auto* col = m.data() + c * rows;
    std::copy(col + id + 1, col + rows, col + id);
  }
  m.conservativeResize(rows - 1, cols);
}

template <typename Matrix>
void remove_column_impl(Matrix& m, unsigned id) {
  const Eigen::Index rows = m.rows(), cols = m.cols();
  if (static_cast<Eigen::Index>(id) >= cols)
    kernel_fatalf("ERROR: out of bound. column id %u is no less than total column numbers %ld \n", id,
          static_cast<long>(cols));
  // Columns are contiguous: the ones after `id` move left as one block.
  auto* data = m.data();
  std::copy(data + (id + 1) * rows, data + cols * rows, data + id * rows);
  m.conservativeResize(rows, cols - 1);
}

}  // namespace

void removeRow(Eigen::MatrixXd& m, unsigned id) { remove_row_impl(m, id); }
void removeRow(Eigen::MatrixXf& m, unsigned id) { remove_row_impl(m, id); }
void removeColumn(Eigen::MatrixXd& m, unsigned id) { remove_column_impl(m, id); }
void removeColumn(Eigen::MatrixXf& m, unsigned id) { remove_column_impl(m, id); }

void coeff_mat(const std::vector<std::string>& levels, Eigen::MatrixXd& X,
               const std::string& too_many, const std::string& one_level) {
  std::vector<std::string> distinct(levels);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  const std::size_t n = levels.size(), k = distinct.size();
  if (k > n / 2) exit_with_screen_message(too_many.c_str());
  if (k == 1) exit_with_screen_message(one_level.c_str());
  X.setZero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(k));
  for (std::size_t i = 0; i < n; ++i) {
    const auto rank = std::lower_bound(distinct.begin(), distinct.end(), levels[i]) - distinct.begin();
    X(static_cast<Eigen::Index>(i), rank) = 1.0;
  }
}
