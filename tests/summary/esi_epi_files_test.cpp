// Reading and writing the .esi and .epi tables.
#include "summary/esi_epi_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "besd_test_util.h"

using namespace QPX;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// Both helpers write to a fixed name, t.epi or t.esi, so a second call replaces the first text.
// They return what went to standard output; input that ends the run is tested apart, in
// BadLinesEndTheRun.
class SummaryTables : public besd_test::SummaryTest {
 protected:
  // Reads `text` as a .epi (or .esi) table and returns what was logged.
  std::string read_epi(const std::string& text, eqtlInfo* info) {
    write_file(at("t.epi"), text);
    testing::internal::CaptureStdout();
    read_qpx_epifile(info, at("t.epi").c_str());
    return testing::internal::GetCapturedStdout();
  }
  std::string read_esi(const std::string& text, eqtlInfo* info) {
    write_file(at("t.esi"), text);
    testing::internal::CaptureStdout();
    read_qpx_esifile(info, at("t.esi").c_str());
    return testing::internal::GetCapturedStdout();
  }
};
using SummaryTablesDeathTest = SummaryTables;

// Row by row, X is stored as 23, chr1 cannot be read as a chromosome and becomes 0, 25 and -1 are
// kept as they are with a warning, and na becomes the missing code -9. None of this drops a row,
// so five probes remain.
TEST_F(SummaryTables, EpiColumnsAndMissingMarkers) {
  eqtlInfo info;
  const std::string log = read_epi(
      "X p1 0 100 G1 +\n"
      "chr1 p2 0 NA NA na\n"
      "25 p3 7 300 G1,G2 NA\n"
      "-1\tp4\t0\t400\tG4\t-\textra\n"
      "na p5 0 500 G5 NA\n",
      &info);
  EXPECT_EQ(info.probe_chr, (std::vector<int32_t>{23, 0, 25, -1, -9}));
  EXPECT_EQ(info.probe_bp, (std::vector<int32_t>{100, -9, 300, 400, 500}));
  EXPECT_EQ(info.probe_gd[2], 7);
  EXPECT_EQ(info.probe_gene[1], "NA");
  // One character is stored per probe. The marker NA becomes '*' but is matched in capitals: the
  // lower-case na of p2 is stored as 'n'. For a chromosome the lower-case na does count as
  // missing, as p5 shows.
  EXPECT_EQ(info.probe_strand, (std::vector<char>{'+', 'n', '*', '-', '*'}));
  EXPECT_EQ(info.probe_keep, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(info.probe_index.at("p4"), 3);
  EXPECT_EQ(info._probeNum, 5u);
  EXPECT_CONTAINS(log,
                  "WARNING: unrecongized chromosome found. This chromosome is set to 0:\n"
                  "chr1 p2 0 NA NA na\n");
  EXPECT_CONTAINS(log, "WARNING: abmormal chromosome found:\n25 p3");
  EXPECT_CONTAINS(log, "WARNING: abmormal chromosome found:\n-1\tp4");
  EXPECT_CONTAINS(log,
                  "WARNING: Line 3 has more than 6 items. The first 6 columns would be used. \n");
  EXPECT_CONTAINS(log, "WARNING: At least one probe chr is missing.\n");
  EXPECT_CONTAINS(log, "WARNING: at least one gene id is missing.\n");
  // p3 and p5 both lack a strand; the first and the last match being at the same place shows that
  // the warning is not repeated per row.
  EXPECT_EQ(log.find("WARNING: At least one gene strand is missing."),
            log.rfind("WARNING: At least one gene strand is missing."));
  EXPECT_CONTAINS(log, "5 probes to be included from  " + at("t.epi") + " .\n");
}

TEST_F(SummaryTables, EsiAllelesAreUpperCasedAndSixColumnTablesHaveNoFrequency) {
  eqtlInfo info;
  std::string log =
      read_esi("1 rs1 0 10 a na 0.25\n2 rs2 0.5 20 c G NA\nY rs3 0 30 T C 1e-05\n", &info);
  EXPECT_EQ(info.snp_a1, (std::vector<std::string>{"A", "C", "T"}));
  EXPECT_EQ(info.snp_a2, (std::vector<std::string>{"NA", "G", "C"}));
  EXPECT_EQ(info.snp_freq, (std::vector<float>{0.25f, -9.0f, 1e-05f}));
  // The distance is held as a whole number, so the 0.5 of rs2 is cut to 0.
  EXPECT_EQ(info.snp_gd[1], 0);
  EXPECT_EQ(info.snp_chr[2], 24);
  EXPECT_CONTAINS(log, "WARNING: At least one alternative allele is missing.\n");
  EXPECT_CONTAINS(log, "WARNING: frequency is \"NA\" in one or more rows.\n");

  // The same info is read into again. Two SNPs are left of the earlier three, and rs1 and rs2 are
  // not taken for duplicates, so the reader starts afresh instead of appending.
  log = read_esi("1 rs1 0 10 A G\n1 rs2 0 20 A G\n", &info);
  EXPECT_EQ(info.snp_freq, (std::vector<float>{-9.0f, -9.0f}));
  EXPECT_EQ(info._snpNum, 2u);
  const std::string old =
      "WARNING: Maybe this is an old .esi file which doesn't contain frequency information. \n";
  EXPECT_CONTAINS(log, old);
  EXPECT_EQ(log.find(old), log.rfind(old));
}

TEST_F(SummaryTablesDeathTest, BadLinesEndTheRun) {
  const struct {
    const char* name;
    bool esi;
    const char* text;
    const char* message;
  } cases[] = {
      {"duplicate", false, "1 p1 0 1 G +\nbad p1 0 2 G +\n", "ERROR: Duplicate probe : p1\\."},
      {"na_id", false, "1 NA 0 1 G +\n", "ERROR: NA probe ID found:\n1 NA 0 1 G \\+"},
      {"short", false, "1 p1 0 1 G +\n1 p2 0 1 G\n", "ERROR: Line 1 has less than 6 items\\."},
      {"blank", false, "1 p1 0 1 G +\n\n", "ERROR: Line 1 is blank\\."},
      {"bp_text", false, "1 p1 0 1 G +\n1 p2 0 12kb G +\n",
       "ERROR: \"12kb\" in column 4 of line 1 of .*t.epi is not a number\\."},
      {"gd_text", true, "1 s1 x 1 A G 0.5\n",
       "ERROR: \"x\" in column 3 of line 0 of .*t.esi is not a number\\."},
      {"freq_text", true, "1 s1 0 1 A G 0.5x\n",
       "ERROR: \"0.5x\" in column 7 of line 0 of .*t.esi is not a number\\."},
      {"snp_dup", true, "1 s1 0 1 A G 0.5\n1 s1 0 2 A G 0.5\n", "ERROR: Duplicate SNP : s1\\."},
      {"esi_short", true, "1 s1 0 1 A\n", "ERROR: Line 0 has less than 6 items\\."},
      // An empty tab-separated field: the columns after it would shift (the
      // frequency read as allele 2, rejects_an_empty_field).
      {"esi_empty_a2", true, "1\ts1\t0\t1\tA\tG\t0.5\n1\ts2\t0\t2\tA\t\t0.3\n",
       "ERROR: Line 1 of .*t.esi has an empty field \\(column 6\\): its columns cannot be told "
       "apart\\."},
      {"esi_blank_field", true, "1\ts1\t0\t1\tA\t \tG\t0.5\n", "empty field \\(column 6\\)"},
      {"epi_leading_tab", false, "\tp1\t0\t1\tG\t+\n", "empty field \\(column 1\\)"},
      {"epi_empty_gene", false, "1\tp1\t0\t1\t\t+\n", "empty field \\(column 5\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = at(c.esi ? "t.esi" : "t.epi");
    write_file(path, c.text);
    eqtlInfo info;
    VARN_EXPECT_FATAL(
        c.esi ? read_qpx_esifile(&info, path.c_str()) : read_qpx_epifile(&info, path.c_str()),
        c.message);
  }
}

// A tab at the end of a line holds no field, and a line of blanks only
// separates as it always did.
TEST_F(SummaryTables, TrailingTabsAndBlankSeparatedLinesRead) {
  eqtlInfo info;
  // Two blanks in a row count as one separator, while two tabs in a row enclose an empty field and
  // end the run (esi_empty_a2 above).
  read_esi("1\ts1\t0\t1\tA\tG\t0.5\t\n1  s2  0  2  A  G  0.25\n", &info);
  ASSERT_EQ(info._snpNum, 2u);
  EXPECT_EQ(info.snp_a2, (std::vector<std::string>{"G", "G"}));
  EXPECT_EQ(info.snp_freq, (std::vector<float>{0.5f, 0.25f}));
}

// Missing values and chromosome codes go back to text, -9 to NA and 23 to X. The third column is
// written as 0 even for p1 and s1, which were read with 9 and 3. Frequencies keep six significant
// digits, so 0.123456789 becomes 0.123457.
TEST_F(SummaryTables, WritersWriteTheIncludedEntriesInKeepOrder) {
  eqtlInfo info;
  read_epi("X p1 9 100 G1 +\nna p2 0 NA NA NA\n1 p3 0 5 G3 -\n", &info);
  read_esi("23 s1 3 10 A G 0.5\n1 s2 0 NA C T NA\n2 s3 0 7 T C 0.123456789\n", &info);
  info.probe_keep = {0, 1};
  info.snp_keep = {0, 1, 2};
  {
    BesdSetWriter out(at("o"));
    testing::internal::CaptureStdout();
    write_qpx_epi(out, &info);
    write_qpx_esi(out, &info);
    out.commit();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_CONTAINS(log, "2 probes have been saved in the file " + at("o.epi") + " .\n");
    EXPECT_CONTAINS(log, "3 SNPs have been saved in the file " + at("o.esi") + " .\n");
  }
  EXPECT_EQ(read_file(at("o.epi")), "X\tp1\t0\t100\tG1\t+\nNA\tp2\t0\tNA\tNA\tNA\n");
  EXPECT_EQ(read_file(at("o.esi")),
            "X\ts1\t0\t10\tA\tG\t0.5\n1\ts2\t0\tNA\tC\tT\tNA\n2\ts3\t0\t7\tT\tC\t0.123457\n");
}

// With midpoint set, probe a gives (100 + 201) / 2 = 150, rounded down. Probe b ends at 99, before
// its start, so it keeps its start 100 instead of a midpoint. Probe c has no position and gives NA
// either way. The rows follow probe_keep, which puts c first.
TEST_F(SummaryTables, OmicsAndGenotypeWritersUseMidpointsAndHalfTheDosageMean) {
  EFILE::eInfo e;
  e.probe_chr = {1, 24, 2};
  e.probe_id = {"a", "b", "c"};
  e.probe_bp = {100, 100, -9};
  e.probe_end = {201, 99, -9};
  e.probe_gene = {"G", "H", "NA"};
  e.probe_strand = {'+', '*', '-'};
  e.probe_keep = {2, 0, 1};
  BFILE::bInfo b;
  b.snp_chr = {1, 2};
  b.snp_id = {"s1", "s2"};
  b.snp_bp = {10, 20};
  b.snp_a1 = {"A", "C"};
  b.snp_a2 = {"G", "T"};
  b.snp_keep = {0, 1};
  for (bool midpoint : {true, false}) {
    BesdSetWriter out(at("o"));
    write_qpx_epi(out, &e, midpoint);
    write_qpx_esi(out, &b);
    out.commit();
    EXPECT_EQ(read_file(at("o.epi")),
              midpoint ? "2\tc\t0\tNA\tNA\t-\n1\ta\t0\t150\tG\t+\nY\tb\t0\t100\tH\tNA\n"
                       : "2\tc\t0\tNA\tNA\t-\n1\ta\t0\t100\tG\t+\nY\tb\t0\t100\tH\tNA\n");
    EXPECT_EQ(read_file(at("o.esi")), "1\ts1\t0\t10\tA\tG\tNA\n2\ts2\t0\t20\tC\tT\tNA\n");
  }
  // Until here snp_mu was empty and the frequency column read NA. A mean dosage counts two
  // alleles, so the frequency is half of it: 0.5 gives 0.25 and 2e-05 gives 1e-05.
  b.snp_mu = {0.5, 2e-05};
  BesdSetWriter out(at("o"));
  write_qpx_esi(out, &b);
  out.commit();
  EXPECT_EQ(read_file(at("o.esi")), "1\ts1\t0\t10\tA\tG\t0.25\n2\ts2\t0\t20\tC\tT\t1e-05\n");
}

}  // namespace
