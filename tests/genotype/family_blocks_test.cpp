#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotype/binfo.h"
#include "genotype/family_blocks.h"

using namespace BFILE;

namespace {

// A symmetric matrix with the given entries (i, j, value) off the diagonal
// and 1 on it.
Eigen::MatrixXd relationship(int n, const std::vector<std::tuple<int, int, double>>& pairs) {
  Eigen::MatrixXd A = Eigen::MatrixXd::Identity(n, n);
  for (const auto& [i, j, v] : pairs) A(i, j) = A(j, i) = v;
  return A;
}

bInfo model_of(int n, std::vector<int32_t> components) {
  bInfo info;
  info.indi_count = static_cast<uint64_t>(n);
  for (int i = 0; i < n; ++i) info.indi_keep.push_back(i);
  info.reml_components = std::move(components);
  return info;
}

}  // namespace

TEST(GrmFamilyBlocks, BlocksOfTwoThreeAndOneGiveTwoBreaks) {
  // Families {0,1}, {2,3,4}, {5}; inside the second one the pair (2,4) is 0,
  // which must not matter.
  const Eigen::MatrixXd grm =
      relationship(6, {{0, 1, 0.5}, {2, 3, 0.25}, {3, 4, 0.5}, {2, 4, 0.0}});
  Eigen::MatrixXd second = Eigen::MatrixXd::Constant(6, 6, 0.1);
  bInfo info = model_of(6, {0, 1, 2});
  std::vector<Eigen::MatrixXd> dense{grm, second};
  testing::internal::CaptureStdout();
  detect_family(&info, dense);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Detecting sub-matrix for each family from the GRM ...\n"
            "There are 3 sub-matrices detected.\n");
  EXPECT_EQ(info.family_breaks, (std::vector<int32_t>{1, 4}));
  EXPECT_TRUE(dense.empty());
  ASSERT_EQ(info.sparse_a.size(), 3u);
  // Exactly the within-block entries, zeros included: 4 + 9 + 1.
  EXPECT_EQ(info.sparse_a[0].nonZeros(), 14);
  EXPECT_EQ(info.sparse_a[1].nonZeros(), 14);
  const Eigen::MatrixXd back = Eigen::MatrixXd(info.sparse_a[0]);
  EXPECT_EQ(back, grm);
  const Eigen::MatrixXd second_back = Eigen::MatrixXd(info.sparse_a[1]);
  EXPECT_EQ(second_back(3, 2), 0.1);
  EXPECT_EQ(second_back(2, 1), 0.0);  // across families: dropped
  EXPECT_EQ(Eigen::MatrixXd(info.sparse_a[2]), Eigen::MatrixXd::Identity(6, 6));
}

// Table of break cases: the rule looks at every entry that links the two
// sides of a cut, above and below the diagonal.
TEST(GrmFamilyBlocks, BreakRule) {
  struct Case {
    const char* name;
    Eigen::MatrixXd A;
    std::vector<int32_t> breaks;
  };
  Eigen::MatrixXd right_only = relationship(4, {});
  right_only(3, 1) = 0.3;  // row 1 right of the diagonal is zero, its column below not
  const std::vector<Case> cases = {
      {"no zero tail: one block", relationship(3, {{0, 1, 0.2}, {1, 2, 0.2}}), {}},
      {"all unrelated", relationship(3, {}), {0, 1}},
      {"1e-17 counts as zero", relationship(3, {{0, 1, 1e-17}, {1, 2, 0.4}}), {0}},
      {"row right of the diagonal zero, column below not", right_only, {0}},
      // Faults mended: entries that cancel out (0.5 and -0.5 in row 0) and a
      // link from an earlier row over the cut (0 to 2 while 1 is unlinked)
      // made breaks that split a family.
      {"cancelling entries make no break", relationship(3, {{0, 1, 0.5}, {0, 2, -0.5}}), {}},
      {"earlier row linked across the cut", relationship(4, {{0, 2, 0.3}, {0, 1, 0.2}}), {2}},
  };
  for (const Case& c : cases) EXPECT_EQ(family_breaks_of(c.A), c.breaks) << c.name;
}

TEST(GrmFamilyBlocks, ResidualOnlyModelIsOneIdentityBlock) {
  bInfo info = model_of(3, {0});
  std::vector<Eigen::MatrixXd> dense;
  testing::internal::CaptureStdout();
  detect_family(&info, dense);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Detecting sub-matrix for each family from the GRM ...\n"
            "There are 1 sub-matrices detected.\n");
  EXPECT_TRUE(info.family_breaks.empty());
  ASSERT_EQ(info.sparse_a.size(), 1u);
  EXPECT_EQ(Eigen::MatrixXd(info.sparse_a[0]), Eigen::MatrixXd::Identity(3, 3));
}
