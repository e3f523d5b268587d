// Reduction of a symmetric matrix to tridiagonal form by Householder
// reflectors, shared over the OpenMP team with the same bits on any number
// of threads.
#pragma once

#include <lapacke.h>

namespace EFILE {

// The lower triangle of the n x n column-major matrix a (leading dimension
// lda) is reduced to the symmetric tridiagonal T = Q' A Q, in LAPACK
// dsytrd's layout with UPLO = 'L': d (n) the diagonal of T, e (n - 1) its
// off-diagonal, tau (n - 1) the reflectors' scalars, and the reflectors
// themselves below the first subdiagonal of a, so that LAPACK's dormtr and
// dorgtr apply or form Q.
//
// The algorithm is dsytrd's (blocked, the reflectors of a panel applied to
// the rest of the matrix as one rank-2k update). The symmetric
// matrix-vector product of each step, the bulk of the work and the part
// LAPACK leaves to one thread or splits by the thread count, is cut into
// pieces fixed by the matrix order alone and shared over the team, each
// piece's sums in a fixed order; the rank-2k updates run on OpenBLAS's
// threads, which share them by blocks of entries. The values do not depend
// on the team's size. Where the team turns out slower than one thread (a
// machine busy with other work), the rest of the reduction runs on one.
void tridiagonal_reduction(lapack_int n, double* a, lapack_int lda, double* d, double* e,
                           double* tau);

namespace tridiagonal_detail {

// The kernel of the symmetric products, for four neighbouring columns c[k]
// below their own rows (len rows): p[r] += sum_k c[k][r] v[k] and dot[k] =
// sum_r c[k][r] x[r]. Its AVX2 form (used where the processor has it, when
// `vectorised`) and its plain form give the same bits.
void add_columns_and_dots(const double* const c[4], const double v[4], const double* x, double* p,
                          long len, double dot[4], bool vectorised = true);
// Whether the AVX2 form can run here.
bool vectorised_columns_available();

}  // namespace tridiagonal_detail

}  // namespace EFILE
