// The .linear table of the linear scans: line layout, number forms, q-values
// with tied p-values, untested probes; table errors.
#include <cstdio>

#include "assoc_test_util.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/scan_output.h"

namespace {

using testing_support::read_lines;

class ScanOutput : public assoc_test::AssocTest {
 protected:
  void SetUp() override {
    AssocTest::SetUp();
    dir_ = testing_support::make_temp_dir("scanout");
    info_.probe_id = {"a", "b", "c", "d", "e", "f"};
    info_.probe_gene = {"GA", "GB", "GC", "GD", "GE", "GF"};
    info_.probe_chr = {1, 23, 24, -9, 2, 2};
    info_.probe_bp = {100, 200, -9, 400, 500, 600};
    info_.probe_strand = {'+', '-', '*', '+', '+', '+'};
    info_.probe_keep = {0, 1, 2, 3, 4, 5};
  }
  void TearDown() override {
    testing_support::remove_tree(dir_);
    AssocTest::TearDown();
  }
  static EFILE::ProbeTest tested(double b, double se, double p, int64_t n) {
    EFILE::ProbeTest t;
    t.b = b;
    t.se = se;
    t.p = p;
    t.n_used = n;
    t.tested = true;
    return t;
  }
  std::vector<std::string> write(const std::vector<EFILE::ProbeTest>& tests, bool fdr,
                                 EFILE::CountForm form) {
    const std::string path = dir_ + "/t.linear";
    TableWriter table(path, EFILE::linear_header(fdr));
    EFILE::write_linear_results(&table, info_, tests, fdr, form);
    EFILE::commit_probe_table(table);
    return read_lines(path);
  }
  std::string dir_;
  EFILE::eInfo info_;
};

TEST_F(ScanOutput, LinearLinesWithQValuesFromAverageRanks) {
  EFILE::ProbeTest untested;
  untested.n_used = 3;
  const std::vector<EFILE::ProbeTest> tests = {
      tested(0.5, 0.25, 0.01, 40),    tested(-1.5e-07, 2e-08, 0.04, 2000000),
      tested(1, 0.125, 0.04, 39),     tested(3.14159265, 1, 0.03, 40),
      tested(2, 1, 0.5, 40),          untested};
  const auto lines = write(tests, true, EFILE::CountForm::kFloating);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\tq\tNMISS");
  // q from Benjamini-Hochberg with tied p-values sharing their average rank:
  //   python3 -c "from assoc_reference import bh_average_ranks;
  //               print(bh_average_ranks([0.01, 0.04, 0.04, 0.03, 0.5]))"
  // gives 0.05, 0.0571429 (three times), 0.5; statsmodels' fdr_bh (ordinal
  // ranks) would give 0.05 for all four smallest.
  EXPECT_EQ(lines[1], "1\ta\t100\tGA\t+\t0.5\t0.25\t1.000000e-02\t5.000000e-02\t40");
  EXPECT_EQ(lines[2], "23\tb\t200\tGB\t-\t-1.5e-07\t2e-08\t4.000000e-02\t5.714286e-02\t2e+06");
  EXPECT_EQ(lines[3], "24\tc\t-9\tGC\t*\t1\t0.125\t4.000000e-02\t5.714286e-02\t39");
  EXPECT_EQ(lines[4], "-9\td\t400\tGD\t+\t3.14159\t1\t3.000000e-02\t5.714286e-02\t40");
  EXPECT_EQ(lines[5], "2\te\t500\tGE\t+\t2\t1\t5.000000e-01\t5.000000e-01\t40");
  // The untested probe takes no part in the q-values.
  EXPECT_EQ(lines[6], "2\tf\t600\tGF\t+\tNA\tNA\tNA\tNA\t3");
}

TEST_F(ScanOutput, CountFormsAndUntestedRows) {
  EFILE::ProbeTest untested;
  untested.n_used = 0;
  std::vector<EFILE::ProbeTest> tests = {tested(1, 1, 1, 2000000), untested};
  info_.probe_keep = {0, 1};
  auto lines = write(tests, false, EFILE::CountForm::kInteger);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\tNMISS");
  EXPECT_EQ(lines[1], "1\ta\t100\tGA\t+\t1\t1\t1.000000e+00\t2000000");
  EXPECT_EQ(lines[2], "23\tb\t200\tGB\t-\tNA\tNA\tNA\t0");

  std::vector<EFILE::ASSOCRLT> rows(3);  // emptied first
  EFILE::fill_linear_rows(rows, info_, tests, -9);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].beta, 1);
  EXPECT_EQ(rows[0].tstat, -9);
  EXPECT_EQ(rows[0].nmiss, 2000000);
  EXPECT_TRUE(EFILE::is_untested(rows[1]));
  EXPECT_EQ(rows[1].se, -9);
  EXPECT_STREQ(rows[1].gene, "GB");
  EFILE::free_assoclist(rows);
}

TEST_F(ScanOutput, TableThatCannotBeOpenedEndsTheRun) {
  // A fixed path: the death test runs in a re-executed copy of the binary,
  // whose temporary directory has another name.
  VARN_EXPECT_FATAL(TableWriter("/nonexistent-varn-dir/t.linear", EFILE::linear_header(false)),
                    "ERROR: open error /nonexistent-varn-dir/t\\.linear");
  VARN_EXPECT_FATAL(
      {
        TableWriter table("/dev/full", EFILE::linear_header(false));
        EFILE::commit_probe_table(table);
      },
      "ERROR: in writing file /dev/full \\.");
}

}  // namespace
