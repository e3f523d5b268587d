// Compaction of table columns to a list of rows, shared by the omics and the
// genotype data sets: plain columns (one entry per row) and block columns
// (trait-major and covariate-major: one block of `stride` entries per trait
// or covariate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace EFILE {

// Replaces `column` by its entries at `rows`, in that order. Rows at or past
// the end of the column are passed over.
template <typename T>
void gather_rows(std::vector<T>& column, const std::vector<int32_t>& rows) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (int32_t row : rows)
    if (static_cast<std::size_t>(row) < column.size()) out.push_back(column[row]);
  column.swap(out);
}

// Replaces each of the first `blocks` blocks of `stride` entries by its
// entries at `rows`, block after block. Rows at or past `stride` are passed
// over.
template <typename T>
void gather_blocks(std::vector<T>& column, int64_t blocks, uint64_t stride,
                   const std::vector<int32_t>& rows) {
  std::vector<T> out;
  if (blocks > 0) out.reserve(static_cast<std::size_t>(blocks) * rows.size());
  for (int64_t b = 0; b < blocks; ++b)
    for (int32_t row : rows)
      if (static_cast<uint64_t>(row) < stride)
        out.push_back(column[static_cast<uint64_t>(b) * stride + row]);
  column.swap(out);
}

// The rows whose flag is not 0, ascending.
inline std::vector<int32_t> flagged_rows(const std::vector<int32_t>& flags) {
  std::vector<int32_t> rows;
  for (std::size_t r = 0; r < flags.size(); ++r)
    if (flags[r] != 0) rows.push_back(static_cast<int32_t>(r));
  return rows;
}

}  // namespace EFILE
