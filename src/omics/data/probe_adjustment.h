// Regression of the covariates out of the probes: every included probe's
// values become their least-squares residuals on the design matrix of
// covariates.h (intercept, quantitative covariates, discrete indicators).
#pragma once

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// Exact per-probe form: each probe is fitted on the individuals where it is
// present; missing values stay missing. A probe without present values or a
// singular design ends the run.
void adjprobe(eInfo* info);

// One projection for all probes with the caller's design X (rows in
// indi_keep order) and the inverse of X'X: a missing value is first replaced
// by the mean of the probe's present values (0 when none), then every value
// by its residual. Warns on standard output when more than 20% of a probe's
// values are missing.
void fast_adjprobe(eInfo* info, const Eigen::MatrixXd& X, const Eigen::MatrixXd& XtX_inverse);

// The same with the design built from the data set's covariates, with a
// progress display.
void fast_adjprobe(eInfo* info);

}  // namespace EFILE
