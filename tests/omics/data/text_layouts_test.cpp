/*
 * Checks the text forms of a value matrix: one with an individual per line (efile) and one with a
 * probe per line (tefile). Both readers must fill the same probe-major table set, and both writers
 * must print just the kept rows of it. Number parsing and printing are tested apart from the
 * files, and the remaining tests pin the messages that end a run on bad input or a failed write.
 * Small inputs are written into a temporary directory by the test that uses them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "omics/data/einfo.h"
#include "omics/data/text_layouts.h"
#include "omics_test_util.h"

using namespace EFILE;
using omics_test::InTempDir;
using omics_test::OmicsTest;
using testing_support::read_file;
using testing_support::test_data;
using testing_support::write_file;

namespace {

class TextLayouts : public OmicsTest {};
using TextLayoutsDeathTest = TextLayouts;

// Cells are compared with ==, so the missing marker has to be a value equal to itself; a NaN would
// fail each comparison.
constexpr double NA = MISSING_VALUE;

// The cells of the small fixture, probe-major over 4 probes and 5
// individuals, read off the tokens of tests/data/omics/small.efile.txt.
const std::vector<double> kSmallCells = {
    0.125, 2.75, NA, 7.25, 8.5,          // cg01
    1.5, NA, 4.0625, NA, 0.000001,       // cg02
    NA, 0.333333, 5.5, 0, 12.875,        // cg03
    3, 0.001, NA, 250, 6.1,              // cg04
};

// The text layouts carry only ids and values. The remaining columns must therefore hold their
// defaults, such as -9 for positions and "NA" for genes, whichever layout was read.
void expect_small_set(const eInfo& info) {
  EXPECT_EQ(info.probe_id, (std::vector<std::string>{"cg01", "cg02", "cg03", "cg04"}));
  EXPECT_EQ(info.indi_fid, (std::vector<std::string>{"F1", "F2", "F3", "F4", "F5"}));
  EXPECT_EQ(info.indi_iid, (std::vector<std::string>{"I1", "I2", "I3", "I4", "I5"}));
  EXPECT_EQ(info.values, kSmallCells);
  EXPECT_EQ(info.probe_chr, std::vector<int32_t>(4, -9));
  EXPECT_EQ(info.probe_bp, std::vector<int32_t>(4, -9));
  EXPECT_EQ(info.probe_end, std::vector<int32_t>(4, -9));
  EXPECT_EQ(info.probe_gene, std::vector<std::string>(4, "NA"));
  EXPECT_EQ(info.probe_strand, std::vector<char>(4, '*'));
  EXPECT_EQ(info.indi_father, std::vector<std::string>(5, "0"));
  EXPECT_EQ(info.indi_sex, std::vector<int32_t>(5, -9));
  EXPECT_EQ(info.pheno_count, 1);
  // Individuals are indexed by family and individual id joined with a colon.
  EXPECT_EQ(info.indi_index.at("F3:I3"), 2);
  EXPECT_EQ(info.probe_keep, (std::vector<int32_t>{0, 1, 2, 3}));
}

}  // namespace

// A number must use up the whole token, so "1.5x" is refused. One leading plus is accepted but
// "+-1" is not, and nan, inf, hexadecimal and overflowing values are refused too.
TEST(TextLayoutTokens, NumbersAndMissingTokens) {
  struct {
    const char* token;
    bool ok;
    double value;
  } cases[] = {{"1.5", true, 1.5},  {"+8.5", true, 8.5},   {"-2", true, -2},    {"2.5E2", true, 250},
               {"1e-3", true, 0.001}, {".5", true, 0.5},   {"abc", false, 0},   {"1.5x", false, 0},
               {"", false, 0},       {"+", false, 0},      {"+-1", false, 0},   {"nan", false, 0},
               {"inf", false, 0},    {"1e999", false, 0},  {"0x10", false, 0}};
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(text_layout::parse_number(c.token, v), c.ok) << c.token;
    // The value is checked only on success; a refused token makes no promise about the output
    // variable.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.token;
    }
  }
  // Missing tokens are matched by spelling, not by value: "-9" counts as missing while "-9.0" is a
  // number, and mixed case such as "Na" does not count.
  for (const char* t : {"NA", "na", ".", "-", "-9"}) EXPECT_TRUE(text_layout::is_missing_token(t)) << t;
  for (const char* t : {"Na", "nA", "-9.0", "N"}) EXPECT_FALSE(text_layout::is_missing_token(t)) << t;
}

TEST(TextLayoutTokens, EightDecimalsAsPrintfWritesThem) {
  // Includes negative zero, a tiny negative that rounds to zero but keeps its sign, values near a
  // rounding tie and both extremes of magnitude.
  const double values[] = {0,     -0.0,   1.0 / 3, 2.5e-9, 1.5e-8, 0.125, -1e-10, 123456789.123456789,
                           -7.25, 1e300,  5e-324,  0.1,    2.0 / 3, 999999999.99999999};
  for (double v : values) {
    // 1e300 needs 301 digits, a point and 8 decimals, 310 characters in all, so 512 is enough. The
    // formatter returns the end of its text, where the test puts the terminator.
    char expected[512], got[512];
    std::snprintf(expected, sizeof expected, "%.8f", v);
    *text_layout::format_fixed8(v, got) = '\0';
    EXPECT_STREQ(got, expected);
  }
}

TEST_F(TextLayouts, EfileAndBothTefileFormsGiveTheSameSet) {
  eInfo info;
  init_einfo(&info);
  testing::internal::CaptureStdout();
  // The last three arguments are the file type, whether the family id is left out, and the value
  // type.
  read_efile(test_data("omics/small.efile.txt").c_str(), &info, 0, false, 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "4 probes are included from the transposed file");
  EXPECT_CONTAINS(out, "5 individuals are scanned from the transposed file");
  EXPECT_CONTAINS(out, "Gene expression data for 4 probes of 5 individuals have been included from the file");
  EXPECT_EQ(info.file_type, 0);
  EXPECT_EQ(info.value_type, 2);
  expect_small_set(info);

  // The tefile holds a lower-case "na", which counts as missing as it does
  // in an efile.
  eInfo t;
  init_einfo(&t);
  read_efile_t(test_data("omics/small.tefile.txt").c_str(), &t, 1, false, 2);
  EXPECT_EQ(t.file_type, 1);
  expect_small_set(t);
}

TEST_F(TextLayouts, NoFidUsesTheIndividualIdTwice) {
  InTempDir dir("text_nofid");
  // Both files hold the same data, one the transpose of the other. Stored by probe, a is 1, 3 and
  // b is 2, missing.
  write_file("e.txt", "IID a b\nS1 1 2\nS2 3 NA\n");
  write_file("t.txt", "ID S1 S2\na 1 3\nb 2 na\n");
  eInfo e, t;
  init_einfo(&e);
  init_einfo(&t);
  read_efile("e.txt", &e, 0, true, 0);
  read_efile_t("t.txt", &t, 0, true, 0);
  for (const eInfo* info : {&e, &t}) {
    EXPECT_EQ(info->indi_fid, (std::vector<std::string>{"S1", "S2"}));
    EXPECT_EQ(info->indi_iid, (std::vector<std::string>{"S1", "S2"}));
    // With no family id in the file, the individual id fills both halves of the key.
    EXPECT_EQ(info->indi_index.count("S2:S2"), 1u);
    EXPECT_EQ(info->values, (std::vector<double>{1, 3, 2, NA}));
  }
}

TEST_F(TextLayouts, WritersCompose) {
  InTempDir dir("text_write");
  eInfo info;
  init_einfo(&info);
  read_efile(test_data("omics/small.efile.txt").c_str(), &info, 0, false, 2);
  // Writers go through the keep lists: rows 0 and 2 are cg01 and cg03, and rows 1, 2 and 4 are I2,
  // I3 and I5.
  info.probe_keep = {0, 2};
  info.indi_keep = {1, 2, 4};
  write_efile("out.efile", &info, false);
  EXPECT_EQ(read_file("out.efile"),
            "FID IID cg01 cg03\n"
            "F2 I2 2.75000000 0.33333300\n"
            "F3 I3 NA 5.50000000\n"
            "F5 I5 8.50000000 12.87500000\n");
  // This layout is separated by tabs and has no family ids, unlike the efile above.
  write_tefile("out.tefile", &info, false);
  EXPECT_EQ(read_file("out.tefile"),
            "ID\tI2\tI3\tI5\n"
            "cg01\t2.75000000\tNA\t8.50000000\n"
            "cg03\t0.33333300\t5.50000000\t12.87500000\n");
  // Mean imputation: cg01 over I2, I3, I5 has mean (2.75 + 8.5) / 2.
  write_efile("imputed.efile", &info, true);
  // The mean is taken over the kept individuals only, 11.25 / 2 = 5.625. All present cg01 values
  // would give 18.625 / 4 = 4.65625 instead.
  EXPECT_EQ(read_file("imputed.efile"),
            "FID IID cg01 cg03\n"
            "F2 I2 2.75000000 0.33333300\n"
            "F3 I3 5.62500000 5.50000000\n"
            "F5 I5 8.50000000 12.87500000\n");
}

TEST_F(TextLayouts, ImputingAProbeWithoutValuesWritesNA) {
  InTempDir dir("text_impute_na");
  write_file("e.txt", "FID IID a b\nF1 I1 NA 1\nF2 I2 NA 2\n");
  eInfo info;
  init_einfo(&info);
  read_efile("e.txt", &info, 0, false, 2);
  // Probe a has no present value and so no mean to fill in; its cells stay NA even with imputation
  // on.
  write_tefile("out.tefile", &info, true);
  EXPECT_EQ(read_file("out.tefile"), "ID\tI1\tI2\na\tNA\tNA\nb\t1.00000000\t2.00000000\n");
}

TEST_F(TextLayouts, TefileWrittenThenReadWithNoFidRoundTrips) {
  InTempDir dir("text_roundtrip");
  eInfo info;
  init_einfo(&info);
  read_efile(test_data("omics/small.efile.txt").c_str(), &info, 0, false, 2);
  write_tefile("t.txt", &info, false);
  eInfo back;
  init_einfo(&back);
  // The written file has no family id line, so it has to be read in the form without one, and the
  // family ids come back as individual ids.
  read_efile_t("t.txt", &back, 0, true, 2);
  EXPECT_EQ(back.indi_fid, back.indi_iid);
  EXPECT_EQ(back.probe_id, info.probe_id);
  ASSERT_EQ(back.values.size(), info.values.size());
  // Eight decimals round a value by at most half of 1e-8, which is the tolerance here.
  for (std::size_t e = 0; e < info.values.size(); ++e) EXPECT_NEAR(back.values[e], info.values[e], 5e-9);
}

TEST_F(TextLayoutsDeathTest, ReaderErrors) {
  InTempDir dir("text_errors");
  // The empty last line is read as a second individual with empty ids, not skipped.
  write_file("trailing.txt", "FID IID a\nF1 I1 1\n\n");
  write_file("short.txt", "FID IID a b\nF1 I1 1\n");
  write_file("short_nofid.txt", "IID a b\nS1 1\n");
  write_file("dup_probe.txt", "FID IID a a\nF1 I1 1 2\n");
  write_file("dup_indi.txt", "FID IID a\nF1 I1 1\nF1 I1 2\n");
  write_file("t_short.txt", "FID F1 F2\nIID I1 I2\np 1\n");
  write_file("t_dup.txt", "ID S1 S2\np 1 2\np 3 4\n");
  write_file("t_header.txt", "FID F1 F2 F3\nIID I1 I2\np 1 2\n");
  eInfo info;
  VARN_EXPECT_FATAL(read_efile("trailing.txt", &info, 0, false, 2),
                    "ERROR: Inconsistent element number found in line 2 with FID:  and IID  \\.");
  VARN_EXPECT_FATAL(read_efile("short.txt", &info, 0, false, 2),
                    "ERROR: Inconsistent element number found in line 1 with FID: F1 and IID I1 \\.");
  VARN_EXPECT_FATAL(read_efile("short_nofid.txt", &info, 0, true, 2),
                    "ERROR: Inconsistent element number found in line 1 with IID S1 \\.");
  VARN_EXPECT_FATAL(read_efile("dup_probe.txt", &info, 0, false, 2), "ERROR: Duplicate probe a \\.");
  VARN_EXPECT_FATAL(read_efile("dup_indi.txt", &info, 0, false, 2),
                    "ERROR: Duplicate individual with FID: F1 and IID I1\\.");
  VARN_EXPECT_FATAL(read_efile_t("t_short.txt", &info, 0, false, 2),
                    "ERROR: Inconsistent element number found in line 1 with probe ID p \\.");
  VARN_EXPECT_FATAL(read_efile_t("t_dup.txt", &info, 0, true, 2), "ERROR: Duplicate probe p \\.");
  VARN_EXPECT_FATAL(read_efile_t("t_header.txt", &info, 0, false, 2),
                    "ERROR: The family ID line and the individual ID line of t_header\\.txt name "
                    "different numbers of individuals \\(3 and 2\\)\\.");
  // A failed open is reported with "Error:", not the upper-case "ERROR:" of the other messages.
  VARN_EXPECT_FATAL(read_efile("nowhere.txt", &info, 0, false, 2), "Error: Failed to open nowhere\\.txt\\.");
}

TEST_F(TextLayoutsDeathTest, rejects_non_numeric_value_naming_file_line_and_token) {
  InTempDir dir("text_bad_token");
  write_file("bad_token.txt", "FID IID a b\nF1 I1 1 2\nF2 I2 3 x7\n");
  write_file("t_bad.txt", "ID S1 S2\np 1 2\nq 3 n/a\n");
  eInfo info;
  VARN_EXPECT_FATAL(read_efile("bad_token.txt", &info, 0, false, 2),
                    "ERROR: Invalid value \"x7\" found in line 3 of bad_token\\.txt\\.");
  // "n/a" is not one of the missing tokens, so it is refused as a bad number.
  VARN_EXPECT_FATAL(read_efile_t("t_bad.txt", &info, 0, true, 2),
                    "ERROR: Invalid value \"n/a\" found in line 3 of t_bad\\.txt\\.");
}

TEST_F(TextLayoutsDeathTest, negative_values_of_value_type_zero_end_the_run_with_a_message) {
  InTempDir dir("text_negative");
  write_file("negative.txt", "FID IID a b\nF1 I1 1 -2\n");
  eInfo info;
  // Value type 0 does not allow negatives, and the file type chooses the wording: 0 speaks of TPM,
  // 1 of a beta value.
  VARN_EXPECT_FATAL(read_efile("negative.txt", &info, 0, false, 0), "ERROR: TPM of probe b should be positive\\.");
  VARN_EXPECT_FATAL(read_efile("negative.txt", &info, 1, false, 0),
                    "ERROR: Beta value of probe b should be positive\\.");
  init_einfo(&info);
  read_efile("negative.txt", &info, 0, false, 2);  // value type "other" takes negatives
  // With one individual, the second stored value is that of probe b.
  EXPECT_EQ(info.values[1], -2);
}

TEST_F(TextLayoutsDeathTest, AFullDiskIsAnErrorNotASave) {
  InTempDir dir("text_full");
  eInfo info;
  init_einfo(&info);
  read_efile(test_data("omics/small.efile.txt").c_str(), &info, 0, false, 2);
  // On Linux /dev/full opens normally but refuses writes for lack of space. Output this small can
  // sit in a buffer, so the failure may not show until the flush or close, and the writers have to
  // notice it there too.
  VARN_EXPECT_FATAL(write_efile("/dev/full", &info, false), "ERROR: in writing text file /dev/full \\.");
  VARN_EXPECT_FATAL(write_tefile("/dev/full", &info, false), "ERROR: in writing text file /dev/full \\.");
}
