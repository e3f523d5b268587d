#include "omics/analyses/reml_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace {

std::string drop_error(std::vector<int32_t> components, std::vector<int> drop) {
  EFILE::eInfo info;
  info.reml_components = components;
  try {
    EFILE::drop_comp(&info, drop);
  } catch (const VarnError& e) {
    return e.what();
  }
  return "";
}

TEST(DropComp, ReducedModelLeavesOutTheNumberedMatrices) {
  EFILE::eInfo info;
  info.reml_components = {0, 1, 2, 3};
  std::vector<int> drop = {3, 1, 1};
  EFILE::drop_comp(&info, drop);
  EXPECT_EQ(info.reml_reduced_components, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(drop, (std::vector<int>{1, 3}));  // sorted, repeats merged
  // One relationship matrix: the reduced model is the residual alone.
  info.reml_components = {0, 1};
  drop = {1, 1};
  EFILE::drop_comp(&info, drop);
  EXPECT_EQ(info.reml_reduced_components, std::vector<int32_t>{1});
}

TEST(DropComp, NumbersOutsideTheMatricesAreErrors) {
  EXPECT_EQ(drop_error({0, 1}, {2}),
            "Error: there is only 1 genetic variance component in the model. You can't drop the "
            "2-th component.");
  // The first offending number met from the largest down is named.
  EXPECT_EQ(drop_error({0, 1, 2, 3}, {0, 5}),
            "Error: there are only 3 genetic variance component in the model. You can't drop the "
            "5-th component.");
  EXPECT_EQ(drop_error({0, 1, 2}, {}),
            "Error: no component has been dropped from the model. Please check the --reml-lrt "
            "option.");
}

}  // namespace
