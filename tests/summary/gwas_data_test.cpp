// GWAS and EWAS summary texts: the readers, the list selection, and the
// union of several cohorts with its allele check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "besd_test_util.h"
#include "summary/gwas_data.h"
#include "summary/summary_union.h"

namespace {

using besd_test::SummaryTest;
using testing_support::write_file;

class GwasText : public SummaryTest {
 protected:
  // Returns the full path so that a call can stand directly as a reader's argument. Reusing a name
  // overwrites the earlier text, which the loops below rely on.
  std::string file(const std::string& name, const std::string& text) {
    write_file(at(name), text);
    return at(name);
  }
};

// The GWAS reader checks the first word of the header without regard to case: "SNP" passes in
// EmptyFilesHaveNoRows, while "SNPID" is refused in RefusedRows.
const char* const kHead = "snp A1 A2 freq b se p N\n";

TEST_F(GwasText, GwasRowsWithTheirMissingFields) {
  const std::string path = file("g.txt", std::string(kHead) +
                                             "rs1 a g 0.25 0.5 0.1 1e-6 1000\n"
                                             "rs2 C T NA NA 0.2 0.3 900\n"
                                             "rs3 Na t NA -0.25 NA NA NA\n"
                                             "rs4 A G 0.5 0.1 0 0.5 800\n"
                                             "rs5 A G 0.5 0.1 -0.2 0.5 700\n");
  QPX::gwasData d;
  testing::internal::CaptureStdout();
  QPX::read_gwas_data(&d, path.c_str());
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(d.snp_count, 5u);
  EXPECT_EQ(d.snp_id, std::vector<std::string>({"rs1", "rs2", "rs3", "rs4", "rs5"}));
  // Alleles upper-cased; "Na" is no missing marker.
  EXPECT_EQ(d.snp_a1, std::vector<std::string>({"A", "C", "NA", "A", "A"}));
  EXPECT_EQ(d.snp_a2, std::vector<std::string>({"G", "T", "T", "G", "G"}));
  EXPECT_EQ(d.snp_freq, std::vector<double>({0.25, -9, -9, 0.5, 0.5}));
  // rs2's missing effect leaves the row without a usable SE; rs3's SE is
  // missing; rs4's and rs5's (0 and negative) can weigh nothing and are
  // taken as missing.
  EXPECT_EQ(d.snp_beta, std::vector<double>({0.5, 0, -0.25, 0.1, 0.1}));
  // A value of -9 here is what marks a row as unusable. The effect alone does not show it: rs2 has
  // its missing effect stored as 0, which looks like a real estimate, and its given SE of 0.2 is
  // discarded so that the 0 cannot be weighed.
  EXPECT_EQ(d.snp_se, std::vector<double>({0.1, -9, -9, -9, -9}));
  EXPECT_EQ(d.snp_p, std::vector<double>({1e-6, 0.3, -9, 0.5, 0.5}));
  EXPECT_EQ(d.snp_n, std::vector<int32_t>({1000, 900, -9, 800, 700}));
  EXPECT_EQ(d.snp_keep, std::vector<int32_t>({0, 1, 2, 3, 4}));
  // GWAS texts carry no positions, so this column stays empty instead of being filled with -9; the
  // EWAS reader does fill it.
  EXPECT_TRUE(d.probe_bp.empty());
  EXPECT_EQ(log.find("WARNING: frequency is 'NA' in one or more rows.\n"),
            log.rfind("WARNING: frequency is 'NA'"));  // once per file
  // Rows are numbered from 1 with the header as row 1, so rs2, the second SNP, is row 3. Unlike
  // the frequency warning, the warnings on effect and SE name their row.
  EXPECT_CONTAINS(log, "WARNING: effect size is 'NA' in row 3.\n");
  EXPECT_CONTAINS(log, "WARNING: standard error is 'NA' in row 4.\n");
  EXPECT_CONTAINS(log, "WARNING: standard error is not positive in row 5; it is taken as missing.\n");
  EXPECT_CONTAINS(log, "WARNING: standard error is not positive in row 6; it is taken as missing.\n");
  EXPECT_CONTAINS(log, "GWAS summary data of 5 SNPs to be included from " + path + ".\n");

  // A list keeps rs1 and rs3; the compaction renumbers them.
  QPX::extract_gwas_snp(&d, file("l.txt", "rs3\nrs1\nrs9\n"));
  // The selection follows the order of the table, not of the list, which names rs3 first. The
  // unknown rs9 is passed over. Only snp_keep is narrowed at this stage: the five rows are still
  // stored, as snp_count shows.
  EXPECT_EQ(d.snp_keep, std::vector<int32_t>({0, 2}));
  EXPECT_EQ(d.snp_count, 5u);
  // Drops the rows outside snp_keep and builds the index anew. rs3 moves from row 2 to row 1, so
  // row numbers taken before this call are no longer valid.
  QPX::update_gwas(&d);
  EXPECT_EQ(d.snp_count, 2u);
  EXPECT_EQ(d.snp_id, std::vector<std::string>({"rs1", "rs3"}));
  EXPECT_EQ(d.snp_beta, std::vector<double>({0.5, -0.25}));
  EXPECT_EQ(d.snp_index.find("rs3"), 1);
  EXPECT_EQ(d.snp_index.find("rs2"), -1);
}

// The EWAS reader fills the same gwasData with other contents: the chromosome goes into snp_freq,
// the gene into snp_a1 and the orientation into snp_a2. Code that uses these columns has to know
// which reader filled them.
TEST_F(GwasText, EwasRowsOfEightOrNineFields) {
  const std::string path = file("e.txt",
                                "Chr Probe bp Gene Orientation b se p N\n"
                                "X cg1 100 GENE1 + 0.1 0.05 0.04 300\n"
                                "y cg2 NA NA - 0.2 0.1 0.05\n"
                                "NA cg3 300 G3,G4 NA 0.3 0.2 0.1 NA\n"
                                "7 cg4 400 G5 * 0.4 0.2 0.1 250\n");
  QPX::gwasData d;
  testing::internal::CaptureStdout();
  QPX::read_ewas_data(&d, path.c_str());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(d.snp_count, 4u);
  EXPECT_EQ(d.snp_freq, std::vector<double>({23, 24, -9, 7}));  // chromosome codes
  EXPECT_EQ(d.probe_bp, std::vector<int32_t>({100, -9, 300, 400}));
  EXPECT_EQ(d.snp_a1, std::vector<std::string>({"GENE1", "NA", "G3,G4", "G5"}));
  // The orientation is kept as text, so NA and * stay distinct here, whereas the .epi reader
  // stores NA as '*'.
  EXPECT_EQ(d.snp_a2, std::vector<std::string>({"+", "-", "NA", "*"}));
  // cg2 has no ninth field and cg3 has NA in it; both lead to -9.
  EXPECT_EQ(d.snp_n, std::vector<int32_t>({300, -9, -9, 250}));
}

TEST_F(GwasText, EmptyFilesHaveNoRows) {
  // A file without any line and one with a header alone are both accepted. A blank first line is a
  // different case and is refused in RefusedRows.
  for (const char* text : {"", "SNP A1 A2 freq b se p N\n"}) {
    QPX::gwasData d;
    testing::internal::CaptureStdout();
    QPX::read_gwas_data(&d, file("g.txt", text).c_str());
    EXPECT_CONTAINS(testing::internal::GetCapturedStdout(), "GWAS summary data of 0 SNPs");
    EXPECT_EQ(d.snp_count, 0u);
  }
}

TEST_F(GwasText, RefusedRows) {
  struct Case {
    std::string text;
    const char* message;
  };
  // Lines count from 1, header included. A blank line at the end is refused as a row of 0 items,
  // not skipped. The name and both alleles must be present, while frequency, effect, SE, p and N
  // may be NA.
  const std::vector<Case> cases = {
      {"SNPID A1 A2 freq b se p N\n", "should have headers that start with \"snp\""},
      {"\nrs1 A G 0.1 0.1 0.1 0.1 10\n", "ERROR: the first row of the file .* is empty"},
      {std::string(kHead) + "NA A G 0.1 0.1 0.1 0.1 10\n", "SNP name is 'NA' in row 2"},
      {std::string(kHead) + "rs1 na G 0.1 0.1 0.1 0.1 10\n", "allele1 is 'NA' in row 2"},
      {std::string(kHead) + "rs1 A NA 0.1 0.1 0.1 0.1 10\n", "allele2 is 'NA' in row 2"},
      {std::string(kHead) + "rs1 A G 0.1 0.1 0.1 10\n", "Line 2 has 7 items"},
      {std::string(kHead) + "rs1 A G 0.1 0.1 0.1 0.1 10\n\n", "Line 3 has 0 items"},
      {std::string(kHead) + "rs1 A G 0.1 0.1 0.1 0.1 10\nrs1 A G 0.1 0.1 0.1 0.1 10\n",
       "Duplicate SNP : rs1"},
      // A number that does not parse is not 0: the file, line and token are named.
      {std::string(kHead) + "rs1 A G 0.1 0.1x 0.1 0.1 10\n",
       "\"0.1x\" in column 5 of line 2 of .*g.txt is not a number"},
      {std::string(kHead) + "rs1 A G 0.1 0.1 0.1 0.1 ten\n", "\"ten\" in column 8 of line 2"},
  };
  for (const Case& c : cases) {
    const std::string path = file("g.txt", c.text);
    QPX::gwasData d;
    VARN_EXPECT_FATAL(QPX::read_gwas_data(&d, path.c_str()), c.message);
  }
  // The two rows differ in chromosome but share a name, and the name alone decides. The header is
  // just "h", which this reader accepts.
  const std::string ewas = file("e.txt", "h\n1 cg1 100 G + 0.1 0.1 0.1\n2 cg1 100 G + 0.1 0.1 0.1\n");
  QPX::gwasData d;
  VARN_EXPECT_FATAL(QPX::read_ewas_data(&d, ewas.c_str()), "Duplicate probe : cg1");
  // A chromosome that cannot be read ends the run here; the .epi reader sets it to 0 and goes on
  // with a warning.
  const std::string chr = file("c.txt", "h\nchr1 cg1 100 G + 0.1 0.1 0.1\n");
  VARN_EXPECT_FATAL(QPX::read_ewas_data(&d, chr.c_str()), "\"chr1\" in column 1 of line 2");
}

// ---- the union ----

TEST_F(GwasText, GwasUnionChecksAlleles) {
  // rs2 swapped in cohort 1 (negated; A/T against T/A counts as swapped);
  // rs3 another pair in cohort 1: dropped, and skipped in cohort 2; rs4
  // first seen in cohort 2 comes last and takes its alleles there.
  const std::string c0 = file("c0.txt", std::string(kHead) +
                                            "rs1 A G 0.1 0.1 0.01 0.5 100\n"
                                            "rs2 A T 0.2 0.2 0.02 0.5 NA\n"
                                            "rs3 A G 0.3 0.3 0.03 0.5 100\n");
  // A/T against T/A could also be the same alleles read from the other strand. The union treats it
  // as a swap, so the effect 0.4 of rs2 enters as -0.4 with its SE unchanged.
  const std::string c1 = file("c1.txt", std::string(kHead) +
                                            "rs2 T A 0.8 0.4 0.04 0.5 50\n"
                                            "rs3 A C 0.3 0.3 0.03 0.5 50\n"
                                            "rs1 A G 0.1 0.5 NA 0.5 50\n");
  const std::string c2 = file("c2.txt", std::string(kHead) +
                                            "rs4 C T 0.4 0.6 0.06 0.5 20\n"
                                            "rs3 A G 0.3 0.3 0.03 0.5 20\n");
  std::vector<QPX::gwasinfo> u;
  std::vector<std::string> failed;
  testing::internal::CaptureStdout();
  QPX::combine_gwas(u, {c0, c1, c2}, nullptr, failed);
  const std::string log = testing::internal::GetCapturedStdout();
  // rs3 is named once although it occurs in all three cohorts. Its removal closes the gap, so rs4
  // sits at position 2.
  EXPECT_EQ(failed, std::vector<std::string>({"rs3"}));
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].snp_id, "rs1");
  EXPECT_EQ(u[1].snp_id, "rs2");
  EXPECT_EQ(u[2].snp_id, "rs4");
  // Each record has one entry per cohort. A cohort without the SNP holds effect 0 and SE -9, so
  // the SE has to be looked at before the effect is used.
  EXPECT_EQ(u[1].cohort_beta, std::vector<float>({0.2f, -0.4f, 0.0f}));
  EXPECT_EQ(u[1].cohort_se, std::vector<float>({0.02f, 0.04f, -9.0f}));
  EXPECT_FLOAT_EQ(u[1].freq, 0.2f);  // the first cohort's
  EXPECT_EQ(u[2].a1, "C");
  EXPECT_EQ(u[2].cohort_se, std::vector<float>({-9.0f, -9.0f, 0.06f}));
  // Sample sizes of the cohorts with a usable SE and a given N, from 0:
  // rs1's cohort 1 has no SE, rs2's cohort 0 no N.
  EXPECT_FLOAT_EQ(u[0].total_n, 100.0f);
  EXPECT_FLOAT_EQ(u[1].total_n, 50.0f);
  EXPECT_CONTAINS(log, "Total 4 SNPs to be included from 3 GWAS summary files. 1 SNPs failed in "
                       "allele check. 3 SNPs included in analysis.\n");

  // A list that no row of cohort 2 passes.
  std::vector<QPX::gwasinfo> v;
  // failed still holds rs3 from the first call. It is empty afterwards, so combine_gwas clears it
  // at the start of a run instead of adding to it.
  testing::internal::CaptureStdout();
  QPX::combine_gwas(v, {c0, c2}, file("l.txt", "rs1\n").c_str(), failed);
  EXPECT_CONTAINS(testing::internal::GetCapturedStdout(),
                  "WARNING: No SNP included from the file " + c2 + ".\n");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_TRUE(failed.empty());
}

// cg2 differs between the two files in chromosome, position, gene and orientation, yet forms one
// record. There is no counterpart here to the allele check of the GWAS union, and no effect is
// negated.
TEST_F(GwasText, EwasUnionMatchesProbesByName) {
  const std::string e0 =
      file("e0.txt", "h\n1 cg1 100 G1 + 0.1 0.01 0.5 100\n2 cg2 200 G2 - 0.2 NA 0.5 100\n");
  const std::string e1 =
      file("e1.txt", "h\n9 cg2 999 X * 0.3 0.03 0.5 40\nX cg3 300 G3 + 0.4 0.04 0.5\n");
  std::vector<QPX::gwasinfo> u;
  testing::internal::CaptureStdout();
  QPX::combine_ewas(u, {e0, e1}, nullptr);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(u.size(), 3u);
  // cg2 keeps cohort 0's annotation; its N counts from cohort 1 only.
  EXPECT_EQ(u[1].a1, "G2");
  EXPECT_EQ(u[1].bp, 200);
  EXPECT_FLOAT_EQ(u[1].freq, 2.0f);
  // The effect of cohort 0 is kept although its SE is NA; its N of 100 is left out of the total
  // for that reason, which leaves 40.
  EXPECT_EQ(u[1].cohort_beta, std::vector<float>({0.2f, 0.3f}));
  EXPECT_FLOAT_EQ(u[1].total_n, 40.0f);
  EXPECT_FLOAT_EQ(u[2].freq, 23.0f);
  EXPECT_FLOAT_EQ(u[2].total_n, -9.0f);  // no cohort gave an N
}

}  // namespace
