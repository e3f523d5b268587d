// Orderings of result rows (any record with a `pval`) by p-value, for
// std::stable_sort and for the C library's qsort.
#pragma once

#include <cmath>

// Strict weak orderings on p: NaN after every number, NaNs equivalent.
template <class Row>
bool p_greater(const Row& a, const Row& b) {
  if (std::isnan(a.pval)) return false;
  if (std::isnan(b.pval)) return true;
  return a.pval > b.pval;
}

template <class Row>
bool p_less(const Row& a, const Row& b) {
  if (std::isnan(a.pval)) return false;
  if (std::isnan(b.pval)) return true;
  return a.pval < b.pval;
}

// -1, 0 or 1 as the first row goes before, with or after the second.
template <class Row, bool (*before)(const Row&, const Row&)>
int three_way(const void* first, const void* second) {
  const Row& a = *static_cast<const Row*>(first);
  const Row& b = *static_cast<const Row*>(second);
  if (before(a, b)) return -1;
  if (before(b, a)) return 1;
  return 0;
}
