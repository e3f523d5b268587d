#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "omics/data/einfo.h"
#include "reml/orm_family_blocks.h"

TEST(OrmFamilyBlocks, UnrelatedHalvesGiveTwoBlocks) {
  // Two halves of three individuals with ORM entries only inside each half;
  // the second half's row 3 has entries that sum to zero (0.4 - 0.4), which
  // splits nothing.
  Eigen::MatrixXd orm = Eigen::MatrixXd::Identity(6, 6);
  orm(0, 1) = orm(1, 0) = 0.2;
  orm(1, 2) = orm(2, 1) = -0.1;
  orm(3, 4) = orm(4, 3) = 0.4;
  orm(3, 5) = orm(5, 3) = -0.4;
  EFILE::eInfo info;
  for (int i = 0; i < 6; ++i) info.indi_keep.push_back(i);
  info.reml_components = {0, 1};
  std::vector<Eigen::MatrixXd> dense{orm};
  testing::internal::CaptureStdout();
  EFILE::detect_family(&info, dense);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Detecting sub-matrix for each family from the ORM ...\n"
            "There are 2 sub-matrices detected.\n");
  EXPECT_EQ(info.family_breaks, std::vector<int32_t>{2});
  EXPECT_TRUE(dense.empty());
  ASSERT_EQ(info.sparse_a.size(), 2u);
  EXPECT_EQ(Eigen::MatrixXd(info.sparse_a[0]), orm);
  EXPECT_EQ(info.sparse_a[0].nonZeros(), 18);
  EXPECT_EQ(Eigen::MatrixXd(info.sparse_a[1]), Eigen::MatrixXd::Identity(6, 6));
}
