#include "omics/analyses/reml_options.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace {

TEST(RemlOptions, IterationSettingsGoIntoTheDataSet) {
  RemlSettings s;
  s.alg = 2;
  s.maxit = 7;
  s.fixed_var = s.bendV = s.force_converge = s.allow_no_converge = true;
  EFILE::eInfo info;
  EFILE::store_reml_settings(&info, s);
  EXPECT_EQ(info.reml_method, 2);
  EXPECT_EQ(info.reml_max_iter, 7);
  EXPECT_TRUE(info.reml_fixed_var && info.reml_bend_v && info.reml_force_converge &&
              info.reml_allow_no_converge);
}

}  // namespace
