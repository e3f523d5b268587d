// The state of the last REML fit on a data set: the settings of the fit,
// its projection matrix and estimates, the sparse relationship matrices and
// the bivariate bookkeeping. The omics and the genotype data sets both carry
// it (as a base), so REML code reads the same field names on either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include "base/reml_settings.h"

namespace EFILE {

struct RemlBlock {
  // The update rule, the iteration limit and the switches of the fits (the
  // constraint is passed to each fit as an argument).
  RemlFitSettings reml_settings;
  int32_t v_inverse_method = 0;  // 0 Cholesky, 1 LU with bending
  bool ai_singular = false;
  Eigen::MatrixXd reml_p;
  std::vector<int32_t> reml_components;
  std::vector<int32_t> reml_reduced_components;
  std::vector<std::string> var_names;
  std::vector<double> var_estimates;
  std::vector<std::string> hsq_names;
  bool within_family = false;
  std::vector<int32_t> family_breaks;
  std::vector<Eigen::SparseMatrix<double>> sparse_a;
  std::vector<Eigen::SparseMatrix<double>> sparse_a_orig;
  double pheno_var1 = 0;
  std::vector<double> fixed_rg;
  Eigen::VectorXd fixed_effects;
  Eigen::VectorXd fixed_effect_vars;
  bool bivariate = false;
  bool bivar_no_rg_constrain = false;
  bool bivar_no_residual_cov = false;
  double pheno_var2 = 0;
  std::vector<std::vector<int32_t>> bivar_positions;
  std::vector<std::vector<int32_t>> bivar_positions_orig;
  double case_fraction1 = 0;
  double case_fraction2 = 0;
  bool binary_trait1 = false;
  bool binary_trait2 = false;
};

// Back to the state of a new block: settings, counts and flags to their
// initial values, every list emptied. The three dense matrices (reml_p,
// fixed_effects, fixed_effect_vars) keep their contents.
void reset_reml_block(RemlBlock* block);

}  // namespace EFILE
