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
//
// Singular matrices. A factorisation reports failure only on an exactly zero
// (LU) or non-positive (Cholesky) pivot. A matrix that is singular in exact
// arithmetic (two identical variance components, a covariate that is the sum
// of two others) usually meets a tiny pivot made of rounding instead, whose
// size and sign follow the order of the floating-point operations, and so
// the BLAS kernel the processor gets. The LAPACK members and the library LU
// therefore also give false when the matrix is singular to working
// precision, with tol(n) = singular_tolerance(n) = 16 n eps (eps = 2^-52:
// 7.1e-15 at order 2, 3.6e-11 at order 10,000):
//   - Cholesky members: a pivot L(i,i)^2 <= tol(n) V(i,i). The pivot is what
//     is left of V(i,i) once the earlier columns are projected out, so the
//     ratio is the share of column i that they leave unexplained.
//   - LU members: the reciprocal 1-norm condition number of D V D, with
//     D = diag(|V(i,i)|^-1/2) (1 where V(i,i) is 0), at or below tol(n),
//     estimated by LAPACK's dlacn2 from the factorisation already made.
// Both measures ignore the units of the rows and columns (a covariate in
// days or in years), and a matrix that passes them is inverted exactly as
// the factorisation alone would invert it (the same bits).
#pragma once

#include <cstdint>

#include <Eigen/Dense>

// The tolerance of the singularity test above: 16 n eps.
double singular_tolerance(int64_t n);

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
