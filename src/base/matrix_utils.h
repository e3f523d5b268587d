// Editing of dense matrices: symmetric sub-matrices, removal of one row or
// column, and dummy coding of a categorical covariate.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

// out becomes the k x k symmetric matrix out(a,b) = out(b,a) = in(idx[a], idx[b])
// for a <= b (only those elements of `in` are read), k = idx.size().
// An empty index list, one longer than the column count of `in`, or an index
// that is not a valid row and column of `in` ends the run.
void subMatrix_symm(Eigen::MatrixXd& out, const Eigen::MatrixXd& in, const std::vector<int>& idx);

// A(i, j) = M(index[i], index[j]) for every pair of a symmetric M, read at
// j <= i only, n = index.size(); rows on the OpenMP team. Unlike
// subMatrix_symm it checks nothing: for indexes matched by ID.
void gather_symmetric(const Eigen::MatrixXd& M, const std::vector<int>& index, Eigen::MatrixXd& A);

// Releases the storage of a matrix or vector (resizing alone may keep it).
template <class M>
void release_storage(M& matrix) {
  M().swap(matrix);
}

// Removes row `id` (the rows below move up by one); an id at or beyond the
// row count ends the run.
void removeRow(Eigen::MatrixXd& m, unsigned id);
void removeRow(Eigen::MatrixXf& m, unsigned id);
// Removes column `id` in the same way.
void removeColumn(Eigen::MatrixXd& m, unsigned id);
void removeColumn(Eigen::MatrixXf& m, unsigned id);

// Dummy coding: X becomes n x k with X(i, j) = 1 where j is the rank of
// levels[i] among the k distinct levels sorted byte-wise (all k columns, no
// reference level dropped). More than n/2 levels ends the run with
// `too_many`, a single level with `one_level` (standard output only).
void coeff_mat(const std::vector<std::string>& levels, Eigen::MatrixXd& X,
               const std::string& too_many, const std::string& one_level);
