// Singular value decomposition (Golub-Reinsch) and the pseudo-inverse built
// on it, on the program's dense matrix and on a vector of rows.
#pragma once

#include <vector>

#include <Eigen/Dense>

using RowMatrix = std::vector<std::vector<double>>;

// Decomposes the m x n matrix a as U diag(w) V': a is replaced by U (m x n,
// orthonormal columns), w receives the n singular values (non-negative, not
// sorted) and v the n x n matrix V itself (v[i][j] = V(i, j)). Returns false
// when a singular value fails to converge within 30 QR sweeps; a, w and v are
// then partly transformed. A matrix with no rows ends the run (standard
// output only, status 1).
bool svdcmp(Eigen::MatrixXd& a, std::vector<double>& w, RowMatrix& v);
bool svdcmp(RowMatrix& a, std::vector<double>& w, RowMatrix& v);

// sqrt(a^2 + b^2) without forming a^2 or b^2.
double pythag(double a, double b);
double SQR(double x);

// Pseudo-inverse U diag(w+) V' of the square (symmetric) matrix a, with w+ = 0
// for singular values below 1e-24 of the largest. `converged` receives the
// decomposition's result; the pseudo-inverse is built either way. The
// argument is work space: on return it holds U diag(w+).
Eigen::MatrixXd svd_inverse(Eigen::MatrixXd& a, bool& converged);
RowMatrix svd_inverse(RowMatrix& a, bool& converged);
