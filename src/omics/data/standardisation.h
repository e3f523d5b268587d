// Standardisation of omics values: per probe (column), per individual (row),
// or both in turn until both hold. The builders make a fresh
// individuals-by-probes matrix X from a data set (row i = indi_keep[i],
// column j = probe_keep[j], column-major) with presence bits; the others work
// in place. Missing is any value of 1e9 or more; in a finished X a missing
// entry is 0. Standard deviations are sample ones (divisor count - 1) over
// the present values.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// bits[i][j]: the value of included probe j for included individual i is
// present.
using PresenceBits = std::vector<std::vector<bool>>;

// Probes centred on the mean of their present values and, with `scale`,
// divided by their SD (a probe with fewer than two present values or no
// spread becomes 0). With `keep_copy`, std_copy receives a new
// individual-major copy of the centred, unscaled matrix.
void std_probe(eInfo* info, PresenceBits& present, bool scale, Eigen::MatrixXd& X, bool keep_copy);

// Probes, then individuals, standardised in turn until every probe passes
// ck_probe (at most ten rounds, then a last probe pass). A probe without a
// present value or with only one ends the run. With `keep_copy`, std_copy
// receives the final matrix, individual-major.
void std_iteration(eInfo* info, PresenceBits& present, Eigen::MatrixXd& X, bool keep_copy);

// std_probe turned to the rows: every individual centred (and scaled) over
// its present probes; an individual with fewer than two present values or
// no spread becomes 0 when scaled.
void std_probe_ind(eInfo* info, PresenceBits& present, bool scale, Eigen::MatrixXd& X, bool keep_copy);

// Every included probe of `values` centred and divided by its SD, in place;
// missing values stay missing. A probe with one present value becomes 0, one
// without spread is centred only.
void stdprobe(eInfo* info);

// Columns of X centred (missing entries become 0) and, with `scale`, divided
// by their SD; a column with fewer than two present values or no spread
// becomes 0 when scaled.
void std_probe_in_place(bool scale, Eigen::MatrixXd& X);

// The probe pass (columns) and the individual pass (rows) of std_iteration
// over a caller's matrix; with `restore`, missing entries are set back to
// 1e10 afterwards.
void std_probe_inplace(Eigen::MatrixXd& X, bool restore);
void std_indi_inplace(Eigen::MatrixXd& X, bool restore);

// Whether every column (row) has a mean within 0.001 of 0 and an SD within
// 0.001 of 1 over its present entries; false for an empty matrix.
bool ck_probe(const Eigen::MatrixXd& X);
bool ck_indi(const Eigen::MatrixXd& X);

// ---- building blocks, also used by the relationship matrix ----

// Centres the present entries v[0], v[stride], ... (len of them) on their
// mean; missing entries become 0. Present entries that are all equal become
// exactly 0 (their rounded mean may differ from them in the last bit, and
// that difference, scaled, would be noise of unit variance). Returns the
// number present (mean 0 when none). Positions of missing entries are
// appended to *missing when given.
uint64_t centre_entries(double* v, int64_t len, int64_t stride, std::vector<int64_t>* missing = nullptr);

// Divides the entries by sqrt(sum of squares / (count - 1)); all become 0
// when count < 2 or that is not above 1e-30 in magnitude. Returns the
// divisor used (0 when the entries were zeroed).
double scale_entries(double* v, int64_t len, int64_t stride, uint64_t count);

// Centres and scales `count` (1 to 4) contiguous columns of `len` entries
// at once, each to exactly the values centre_entries then scale_entries
// give it (the same sums, in the same order): the columns' sums are
// independent chains that the processor overlaps, where one column's sum
// waits on each addition. The missing rows of column k are appended to
// missing[k] (ascending) and its count of present entries is put in
// present[k].
void standardise_columns(double* const* columns, int count, int64_t len, uint64_t* present,
                         std::vector<int32_t>* const* missing);

// Copies the values of table row `probe_row` for the included individuals
// into out[0..n): from the loaded values, or read through the data set's
// stream (with its steps) when the values were left in the file.
void gather_probe(const eInfo* info, int32_t probe_row, double* out);

}  // namespace EFILE
