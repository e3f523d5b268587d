// Principal components of the individuals: the eigen-decomposition of a
// relationship matrix, all of its eigenvalues and the eigenvectors of the
// largest ones, and the two files they are written to (<out>.eigenval and
// <out>.eigenvec, also written by the ReFACTor components).
#pragma once

#include <string>

#include <Eigen/Dense>

#include "base/output_files.h"
#include "omics/data/einfo.h"

namespace EFILE {

// All eigenvalues of a symmetric matrix, largest first, and the unit
// eigenvectors of the leading ones (column c belongs to values[c]).
struct LeadingEigenpairs {
  Eigen::VectorXd values;
  Eigen::MatrixXd vectors;
};

// Decomposes the symmetric n x n matrix A, of which only the lower triangle
// is read; A is overwritten. Returns the n eigenvalues and the eigenvectors
// of the `count` largest (0 <= count <= n), each with its entry of largest
// magnitude positive. The matrix is reduced to tridiagonal form once (LAPACK dsytrd);
// the eigenvalues come from that form (dsterf), the leading eigenvectors
// from relatively robust representations (dstemr) carried back through the
// reduction (dormtr), so that vectors nobody asked for are never formed.
// A failure of the solver ends the run.
LeadingEigenpairs leading_eigenpairs(Eigen::MatrixXd& A, Eigen::Index count);

// The magnitude at or below which an eigenvalue of `values` (all those of
// an n x n matrix) is rounding noise: n times the machine epsilon (2^-52)
// times the largest magnitude, the rank tolerance of LAPACK-based tools.
// An eigenvalue that is 0 in exact arithmetic (a rank-deficient ORM has
// many) comes out of the reduction as noise of about that size, whose digits
// change with the order of the sums, and so with the thread count.
double eigenvalue_noise_level(const Eigen::VectorXd& values);

// Writes <prefix>.eigenval (all eigenvalues, one per line in default
// formatting, 6 significant digits; one at or below
// eigenvalue_noise_level is written as 0) and <prefix>.eigenvec (as
// write_eigenvec, the columns of pcs.vectors), renamed into place together
// once both are complete.
void write_eigen_files(const std::string& prefix, const eInfo& info, const LeadingEigenpairs& pcs,
                       char separator);

// Writes one line per included individual (row i of `vectors` belongs to
// indi_keep[i]): family ID, individual ID and the individual's entry of
// every column of `vectors`, separated by `separator`, no header; `errors`
// are the messages of a file that cannot be opened or written.
void write_eigenvec(const std::string& path, const eInfo& info, const Eigen::MatrixXd& vectors,
                    char separator, const OutputErrors& errors);

}  // namespace EFILE
