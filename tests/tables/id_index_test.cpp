#include "tables/id_index.h"

#include <gtest/gtest.h>

namespace EFILE {
namespace {

TEST(IdIndex, IndexesEveryIdAtItsFirstRowAndReportsTheFirstRepeatInFileOrder) {
  struct Case {
    std::vector<std::string> ids;
    int64_t repeat;  // the first row, in file order, whose ID an earlier row has
  };
  const std::vector<Case> cases = {
      {{}, -1},
      {{"rs3", "rs1", "rs2"}, -1},
      // IDs sharing their first eight bytes, and one that is a prefix of others.
      {{"cg000000012", "cg000000011", "cg00000001", "cg000000010"}, -1},
      // In sorted order "a" repeats first (row 4); in file order "z" does (row 2).
      {{"z", "a", "z", "b", "a"}, 2},
      {{"x", "x", "x"}, 1},
  };
  for (const Case& c : cases) {
    std::map<std::string, int32_t> index = {{"stale", 7}};
    EXPECT_EQ(index_rows_by_id(c.ids, index), c.repeat);
    std::map<std::string, int32_t> expected;
    for (std::size_t r = 0; r < c.ids.size(); ++r) expected.emplace(c.ids[r], static_cast<int32_t>(r));
    EXPECT_EQ(index, expected);
  }
}

}  // namespace
}  // namespace EFILE
