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
// to the memory budget. From the stored values, the next block is
// standardised (and the current block's sparse counts added) on a thread of
// its own while BLAS multiplies the current block on the OpenMP team, so the
// block buffers are held twice.
#pragma once

#include <cstdint>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// Fills info->orm and info->orm_n (n x n, symmetric) for the included
// individuals and probes; writes the ORM files under `out` when given
// (binary or gzip text, see orm_files.h). With `keep_copies`, std_copy
// receives the standardised matrix (individual-major) and orm_copy a
// row-major copy of the ORM; the caller owns both.
void make_erm(eInfo* info, int alg, bool binary, const char* out, bool keep_copies, bool raw);

// The same; `sums` additionally receives X X' before the division by N.
void make_erm(eInfo* info, Eigen::MatrixXd& sums, int alg, bool binary, const char* out,
              bool keep_copies, bool raw);

// Probes per block for n individuals: as many as fit in half the memory
// budget left after the n x n matrices (and the whole standardised matrix
// when `full_matrix`), between 64 and 2048, and at most m.
int64_t orm_block_width(int64_t n, int64_t m, int alg, bool full_matrix, int64_t budget_mib);

}  // namespace EFILE
