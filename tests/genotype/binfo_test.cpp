/*
 * Checks the two resets of a genotype data set. init_binfo brings settings and per-SNP vectors
 * back to their defaults but leaves the GRM alone; init_keep rebuilds the list of included rows
 * and the "FID:IID" index from the ID columns, and ends the run when a pair of IDs occurs twice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotype/binfo.h"
#include "genotype_test_util.h"

using namespace BFILE;

namespace {

// Rows 0 and 1 share a family ID and rows 0 and 2 an individual ID, so only the pair tells all
// three apart.
bInfo three_rows() {
  bInfo info;
  info.indi_fid = {"f", "f", "g"};
  info.indi_iid = {"1", "2", "1"};
  info.indi_count = 3;
  return info;
}

}  // namespace

TEST(GenotypeDataSet, ResetStateAndReuse) {
  bInfo info;
  EXPECT_EQ(info.autosome_num, 22);
  EXPECT_EQ(info.snp_count, 0u);
  EXPECT_EQ(info.indi_count, 0u);
  EXPECT_EQ(info.reml_settings.maxit, 100);

  info.autosome_num = 25;
  info.snp_id = {"a"};
  info.snp_mu = {1.0};
  info.snp_call_rate = {1.0};
  info.reml_settings.bendV = true;
  info.var_names = {"V(G)"};
  info.grm = Eigen::MatrixXd::Identity(2, 2);
  init_binfo(&info);
  EXPECT_EQ(info.autosome_num, 22);
  EXPECT_TRUE(info.snp_id.empty());
  EXPECT_TRUE(info.snp_mu.empty());  // frequencies are computed afresh
  EXPECT_FALSE(info.reml_settings.bendV);
  EXPECT_TRUE(info.var_names.empty());
  EXPECT_EQ(info.grm, Eigen::MatrixXd::Identity(2, 2));  // left as it was
}

TEST(GenotypeDataSet, InitKeepIncludesEveryRowAgain) {
  bInfo info = three_rows();
  // A stale selection and index, which init_keep must replace rather than extend.
  info.indi_keep = {2};
  info.indi_index = {{"g:1", 2}};
  init_keep(&info);
  EXPECT_EQ(info.indi_keep, (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(info.indi_index.size(), 3u);
  EXPECT_EQ(info.indi_index.at("f:2"), 1);
}

TEST(GenotypeDataSetDeathTest, InitKeepRefusesARepeatedKey) {
  bInfo info = three_rows();
  info.indi_iid[2] = "1";
  info.indi_fid[2] = "f";
  VARN_EXPECT_FATAL(init_keep(&info), "Error: Duplicate individual ID found: \"f\t1\"\\.");
}
