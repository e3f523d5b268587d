// Quantities derived from fitted variance components v and their sampling
// covariance matrix Hi: the phenotypic variance Vp, the share of Vp of each
// component (the variance ratio), the summed share of the non-residual
// components, the liability-scale transform for a disease trait and, in a
// bivariate model, the genetic correlations; every standard error by the
// delta method. Also the two bivariate operations applied during a fit
// (keeping each trait-pair covariance matrix positive definite, rebuilding
// the trait matrices at held correlations) and the eigenvalue bending they
// share with the bent inverse of V.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// Vp = sum of v, var_Vp = sum of all entries of Hi; returns var_Vp.
double calcu_Vp(double& Vp, double& var_Vp, Eigen::VectorXd& v, Eigen::MatrixXd& Hi);
// The model's Vp; in a bivariate model Vp over the trait-1 and Vp2 over the
// trait-2 positions (0 for Vp2 and var_Vp2 otherwise).
void calcu_Vp(eInfo* info, double& Vp, double& Vp2, double& var_Vp, double& var_Vp2,
              Eigen::VectorXd& v, Eigen::MatrixXd& Hi);

// Sampling variance of the ratio s / Vp by the delta method, for a sum s of
// components with sampling variance var_s and covariance cov_s_Vp with Vp:
//   (s/Vp)^2 (var_s/s^2 + var_Vp/Vp^2 - 2 cov/(s Vp)),
// computed in the equal form that does not divide by s, so that s = 0 gives
// var_s / Vp^2 rather than not-a-number.
double ratio_sampling_variance(double s, double var_s, double cov_s_Vp, double Vp, double var_Vp);

// Ratio h = v_j / Vp of component j and its sampling variance.
void calcu_rsq(int j, double Vp, double var_Vp, double& h, double& var_h, Eigen::VectorXd& v,
               Eigen::MatrixXd& Hi);
// The same on the data set's model: in a bivariate model the ratio within
// the component's trait, and -2 (with variance -2) for a covariance component.
void calcu_hsq(eInfo* info, int j, double Vp, double Vp2, double var_Vp, double var_Vp2,
               double& h, double& var_h, Eigen::VectorXd& v, Eigen::MatrixXd& Hi);
// Summed share of the non-residual components 0 .. k-2 and its variance.
void calcu_sum_hsq(eInfo* info, double Vp, double var_Vp, double& sum_h, double& var_sum_h,
                   Eigen::VectorXd& v, Eigen::MatrixXd& Hi);

// A ratio (or its standard error) on the liability scale of a disease with
// prevalence K, for a sample with case proportion P:
//   h K^2 (1-K)^2 / (z^2 P (1-P)), z the normal density at the threshold.
double transform_hsq_L(double P, double K, double h);

// Genetic correlations of a bivariate model: for each genetic pair g,
// rg = v_c / sqrt(v_a v_b) and its sampling variance (both 0 when
// v_a v_b <= 0); appends the names "rG1", "rG2", ... ("rG" for one pair).
void calcu_rg(Eigen::VectorXd& v, Eigen::MatrixXd& Hi, Eigen::VectorXd& rg,
              Eigen::VectorXd& var_rg, std::vector<std::string>& names,
              std::vector<std::vector<int>>& positions);

// Bends every trait-pair covariance matrix that is not positive definite.
void constrain_rg(eInfo* info, Eigen::VectorXd& v);
// Rebuilds the trait matrices of sparse_a from sparse_a_orig at the held
// correlations fixed_rg and the current components v.
void update_A(eInfo* info, Eigen::VectorXd& v);
// Bends a set of eigenvalues to positive values with the same mean; false,
// and nothing changed, when every value is positive.
bool bending_eigenval(Eigen::VectorXd& e);

}  // namespace EFILE
