/*
 * Replaces the data set's whole REML settings block with the caller's.
 */
#include "omics/analyses/reml_options.h"

namespace EFILE {

void store_reml_settings(eInfo* info, const RemlSettings& reml) {
  info->reml_settings = reml;
}

}  // namespace EFILE
