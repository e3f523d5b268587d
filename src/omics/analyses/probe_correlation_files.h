// Probe-pair correlations and the .bld files that hold them.
//
// The pairs of P probes are the lower triangle without the diagonal, row by
// row: row k (1 <= k < P) holds (k, 0), (k, 1), ..., (k, k - 1), so pair g
// (from 0) is in row m + 1, column g - m(m + 1)/2, m = floor((sqrt(8g + 1) -
// 1) / 2). The value of a pair is r(a, b) = sum_i z_ia z_ib / (n - 1) over
// the n included individuals, z the standardised probes with missing values
// 0 (an individual missing in either probe still counts in n).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/analysis_args.h"
#include "omics/data/einfo.h"
#include "omics/data/value_matrix.h"

namespace EFILE {

// Row boundaries of a split of the rows 1 .. P-1 over T tasks with about
// the same number of pairs each: `list` becomes 0 and then, at most T
// times, the last row of each task; task t (from 1) holds rows list[t-1] + 1
// to list[t] when t < list.size(), and is not needed otherwise.
void dispatch(std::vector<int>& list, int P, int T);

// Row and column of pair number g.
struct PairPosition {
  int64_t row, col;
};
PairPosition pair_position(int64_t g);
// The number of the first pair of row k: k(k - 1) / 2.
inline int64_t first_pair_of_row(int64_t k) { return k * (k - 1) / 2; }

// Moves the values of the included probes of `info` into an n x P
// column-major matrix (individual i of included probe j at j * n + i): each
// probe centred on the mean of its present values and divided by their
// sample SD, a probe with fewer than two present values or without spread
// all 0, missing values 0. info->values is left empty.
ValueMatrix standardised_probe_matrix(eInfo* info);

// Receives the values of consecutive rows first .. last - 1: the value of
// pair (k, j), j < k, is at values[(k - first) * stride + j].
using PairRowSink =
    std::function<void(int64_t first, int64_t last, const double* values, int64_t stride)>;

// Rows of the pair triangle per block of the product, and columns per tile.
// A pair's value is always computed in the same tile shape, so it does not
// depend on the task split, the batch size or the thread count.
inline constexpr int64_t kPairRowBlock = 64;
inline constexpr int64_t kPairColumnTile = 512;

// Computes the values of rows first_row .. last_row (inclusive) of the pair
// triangle of the n x P matrix z and hands them to `sink`, batch after
// batch, in row order. A batch spans at most `batch_rows` rows (a multiple of
// kPairRowBlock) and is computed into `buffer`, which holds batch_rows * P
// doubles; its tiles are products with single-threaded BLAS spread over the
// OpenMP team. `before_batch` (when given) is called with the batch number
// and the batch count before each batch.
void correlate_rows(const double* z, int64_t n, int64_t P, int64_t first_row, int64_t last_row,
                    int64_t batch_rows, double* buffer, const PairRowSink& sink,
                    const std::function<void(int64_t, int64_t)>& before_batch = {});

// A writer of probe correlations that no option selects: loads the data set
// as the data tools do (load_workspace), ends the run with "Error: this
// option is for the autosomal probes only. Please check the option
// --autosome.\n" when an included probe's chromosome, taken as an unsigned
// number, is above autosome_num (so a missing chromosome, -9, fails too),
// and writes the included probes as <out>.opi beside an empty <out>.bcor,
// the two renamed into place together. The .bcor file holds no values yet.
void calcu_r_rsq(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
                 DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
                 int autosome_num);

}  // namespace EFILE
