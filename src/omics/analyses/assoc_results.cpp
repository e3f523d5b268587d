#include "omics/analyses/assoc_results.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace EFILE {

namespace {

char* copy_text(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Strict weak orderings on p: NaN after every number, NaNs equivalent.
bool p_greater(const ASSOCRLT& a, const ASSOCRLT& b) {
  if (std::isnan(a.pval)) return false;
  if (std::isnan(b.pval)) return true;
  return a.pval > b.pval;
}

bool p_less(const ASSOCRLT& a, const ASSOCRLT& b) {
  if (std::isnan(a.pval)) return false;
  if (std::isnan(b.pval)) return true;
  return a.pval < b.pval;
}

// -1, 0 or 1 as the first row goes before, with or after the second.
template <bool (*before)(const ASSOCRLT&, const ASSOCRLT&)>
int three_way(const void* first, const void* second) {
  const ASSOCRLT& a = *static_cast<const ASSOCRLT*>(first);
  const ASSOCRLT& b = *static_cast<const ASSOCRLT*>(second);
  if (before(a, b)) return -1;
  if (before(b, a)) return 1;
  return 0;
}

}  // namespace

ASSOCRLT make_assoc_row(const eInfo& info, int32_t probe_row) {
  ASSOCRLT row;
  row.probe_id = copy_text(info.probe_id[probe_row]);
  row.gene = copy_text(info.probe_gene[probe_row]);
  row.bp = info.probe_bp[probe_row];
  row.chr = info.probe_chr[probe_row];
  row.strand = info.probe_strand[probe_row];
  return row;
}

ASSOCRLT make_result_row(const eInfo& info, int32_t probe_row, bool tested, double beta,
                         double se, double p, double n) {
  ASSOCRLT row = make_assoc_row(info, probe_row);
  row.beta = tested ? beta : 0.0;
  row.se = tested ? se : -9.0;
  row.pval = tested ? p : UNTESTED_P;
  row.nmiss = n;
  return row;
}

int comp_assoc(const void* first, const void* second) {
  return three_way<p_greater>(first, second);
}

int ascend_assoc(const void* first, const void* second) {
  return three_way<p_less>(first, second);
}

void sort_assoc_descending(std::vector<ASSOCRLT>& list) {
  std::stable_sort(list.begin(), list.end(), p_greater);
}

void sort_assoc_ascending(std::vector<ASSOCRLT>& list) {
  std::stable_sort(list.begin(), list.end(), p_less);
}

}  // namespace EFILE
