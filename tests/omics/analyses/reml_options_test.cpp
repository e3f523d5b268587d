/*
 * Sets two numbers and five flags by hand and checks that store_reml_settings leaves each of them,
 * unchanged, in the reml_settings of the data set it is given.
 */
#include "omics/analyses/reml_options.h"

#include <gtest/gtest.h>

namespace {

TEST(RemlOptions, IterationSettingsGoIntoTheDataSet) {
  RemlSettings s;
  s.alg = 2;
  s.maxit = 7;
  s.no_constrain = s.fixed_var = s.bendV = s.force_converge = s.allow_no_converge = true;
  EFILE::eInfo info;
  EFILE::store_reml_settings(&info, s);
  EXPECT_EQ(info.reml_settings.alg, 2);
  EXPECT_EQ(info.reml_settings.maxit, 7);
  const RemlFitSettings& r = info.reml_settings;
  EXPECT_TRUE(r.no_constrain && r.fixed_var && r.bendV && r.force_converge && r.allow_no_converge);
}

}  // namespace
