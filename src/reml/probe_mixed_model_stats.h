// Mixed-model association statistics of probes under a fitted covariance:
// with Vi the inverse of the phenotypic covariance V over the n included
// individuals, each probe x is tested as one extra fixed effect by
// generalised least squares with V held fixed,
//
//   beta = x'Vi y / x'Vi x,   se = sqrt(1 / x'Vi x),   p = P(chi2_1 > (beta/se)^2).
//
// The statistics of many probes are formed a chunk of probes at a time: one
// matrix product Vi * [x_1 .. x_b] per chunk, then two inner products per
// probe. The chunks run on the OpenMP team, each with single-threaded BLAS,
// so that the numbers do not depend on the thread count. The plain form works in single precision
// (Vi, y and the probes converted to 32-bit floats); the form that keeps the
// covariates C in every probe's model works in double precision and gives
// beta = x'Py / x'Px, se^2 = 1 / x'Px with P = Vi - Vi C (C'Vi C)^-1 C'Vi.
//
// Outputs: beta, se and p are resized to the number of probes m; se starts at
// 0 and p at 2, and a p of 2 marks a probe that was not tested. A probe is not
// tested when 1 / x'Vi x is not above 1e-30 (se then holds that unrooted
// value), and also, with beta = se = 0, when its variance term is not a finite
// number. The data-set forms also leave untested a probe with no present
// value or whose present values are all equal, so that no table receives a
// not-a-number or infinite statistic.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// The included probes of a data set (probe_keep order) over its included
// individuals (indi_keep order, the order of y and Vi). Each probe is centred
// on the mean of its present values; a missing value (1e9 or more, or not a
// number) enters as 0.
void mlma_calcu_stat(const Eigen::VectorXd& y, eInfo* info, const Eigen::MatrixXd& Vi,
                     Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p);

// m probes of an individual-major block: probe j of individual i at
// values[i * m + j], used as they are (no centring, no missing-value test).
void mlma_calcu_stat(const Eigen::VectorXd& y, const double* values, uint64_t n, uint64_t m,
                     const Eigen::MatrixXd& Vi, Eigen::VectorXd& beta, Eigen::VectorXd& se,
                     Eigen::VectorXd& p);

// Each probe tested after the covariates C (n x k, the design of the REML
// fit) in one GLS fit, y unadjusted. `unused` is not read. Ends the run with
// "The matrix is not invertible.\n" when C'Vi C is singular (also for m = 0).
void mlma_calcu_stat_covar(const Eigen::VectorXd& y, eInfo* info, int unused,
                           const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& C,
                           Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p);
void mlma_calcu_stat_covar(const Eigen::VectorXd& y, const double* values, uint64_t n, uint64_t m,
                           int unused, const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& C,
                           Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p);

namespace probe_stats {

// Writes the n entries of probe j into x; false when the probe is not to be
// tested. Called from several threads at once, for different j.
using ProbeFill = std::function<bool(uint64_t j, double* x)>;

// Number of probes per chunk for n individuals.
uint64_t block_columns(uint64_t n);

// The two engines behind the overloads above (they print nothing); `block`
// probes per chunk.
void single_precision(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, uint64_t m,
                      const ProbeFill& fill, uint64_t block, Eigen::VectorXd& beta,
                      Eigen::VectorXd& se, Eigen::VectorXd& p);
void covariates_kept(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& C,
                     uint64_t m, const ProbeFill& fill, uint64_t block, Eigen::VectorXd& beta,
                     Eigen::VectorXd& se, Eigen::VectorXd& p);

// Included probe j of the data set, centred, missing values 0, over the
// included individuals. False when it has no present value or all its
// present values are equal.
bool centred_probe(const eInfo& info, uint64_t j, double* x);

// Whether included probe j has no present value or only equal ones.
bool probe_is_constant(const eInfo& info, uint64_t j);

}  // namespace probe_stats

}  // namespace EFILE
