// The omics relationship matrix (ORM) of the included individuals: for every
// pair, the cross-product of their standardised probe values over the
// probes present in both, divided by a per-pair normaliser N.
//
// Algorithm codes (the --orm-alg value minus one):
//   0: probes centred and scaled to unit SD;    N = probes present in both
//   1: probes centred only;                     N = sum of the variances of
//                                                   the probes present in both
//   2: probes and individuals standardised in turn (std_iteration);
//      N = sqrt(sum x_ij^2 * sum x_kj^2), both sums over the probes present
//      in both
//   3: as 2 for the values, N as code 0.
// With `raw` (codes 0 and 1 only) the stored values enter as they are,
// missing values as 0.
//
// Both products (X X' and the presence counts) are symmetric rank-k updates
// or matrix products through BLAS, accumulated over blocks of probes sized
// to the memory budget. Each block is standardised on the OpenMP team, then
// multiplied on it; for codes 0 and 1 the blocks can come straight from a
// .bod file (BodColumns), so that the values are never held whole.
#pragma once

#include <algorithm>
#include <cstdint>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

class BodColumns;

// Fills info->orm and info->orm_n (n x n, symmetric) for the included
// individuals and probes; writes the ORM files under `out` when given
// (binary or gzip text, see orm_files.h). With `keep_copies`, std_copy
// receives the standardised matrix (individual-major) and orm_copy a
// row-major copy of the ORM; the caller owns both.
void make_erm(eInfo* info, int alg, bool binary, const char* out, bool keep_copies, bool raw);

// The same; `sums` additionally receives X X' before the division by N.
void make_erm(eInfo* info, Eigen::MatrixXd& sums, int alg, bool binary, const char* out,
              bool keep_copies, bool raw);

// The same for codes 0 and 1 (orm_reads_probes_once), with the values read
// from `columns` block by block as they are used; the tables of `info` are
// the ones the columns were opened with.
void make_erm(eInfo* info, const BodColumns& columns, int alg, bool binary, const char* out);
// Whether code `alg` passes over the probes once (0 and 1), so that its
// values can be read from the file as they are used; 2 and 3 standardise
// the whole matrix first.
bool orm_reads_probes_once(int alg);

// Probes per block for n individuals: as many as fit in half the memory
// budget left after the n x n matrices (and the whole standardised matrix
// when `full_matrix`), between 64 and 2048, and at most m.
int64_t orm_block_width(int64_t n, int64_t m, int alg, bool full_matrix, int64_t budget_mib);

// Copies the lower triangle of the square matrix M onto the upper one, on
// the team, in tiles of 64 x 64 that stay in cache: walking whole rows of a
// column-major matrix would miss the cache at every entry.
template <typename Matrix>
void mirror_lower(Matrix& M) {
  constexpr int64_t kTile = 64;
  const int64_t n = M.rows();
  const int64_t tiles = (n + kTile - 1) / kTile;
  // Tile column t of the upper triangle: columns i in [i0, i1) from rows
  // i of the lower triangle.
#pragma omp parallel for schedule(dynamic, 1)
  for (int64_t t = 0; t < tiles; ++t) {
    const int64_t i0 = t * kTile, i1 = std::min(n, i0 + kTile);
    for (int64_t k0 = 0; k0 < i1; k0 += kTile) {
      const int64_t k1 = std::min(i1, k0 + kTile);
      for (int64_t i = i0; i < i1; ++i)
        for (int64_t k = k0; k < std::min(k1, i); ++k) M(k, i) = M(i, k);
    }
  }
}

}  // namespace EFILE
