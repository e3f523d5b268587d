/*
 * Dirties a RemlBlock by hand, resets it in place with reset_reml_block and compares the outcome
 * with a default-constructed block or with literal values. A field added to the block is covered
 * only once it is both set before the reset and checked after it.
 */
#include <gtest/gtest.h>

#include "tables/reml_block.h"

using namespace EFILE;

// Every field of a used block differs from a new one; the reset must bring
// back each of them but the three dense matrices.
TEST(RemlBlockReset, RestoresEverythingButTheDenseMatrices) {
  RemlBlock b;
  b.reml_settings.alg = 2;
  b.reml_settings.maxit = 7;
  b.v_inverse_method = 1;
  // Flags are set to true because the reset value is false; a flag left false here would pass
  // without being reset.
  b.reml_settings.no_constrain = b.reml_settings.bendV = b.reml_settings.force_converge = true;
  b.reml_settings.allow_no_converge = b.ai_singular = true;
  b.reml_p = Eigen::MatrixXd::Identity(2, 2);
  b.reml_components = {0, 1};
  b.reml_reduced_components = {1};
  b.var_names = {"V(O)"};
  b.var_estimates = {0.5};
  b.hsq_names = {"V(O)/Vp"};
  b.within_family = true;
  b.family_breaks = {3};
  // Builds an element from the arguments (2, 2); only the emptiness of the list is checked later.
  b.sparse_a.emplace_back(2, 2);
  b.sparse_a_orig.emplace_back(2, 2);
  b.pheno_var1 = b.pheno_var2 = 1.5;
  b.fixed_rg = {0.1};
  b.reml_settings.fixed_var = true;
  b.fixed_effects = Eigen::VectorXd::Constant(2, 3.0);
  b.fixed_effect_vars = Eigen::VectorXd::Constant(2, 4.0);
  b.bivariate = b.bivar_no_rg_constrain = b.bivar_no_residual_cov = true;
  b.bivar_positions = {{0}};
  b.bivar_positions_orig = {{1}};
  b.case_fraction1 = b.case_fraction2 = 0.25;
  b.binary_trait1 = b.binary_trait2 = true;

  reset_reml_block(&b);
  const RemlBlock fresh;
  EXPECT_EQ(b.reml_settings.alg, fresh.reml_settings.alg);
  // Written out instead of read from the fresh block, so a changed default in the type is noticed
  // here too.
  EXPECT_EQ(b.reml_settings.maxit, 100);
  EXPECT_EQ(b.v_inverse_method, 0);
  const RemlFitSettings& r = b.reml_settings;
  for (bool flag : {r.no_constrain, r.bendV, r.force_converge, r.allow_no_converge, b.ai_singular,
                    b.within_family, r.fixed_var, b.bivariate, b.bivar_no_rg_constrain,
                    b.bivar_no_residual_cov, b.binary_trait1, b.binary_trait2})
    EXPECT_FALSE(flag);
  for (double x : {b.pheno_var1, b.pheno_var2, b.case_fraction1, b.case_fraction2})
    EXPECT_EQ(x, 0.0);
  EXPECT_TRUE(b.reml_components.empty());
  EXPECT_TRUE(b.reml_reduced_components.empty());
  EXPECT_TRUE(b.var_names.empty());
  EXPECT_TRUE(b.var_estimates.empty());
  EXPECT_TRUE(b.hsq_names.empty());
  EXPECT_TRUE(b.family_breaks.empty());
  EXPECT_TRUE(b.sparse_a.empty());
  EXPECT_TRUE(b.sparse_a_orig.empty());
  EXPECT_TRUE(b.fixed_rg.empty());
  EXPECT_TRUE(b.bivar_positions.empty());
  EXPECT_TRUE(b.bivar_positions_orig.empty());
  // These three must still hold what was assigned before the reset, not the state of a fresh
  // block. Eigen's == needs operands of equal size.
  EXPECT_EQ(b.reml_p, Eigen::MatrixXd::Identity(2, 2));
  EXPECT_EQ(b.fixed_effects, Eigen::VectorXd::Constant(2, 3.0));
  EXPECT_EQ(b.fixed_effect_vars, Eigen::VectorXd::Constant(2, 4.0));
}
