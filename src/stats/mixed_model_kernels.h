// Generalised-least-squares test of one variable x for association with a
// trait y under a mixed model whose inverse variance-covariance matrix Vi
// (n x n) has been fitted elsewhere.
//
// Every member gives beta, se = sqrt(var(beta)) and p, the upper tail of the
// 1-df chi-square (beta/se)^2. When var(beta) is not above 1e-30 or is not
// finite (x'Vi x not positive, e.g. a constant x or a Vi that is not positive
// definite) the variable is not tested: beta = 0, se = -9, p = 2.
//
// In x a value is present when below 1e9 (a NaN counts as missing). The
// centring members subtract the mean of the present values and put 0 in
// place of the missing ones. y is used as passed.
//
// Sizes that do not match end the run (see base/kernel_fatal.h for calls from a
// parallel region); so does a singular X'Vi X in the covariate forms.
#pragma once

#include <Eigen/Dense>

// Centred copy of x, no covariates.
void mlma_cal_stat(const Eigen::VectorXd& y, const Eigen::VectorXd& x, const Eigen::MatrixXd& Vi,
                   double& beta, double& se, double& p);

// The same in single precision: Vi is n x n row-major floats. x is centred in
// place; the products are formed and accumulated in single precision.
void mlma_cal_stat_mkl(const float* y, float* x, const float* Vi, int n, double& beta, double& se,
                       double& p);

// x used as passed (the caller centres it), no covariates.
void mlm_stat(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, const Eigen::VectorXd& x,
              double& beta, double& se, double& p);

// Centred copy of x tested after the covariates C (n x q) in one GLS fit.
void mlma_cal_stat_covar(const Eigen::VectorXd& y, const Eigen::VectorXd& x, const Eigen::MatrixXd& Vi,
                         const Eigen::MatrixXd& C, double& beta, double& se, double& p);

// The same through pieces the caller forms once for all variables:
// ViC = Vi C (n x q), iCViC = (C' Vi C)^-1 (q x q), CViy = C' Vi y (q).
void mlma_cal_stat_covar(const Eigen::VectorXd& y, const Eigen::VectorXd& x, const Eigen::MatrixXd& Vi,
                         const Eigen::MatrixXd& ViC, const Eigen::MatrixXd& iCViC,
                         const Eigen::VectorXd& CViy, double& beta, double& se, double& p);

// GLS fit of y on all columns of X (n x k, k >= 1, used as passed); the test
// is of the last column.
void mlm_stat_covar(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& X,
                    double& beta, double& se, double& p);
