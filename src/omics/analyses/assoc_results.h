// Association results of probe scans (EFILE::ASSOCRLT, declared with the data
// layer that releases them): building a row from a probe, the codes a row
// carries, and ordering lists by p-value.
#pragma once

#include <cstdint>
#include <vector>

#include "omics/data/einfo.h"

namespace EFILE {

// A p-value above this marks a probe that was not tested.
constexpr double UNTESTED_P_LIMIT = 1.5;
// The p-value stored in the row of a probe that could not be tested.
constexpr double UNTESTED_P = 2.0;

inline bool is_untested(const ASSOCRLT& row) { return row.pval > UNTESTED_P_LIMIT; }

// A row for probe-table row `probe_row`: new owned copies of the probe's ID
// and gene name, its position, chromosome and orientation; the statistics
// are zero.
ASSOCRLT make_assoc_row(const eInfo& info, int32_t probe_row);

// make_assoc_row with beta, se, p and the count of a tested probe, or with
// the codes of an untested one (beta 0, se -9, p UNTESTED_P) when `tested`
// is false.
ASSOCRLT make_result_row(const eInfo& info, int32_t probe_row, bool tested, double beta,
                         double se, double p, double n);

// Three-way comparators over rows for the C library's qsort. comp_assoc puts
// the largest p first, ascend_assoc the smallest first. Both are consistent
// orderings: equal p-values compare equal (0) and a p-value that is not a
// number sorts after every number in either direction.
int comp_assoc(const void* first, const void* second);
int ascend_assoc(const void* first, const void* second);

// Stable sorts of a list by p-value (rows with equal p keep the producer's
// order; rows whose p is not a number go last).
void sort_assoc_descending(std::vector<ASSOCRLT>& list);
void sort_assoc_ascending(std::vector<ASSOCRLT>& list);

}  // namespace EFILE
