#include "base/matrix_utils.h"

#include <algorithm>
#include <cstdint>

#include "base/kernel_fatal.h"
#include "base/vector_utils.h"

void gather_symmetric(const Eigen::MatrixXd& M, const std::vector<int>& index, Eigen::MatrixXd& A) {
  const int64_t n = static_cast<int64_t>(index.size());
  A.resize(n, n);
  // Each row i writes (i, j) and (j, i) for j <= i: no entry is written twice.
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) A(i, j) = A(j, i) = M(index[i], index[j]);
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
  // Built aside so that `out` may be the same object as `in`.
  Eigen::MatrixXd sub(k, k);
  for (long b = 0; b < k; ++b) {
    for (long a = 0; a <= b; ++a) {
      const double v = in(idx[a], idx[b]);
      sub(a, b) = v;
      sub(b, a) = v;
    }
  }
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
