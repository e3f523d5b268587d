// Pairwise correlation (LD r) of genotype columns into a packed triangle.
#pragma once

#include <cstdint>

namespace LD {

// Position of the pair (i, j), j < i, in the packed strictly lower triangle:
// the rows one after another, without the diagonal.
inline int64_t packed_position(int64_t i, int64_t j) { return i * (i - 1) / 2 + j; }

// Pearson correlation of every pair among m variables of n single-precision
// values each (variable i at values[i*n .. i*n + n - 1]; every value counts).
// `result` holds m(m-1)/2 doubles; the correlation of i and j (j < i) goes to
// packed_position(i, j). The sums, sums of squares and dot products are
// single precision. A constant variable gives infinite or NaN values.
// Side effect: the run's OpenMP and matrix-library thread counts are set to
// thread_num and stay so.
void _calc_ld(double* result, const float* values, int m, int n);

}  // namespace LD
