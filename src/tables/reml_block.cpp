/*
 * Resets a block field by field, since assigning a fresh RemlBlock would also empty its dense
 * matrices; a field added to the struct keeps its old value unless it gets a line here.
 */
#include "tables/reml_block.h"

namespace EFILE {

void reset_reml_block(RemlBlock* block) {
  block->reml_settings = RemlFitSettings{};
  block->v_inverse_method = 0;
  block->pheno_var1 = 0;
  block->pheno_var2 = 0;
  block->case_fraction1 = 0;
  block->case_fraction2 = 0;

  block->ai_singular = false;
  block->within_family = false;
  block->bivariate = false;
  block->bivar_no_rg_constrain = false;
  block->bivar_no_residual_cov = false;
  block->binary_trait1 = false;
  block->binary_trait2 = false;

  // These lists drop to size zero, so a fit must fill them again before indexing.
  block->reml_components.clear();
  block->reml_reduced_components.clear();
  block->var_names.clear();
  block->var_estimates.clear();
  block->hsq_names.clear();
  block->family_breaks.clear();
  block->sparse_a.clear();
  block->sparse_a_orig.clear();
  block->fixed_rg.clear();
  block->bivar_positions.clear();
  block->bivar_positions_orig.clear();
}

}  // namespace EFILE
