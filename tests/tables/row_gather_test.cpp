/*
 * Checks row selection done in place: one list of row numbers picks and reorders a column or each
 * block of it, and such a list can be made from flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/row_gather.h"

using namespace EFILE;

TEST(RowGather, RowsInGivenOrderAndShortColumnsPassedOver) {
  std::vector<std::string> column = {"a", "b", "c"};
  gather_rows(column, {2, 0});
  EXPECT_EQ(column, (std::vector<std::string>{"c", "a"}));
  // A column shorter than its table keeps the rows it has.
  std::vector<double> cm = {0.5, 1.5};
  gather_rows(cm, {0, 1, 3});
  EXPECT_EQ(cm, (std::vector<double>{0.5, 1.5}));
}

TEST(RowGather, BlocksKeepTheSameRowsEach) {
  // Two traits over three rows, trait-major.
  std::vector<double> traits = {10, 11, 12, 20, 21, 22};
  gather_blocks(traits, 2, 3, {1, 2});
  EXPECT_EQ(traits, (std::vector<double>{11, 12, 21, 22}));
  std::vector<double> none = {1, 2};
  // With zero blocks the result is empty, whatever the column held.
  gather_blocks(none, 0, 2, {0});
  EXPECT_TRUE(none.empty());
}

TEST(RowGather, FlaggedRows) {
  // Any nonzero flag selects its row, so the 2 counts like a 1.
  EXPECT_EQ(flagged_rows({1, 0, 2, 0, 1}), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_TRUE(flagged_rows({0, 0}).empty());
}
