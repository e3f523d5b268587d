/*
 * Builds result rows that own their texts and orders them by p-value. make_result_row extends
 * make_assoc_row with statistics or untested codes, and the comparators and sorts share the same
 * two predicates, so qsort and the list sorts agree on direction.
 */
#include "omics/analyses/assoc_results.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/p_value_order.h"

namespace EFILE {

namespace {

// The copy includes the terminating zero and comes from new[], so it must be released with
// delete[].
char* copy_text(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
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
  // The count is stored for an untested probe as well.
  row.nmiss = n;
  return row;
}

int comp_assoc(const void* first, const void* second) {
  return three_way<ASSOCRLT, p_greater<ASSOCRLT>>(first, second);
}

int ascend_assoc(const void* first, const void* second) {
  return three_way<ASSOCRLT, p_less<ASSOCRLT>>(first, second);
}

void sort_assoc_descending(std::vector<ASSOCRLT>& list) {
  // Sorting moves the rows with their text pointers; no text is copied.
  std::stable_sort(list.begin(), list.end(), p_greater<ASSOCRLT>);
}

void sort_assoc_ascending(std::vector<ASSOCRLT>& list) {
  std::stable_sort(list.begin(), list.end(), p_less<ASSOCRLT>);
}

}  // namespace EFILE
