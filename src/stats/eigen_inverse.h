// Pseudo-inverses of symmetric matrices that drop negligible directions
// instead of failing.
#pragma once

#include <Eigen/Dense>

// Replaces the symmetric matrix V (lower triangle read) by
// U diag(1/lambda) U' from its eigen-decomposition, with 0 in place of
// 1/lambda for every |lambda| < 1e-8. When such an eigenvalue occurs, sets
// `singular` (it is never cleared: callers set it to false first) and writes
// the matrix as passed in to outfileName + ".H.mat", one row per line, each
// value (%g) followed by a tab. Safe to call from several threads at once:
// writes of the dump file never interleave. A dump file that cannot be
// opened ends the run with "error open file.\n".
void inverse_V(Eigen::MatrixXd& V, bool& singular);

// The same inverse and flag, without the dump file: for a caller that ends
// the run with a message of its own when the matrix is singular and leaves
// no file behind.
void inverse_V_without_dump(Eigen::MatrixXd& V, bool& singular);

// Pseudo-inverse through the matrix library's Jacobi SVD: singular values
// below 1e-10 are dropped and set `singular`. Writes no file.
void inverse_V2(Eigen::MatrixXd& V, bool& singular);
