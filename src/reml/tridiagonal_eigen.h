// Eigen-decomposition of a symmetric tridiagonal matrix by divide and
// conquer, the OpenMP team sharing the work, with LAPACK dstedc's values.
#pragma once

#include <lapacke.h>

namespace EFILE {

// dstedc with COMPZ = 'I' on the diagonal d and off-diagonal e of order n
// (eigenvalues ascending into d, eigenvectors into the n x n matrix z of
// leading dimension ldz), the same bits as LAPACK's own run on one thread.
// On a team, the subproblems at the bottom of the divide and conquer tree,
// the merges of a level, and the roots, eigenvector columns and products of
// each merge are shared out; each piece's arithmetic is the one LAPACK does
// for it, BLAS on the calling thread. A matrix that splits into independent
// blocks, or that is too small to divide, goes to dstedc itself on one
// thread (`work`, `iwork`: dstedc's workspace).
// Returns LAPACK's info.
lapack_int tridiagonal_eigen(lapack_int n, double* d, double* e, double* z, lapack_int ldz,
                             double* work, lapack_int lwork, lapack_int* iwork,
                             lapack_int liwork);

}  // namespace EFILE
