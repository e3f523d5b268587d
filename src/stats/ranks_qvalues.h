// Average ranks with ties, and Benjamini-Hochberg q-values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

// Rank of every element of `x` within `x`, from 1 upward: 1 + (number of
// elements strictly below it), and tied elements share the average of the
// ranks they span, 1 + below + (equal − 1)/2. An element that is not a number
// is neither below nor equal to anything: its rank is 1 and it counts for no
// other element. `rank` is resized to the length of `x`.
//
// Sorting the indices gives the same ranks as comparing every pair, in
// O(n log n).
template <typename T>
void getRank2R(const std::vector<T>& x, std::vector<T>& rank) {
  const std::size_t n = x.size();
  rank.assign(n, T(1));
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (!(x[i] != x[i])) order.push_back(i);  // x != x only for NaN
  std::sort(order.begin(), order.end(),
            [&x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  std::size_t start = 0;
  while (start < order.size()) {
    std::size_t end = start + 1;
    while (end < order.size() && x[order[end]] == x[order[start]]) ++end;
    const double below = static_cast<double>(start);
    const double equal = static_cast<double>(end - start);
    const T r = static_cast<T>(1.0 + below + (equal - 1.0) / 2.0);
    for (std::size_t j = start; j < end; ++j) rank[order[j]] = r;
    start = end;
  }
}

// Benjamini-Hochberg q-values of `p` into `q` (resized to p's length):
// q_i = min(1, min{ p_j·m/r_j : r_j ≥ r_i }), r the average ranks among the m
// p-values that lie in [0, 1]. A p-value outside [0, 1] or not a number marks
// a failed or skipped test (-9, 2): it takes no part in the ranks or in m,
// and its q-value is that same marker. An empty `p` ends the run.
void getQval(const std::vector<double>& p, std::vector<double>& q);
