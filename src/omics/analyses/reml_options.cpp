#include "omics/analyses/reml_options.h"

namespace EFILE {

void store_reml_settings(eInfo* info, const RemlSettings& reml) {
  info->reml_method = reml.alg;
  info->reml_max_iter = reml.maxit;
  info->reml_fixed_var = reml.fixed_var;
  info->reml_bend_v = reml.bendV;
  info->reml_force_converge = reml.force_converge;
  info->reml_allow_no_converge = reml.allow_no_converge;
}

}  // namespace EFILE
