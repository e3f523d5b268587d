// --probes-independent: probes drawn at random from a data set such that no
// two chosen probes are correlated above a threshold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "omics/data/einfo.h"

namespace EFILE {

// A position in [0, m) from the C library's rand(), without the modulo bias
// of rand() % m: draws that fall in the incomplete last block of m values
// are drawn again. 0 < m <= RAND_MAX + 1.
int32_t uniform_index(int32_t m);

// The squared correlation of two probes (table rows) over the included
// individuals for whom both have a value, from the simple regression of
// `candidate` on `chosen`; 0 when either does not vary. No such individual
// ends the run.
double probe_pair_rsq(const eInfo& info, int32_t candidate, int32_t chosen);

// Draws candidates among the included probes with uniform_index (seed rand
// with srand first) until `n_probes` are chosen: the first is accepted, a
// later one only when its r2 with every chosen probe is at most `max_rsq`
// (no test when max_rsq is 1 or more) and it is not chosen already (a
// repeated draw is logged). Every draw counts as an attempt; more than
// ceil(1.5 n) attempts for n included individuals end the run. Returns the
// positions among the included probes, in the order they were accepted.
std::vector<int32_t> sample_independent_probes(const eInfo& info, int n_probes, double max_rsq);

}  // namespace EFILE
