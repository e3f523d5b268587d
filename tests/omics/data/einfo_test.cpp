/*
 * Checks the bookkeeping around eInfo and the result records: labels for file and value types,
 * compaction of the tables to a keep list, reset to defaults, and release of owned memory.
 * Compaction takes positions from indi_keep or probe_keep, rearranges the parallel arrays to match
 * and rebuilds the name index. The reset and release tests also pin what must survive, such as the
 * dense matrices and the length of a record list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/text_utils.h"
#include "omics/data/einfo.h"
#include "omics/data/result_records.h"
#include "omics_test_util.h"

using namespace EFILE;

TEST(EinfoLabels, FileAndValueTypes) {
  EXPECT_STREQ(getFileType(0), "Gene expression");
  EXPECT_STREQ(getFileType(1), "Methylation");
  EXPECT_STREQ(getFileType(2), "Methylation");
  // The label depends on both codes: value type 0 is a Beta-value under file type 1 but TPM under
  // file type 0. Other pairs here, such as 1 with 5, fall back to "Expression values".
  struct {
    unsigned file_type, value_type;
    const char* label;
  } cases[] = {{1, 0, "Beta-values"}, {1, 1, "M-values"},          {1, 5, "Expression values"},
               {0, 0, "TPM"},         {0, 1, "Expression values"}, {2, 0, "Expression values"}};
  for (const auto& c : cases) EXPECT_STREQ(getValType(c.file_type, c.value_type), c.label);
}

TEST(EinfoCompaction, IndividualsMoveWithTheirParentsAndTraits) {
  eInfo info;
  omics_test::make_tables(&info, 3, 1);
  info.indi_father = {"fa0", "fa1", "fa2"};
  info.indi_mother = {"mo0", "mo1", "mo2"};
  info.pheno_count = 2;
  // Stored trait by trait: with 3 individuals, trait t of individual i sits at t * 3 + i, so 20 is
  // the second trait of I0.
  info.indi_pheno = {10, 11, 12, 20, 21, 22};
  info.qcovar_count = 1;
  info.qcovar_values = {0.5, 1.5, 2.5};
  info.covar_count = 1;
  info.covar_values = {"a", "b", "c"};

  // The entries are old positions in the wanted new order, so this both drops I1 and puts I2
  // before I0.
  info.indi_keep = {2, 0};
  update_eii(&info);
  EXPECT_EQ(info.indi_count, 2u);
  EXPECT_EQ(info.indi_iid, (std::vector<std::string>{"I2", "I0"}));
  EXPECT_EQ(info.indi_father, (std::vector<std::string>{"fa2", "fa0"}));
  EXPECT_EQ(info.indi_mother, (std::vector<std::string>{"mo2", "mo0"}));
  // Each trait block is picked separately: positions 2 and 0 give 12, 10 from the first and 22, 20
  // from the second.
  EXPECT_EQ(info.indi_pheno, (std::vector<double>{12, 10, 22, 20}));
  EXPECT_EQ(info.qcovar_values, (std::vector<double>{2.5, 0.5}));
  EXPECT_EQ(info.covar_values, (std::vector<std::string>{"c", "a"}));
  // Old positions mean nothing after the move, so the keep list is renumbered to 0, 1.
  EXPECT_EQ(info.indi_keep, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(info.indi_index.at("F2:I2"), 0);
  EXPECT_EQ(info.indi_index.at("F0:I0"), 1);
  EXPECT_EQ(info.indi_index.size(), 2u);
}

TEST(EinfoCompaction, ProbesAndEmptyKeepLists) {
  eInfo info;
  omics_test::make_tables(&info, 2, 4);
  info.probe_keep = {1, 3};
  update_epi(&info);
  EXPECT_EQ(info.probe_count, 2u);
  EXPECT_EQ(info.probe_id, (std::vector<std::string>{"P1", "P3"}));
  EXPECT_EQ(info.probe_bp, (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(info.probe_index.at("P3"), 1);

  // An empty keep list means keep nobody, not keep everything.
  info.probe_keep.clear();
  info.indi_keep.clear();
  update_epi(&info);
  update_eii(&info);
  EXPECT_EQ(info.probe_count, 0u);
  EXPECT_EQ(info.indi_count, 0u);
  EXPECT_TRUE(info.probe_index.empty());
  EXPECT_TRUE(info.indi_pheno.empty());
}

TEST(EinfoReset, EmptiesTablesButKeepsTheDenseMatrices) {
  eInfo info;
  omics_test::make_tables(&info, 2, 2);
  info.orm = Eigen::MatrixXd::Identity(2, 2);
  info.orm_n = Eigen::MatrixXf::Constant(2, 2, 3.0f);
  // This array lives on the stack, so the reset may only clear the pointer to it, not release it.
  double copy[1] = {1};
  info.std_copy = copy;
  info.file_type = 1;
  info.value_type = 0;
  info.reml_settings.maxit = 7;
  info.bivariate = true;
  info.sparse_a.emplace_back(2, 2);
  init_einfo(&info);
  EXPECT_EQ(info.file_type, 2);
  EXPECT_EQ(info.value_type, 2);
  EXPECT_EQ(info.autosome_num, 22);
  EXPECT_EQ(info.reml_settings.maxit, 100);
  EXPECT_FALSE(info.bivariate);
  EXPECT_EQ(info.std_copy, nullptr);
  EXPECT_EQ(info.probe_count, 0u);
  EXPECT_TRUE(info.probe_id.empty());
  EXPECT_TRUE(info.indi_index.empty());
  EXPECT_TRUE(info.sparse_a.empty());
  // The matrices outlast the reset, so a caller reusing info still sees the old values in them.
  EXPECT_EQ(info.orm(1, 1), 1.0);
  EXPECT_EQ(info.orm_n(0, 1), 3.0f);
  EXPECT_EQ(copy[0], 1);
}

TEST(ResultRecords, ReleasingTwiceReleasesNothingMore) {
  std::vector<ASSOCRLT> rows(2);
  strcpy2(&rows[0].probe_id, "cg1");
  strcpy2(&rows[0].gene, "G1");
  // This row gets no strings, so the release must also cope with fields that were not set.
  rows[1].beta = 0.5;
  free_assoclist(rows);
  EXPECT_EQ(rows[0].probe_id, nullptr);
  EXPECT_EQ(rows[0].gene, nullptr);
  free_assoclist(rows);  // nothing left to release; must not double free
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].beta, 0.5);

  std::vector<probeinfolst> probes(1);
  // The record owns this array, and free_probelist must release it along with the strings and null
  // the pointer, which makes the second call harmless.
  probes[0].file_rows = new int32_t[2]{0, -9};
  strcpy2(&probes[0].probe_id, "p");
  free_probelist(probes);
  free_probelist(probes);
  EXPECT_EQ(probes[0].file_rows, nullptr);
  EXPECT_EQ(probes[0].probe_id, nullptr);

  std::vector<indiinfolst> indis(1);
  strcpy2(&indis[0].fid, "f");
  strcpy2(&indis[0].mother, "m");
  free_indilist(indis);
  free_indilist(indis);
  EXPECT_EQ(indis[0].fid, nullptr);
  EXPECT_EQ(indis[0].mother, nullptr);
}
