// Edits of an ORM read from files: merging several ORMs, pruning related
// individuals, the sampling-error adjustment, dosage compensation, and the
// shrinking of the matrices to the individuals still included.
//
// An ORM read from files into a data set without individuals is indexed by
// table row; indi_keep lists the rows still included. The merge leaves its
// result in the same form (the individual table becomes the common
// individuals). Only the lower triangle with the diagonal is authoritative;
// these operations also mirror it onto the upper one.
#pragma once

#include <string>

#include "omics/data/einfo.h"

namespace EFILE {

// Merges the binary ORMs whose prefixes the list file names (first column)
// over the individuals common to all of them: A = sum(A N) / sum(N),
// N = sum(N), 0 where the summed N is 0. The data set must start without
// individuals; its table becomes the common individuals, in the first
// file's order.
void merge_grm(eInfo* info, std::string list_file);

// Removes from the included individuals one member of every pair whose
// entry exceeds `cutoff` (in absolute value when `two_sided`): the member in
// more such pairs, on a tie the later one. The matrices are not touched.
void rm_cor_indi(eInfo* info, double cutoff, bool two_sided);

// Shrinks the entries towards their expectation for sampling error with the
// constant c, using orm_n. Needs orm_n and at least three included
// individuals.
void adj_grm(eInfo* info, double c);

// Rescales male-male and male-female entries: mode 1 full dosage
// compensation, mode 0 none; other modes change nothing.
void dc(eInfo* info, int mode);

// orm and orm_n (when held) become the square matrices of the included
// individuals in indi_keep order: entry (c, r) is the old entry at
// (indi_keep[c], indi_keep[r]).
void shrink_orm_to_kept(eInfo* info);

}  // namespace EFILE
