// Inversion of a dense square symmetric matrix together with its
// log-determinant.
//
// Every member replaces the matrix by its inverse and returns true, or
// returns false with the matrix holding its input values (a singular or
// non-positive-definite matrix is the caller's decision; nothing is printed).
//   - log-determinant: log det V for the Cholesky/LDLT members, log |det V|
//     for the LU members. Untouched when the factorisation fails; the LAPACK
//     members leave the factorisation's value in it when only the inversion
//     step fails.
//   - The LAPACK members hand back an exactly symmetric inverse. Called from
//     serial code on a matrix below order kSerialFactorisationOrder
//     (base/threads.h), they run on one thread: the same bits at any thread
//     count, and no collapse of the threaded factorisation on a busy machine.
#pragma once

#include <Eigen/Dense>

// Cholesky (LAPACK dpotrf/dpotri) of the lower triangle, in the matrix's own
// storage: no second n x n array. Never ends the run: every failure gives
// false with the matrix restored exactly (for a symmetric input).
bool comput_inverse_logdet_LDLT_mkl_(Eigen::MatrixXd& V, double& logdet);

// Cholesky (LAPACK) of the upper triangle, on a scratch copy.
bool comput_inverse_logdet_LDLT_mkl(Eigen::MatrixXd& V, double& logdet);

// LU with partial pivoting (LAPACK dgetrf/dgetri) on a scratch copy; the
// result is the upper triangle of the inverse mirrored onto both halves.
bool comput_inverse_logdet_LU_mkl(Eigen::MatrixXd& V, double& logdet);

// The matrix library's LDLT (symmetric pivoting, lower triangle). False when
// an entry of D is negative.
bool comput_inverse_logdet_LDLT(Eigen::MatrixXd& V, double& logdet);

// The matrix library's full-pivoting LU. False when its rank test finds the
// matrix singular.
bool comput_inverse_logdet_LU(Eigen::MatrixXd& V, double& logdet);
