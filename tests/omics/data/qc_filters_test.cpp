/*
 * Exercises the filters that drop probes or individuals from an omics data set, and the
 * conversions between beta and M-values. A filter shortens `probe_keep` or `indi_keep` and the
 * matching index, so the tests check the surviving IDs, the printed counts and, where a filter
 * writes one, the list of removed items. Because filtering changes the set itself, a test that
 * compares two filters copies the set before the first. A filter that would leave nothing ends the
 * run, unless the set is one task's slice; those endings are checked in a death-test child, which
 * leaves the test's own set unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "omics/data/bod_files.h"
#include "omics/data/einfo.h"
#include "omics/data/qc_filters.h"
#include "omics_test_util.h"

using namespace EFILE;
using omics_test::included_iids;
using omics_test::included_probe_ids;
using omics_test::InTempDir;
using omics_test::OmicsTest;
using omics_test::words;
using testing_support::file_exists;
using testing_support::read_lines;
using testing_support::test_data;
using testing_support::write_file;

namespace {

// The qc fixture: beta values (methylation, value type 0) of 24 probes and
// 12 individuals. The surviving sets pinned below were computed with numpy
// by `/usr/bin/python3 tests/tools/qc_expected.py`.
class QcFilters : public OmicsTest {
 protected:
  // Rebuilds the set for each test, since filters shrink it. The individual and probe tables are
  // read before the .bod values, and stdout is captured so that the readers' messages stay out of
  // the test's output.
  void SetUp() override {
    OmicsTest::SetUp();
    testing::internal::CaptureStdout();
    const std::string prefix = test_data("omics/qc");
    init_einfo(&info);
    read_eii((prefix + ".oii").c_str(), &info);
    read_epi((prefix + ".opi").c_str(), &info);
    read_beed((prefix + ".bod").c_str(), &info);
    testing::internal::GetCapturedStdout();
  }
  // Runs `filter`, returning what it printed.
  template <typename F>
  std::string run(F filter) {
    testing::internal::CaptureStdout();
    filter();
    return testing::internal::GetCapturedStdout();
  }
  eInfo info;
};
using QcFiltersDeathTest = QcFilters;

const char* kAllProbes =
    "q00 q01 q02 q03 q04 q05 q06 q07 q08 q09 q10 q11 q12 q13 q14 q15 q16 q17 q18 q19 q20 q21 q22 q23";

}  // namespace

TEST_F(QcFilters, StandardDeviation) {
  std::string out = run([&] { std_probe_filtering(&info, 0.02); });
  EXPECT_EQ(included_probe_ids(info), words("q00 q03 q05 q06 q07 q09 q11 q13 q16 q19 q21"));
  EXPECT_CONTAINS(out, "Excluding sites with low variance (std < 0.020000)...\n");
  EXPECT_CONTAINS(out, "13 of 24 sites are Excluded with low variance (std < 0.020000) and 11 sites left.\n");
  // The index is narrowed together with `probe_keep`, yet survivors keep their original table
  // rows: both hold row numbers, not positions among the 11 left.
  for (int32_t p : info.probe_keep) EXPECT_EQ(info.probe_index.at(info.probe_id[p]), p);
  EXPECT_EQ(info.probe_index.size(), 11u);
}

TEST_F(QcFilters, MeanBetaThresholds) {
  std::string out = run([&] { filtering_constitutive_probes(&info, 0.9, 0.1); });
  EXPECT_EQ(included_probe_ids(info), words("q00 q02 q03 q04 q06 q08 q12 q13 q15 q16 q17 q19 q20"));
  EXPECT_CONTAINS(out, "11 of 24 sites are Excluded with upper beta threshold 0.900000 and lower beta "
                       "threshold 0.100000 and 13 sites left.\n");
}

TEST_F(QcFilters, MeanBetaThresholdsOnMValuesAreConverted) {
  // The conversion switches the value type, and the filter then turns the beta thresholds into
  // M-values itself, so the caller still passes 0.9 and 0.1.
  run([&] { beta_2_m(&info); });
  std::string out = run([&] { filtering_constitutive_probes(&info, 0.9, 0.1); });
  // The mean M-value of q19 lies outside (log2(1/9), log2(9)) although its
  // mean beta value lies inside (0.1, 0.9).
  EXPECT_EQ(included_probe_ids(info), words("q00 q02 q03 q04 q06 q08 q12 q13 q15 q16 q17 q20"));
  // log2(0.9 / 0.1) = log2(9) = 3.169925
  EXPECT_CONTAINS(out, "Excluding constitutively methylated/unmethylated sites with upper m threshold "
                       "3.169925 and lower m threshold -3.169925 ...\n");
  EXPECT_CONTAINS(out, "12 of 24 sites are Excluded with upper beta threshold 3.169925 and lower beta threshold -3.169925 and 12 sites left.\n");
}

TEST_F(QcFilters, MissingRatioOfProbesListsWhatItRemoved) {
  // The filter writes rm.probe.list into the current directory, so the temporary directory has to
  // be in place before it runs.
  InTempDir dir("qc_missing_probe");
  std::string out = run([&] { filtering_with_missingratio(&info, 0.1); });
  EXPECT_EQ(included_probe_ids(info), words("q02 q03 q04 q05 q07 q09 q10 q11 q15 q17 q18 q19 q20 q22"));
  EXPECT_EQ(read_lines("rm.probe.list"), words("q00 q01 q06 q08 q12 q13 q14 q16 q21 q23"));
  EXPECT_CONTAINS(out, "10 probes to remove have been saved in file rm.probe.list.\n");
  EXPECT_CONTAINS(out, "10 of 24 probes are excluded with a missing value threshold (0.100000) and 14 sites left.\n");
}

TEST_F(QcFilters, MissingRatioOfIndividualsListsWhatItRemoved) {
  InTempDir dir("qc_missing_indi");
  std::string out = run([&] { filtering_indi_missingratio(&info, 0.2); });
  EXPECT_EQ(included_iids(info), words("S0 S1 S2 S4 S6 S7 S8 S9 S10"));
  EXPECT_EQ(read_lines("rm.indi.list"), (std::vector<std::string>{"Q3\tS3", "Q5\tS5", "Q11\tS11"}));
  EXPECT_EQ(info.indi_index.count("Q5:S5"), 0u);
  EXPECT_EQ(info.indi_index.size(), 9u);
  EXPECT_CONTAINS(out, "3 of 12 individuals are excluded with a missing value threshold (0.200000) and 9 sites left.\n");
}

TEST_F(QcFilters, RatioFiltersAtTheirEdges) {
  InTempDir dir("qc_ratio_edges");
  // One of ten missing passes a ratio of 0.1, two fail; zeros count like
  // missing values in the zero-ratio filter, which keeps missing values in
  // the denominator.
  eInfo e;
  // Values lie probe by probe, ten per probe here, so P1 starts at element 10 and P2 at 20.
  omics_test::make_tables(&e, 10, 3);
  e.values.assign(30, 0.5);
  e.values[0] = MISSING_VALUE;                                 // P0: one missing
  e.values[10] = e.values[11] = MISSING_VALUE;                 // P1: two missing
  e.values[20] = e.values[21] = 0;                             // P2: two zeros
  // Copied before the first filter, which removes P1 from `e`; the zero-ratio check needs all
  // three probes.
  eInfo z = e;
  run([&] { filtering_with_missingratio(&e, 0.1); });
  EXPECT_EQ(included_probe_ids(e), words("P0 P2"));
  EXPECT_EQ(read_lines("rm.probe.list"), words("P1"));
  std::string out = run([&] { filtering_with_zeroratio(&z, 0.1); });
  // P2 has 2 zeros in 10, a ratio of 0.2 above 0.1, and goes. The missing values of P0 and P1 are
  // not zeros, so both stay.
  EXPECT_EQ(included_probe_ids(z), words("P0 P1"));
  EXPECT_CONTAINS(out, "1 of 3 probes are excluded with a zero count ratio threshold (0.100000) and 2 probes left.\n");

  // With nobody included every probe's ratio is undefined and fails, which
  // leaves no probe: the run ends naming the filter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the filters run OpenMP loops
  eInfo nobody;
  omics_test::make_tables(&nobody, 2, 2);
  nobody.values.assign(4, 1);
  nobody.indi_keep.clear();
  VARN_EXPECT_FATAL(filtering_with_missingratio(&nobody, 0.5),
                    "Error: no probe is left after --missing-ratio-probe 0\\.5\\.\n");
}

// Filters that leave no probe or no individual end the run naming the
// filter and its value.
TEST_F(QcFilters, FiltersThatLeaveNothingEndTheRun) {
  // This style starts the child process afresh; a plain fork would carry over only the calling
  // thread and not the OpenMP workers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the filters run OpenMP loops
  InTempDir dir("qc_nothing_left");
  eInfo e;
  omics_test::make_tables(&e, 4, 2);
  e.values = {1, 2, 3, 4, 0.1, 0.1, 0.1, 0.2};
  VARN_EXPECT_FATAL(std_probe_filtering(&e, 2), "Error: no probe is left after --sd-min 2\\.\n");
  // Type 0 marks beta values, so 0.9 and 0.1 apply unconverted. The means of the values set next,
  // 0.9675 and 0.02, lie outside them on either side.
  e.value_type = 0;
  e.values = {0.95, 0.96, 0.97, 0.99, 0.01, 0.02, 0.03, 0.02};
  VARN_EXPECT_FATAL(filtering_constitutive_probes(&e, 0.9, 0.1),
                    "Error: no probe is left after --upper-beta 0\\.9 --lower-beta 0\\.1\\.\n");
  // I0 and I1 miss the first probe, I2 and I3 the second: each individual lacks 1 of 2 values, 0.5
  // against a limit of 0.2.
  e.values = {MISSING_VALUE, MISSING_VALUE, 1, 1, 1, 1, MISSING_VALUE, MISSING_VALUE};
  VARN_EXPECT_FATAL(filtering_indi_missingratio(&e, 0.2),
                    "Error: no individual is left after --missing-ratio-indi 0\\.2\\.\n");
  // One task's slice of a split run may be filtered away: its share of the
  // whole is empty.
  e.task_slice = true;
  // The values and limit that were fatal at the start of this test now return with an empty
  // `probe_keep`, so code that handles a slice must accept a set without probes.
  e.values = {1, 2, 3, 4, 0.1, 0.1, 0.1, 0.2};
  run([&] { std_probe_filtering(&e, 2); });
  EXPECT_TRUE(e.probe_keep.empty());
}

TEST_F(QcFilters, DetectionPValuesByMethod) {
  const std::string file = test_data("omics/qc.dpval.txt");
  eInfo m1 = info;
  std::string out = run([&] { filtering_with_detpval(&info, file.c_str(), 0.05, 0.1, 0.1, 0, false); });
  EXPECT_EQ(included_probe_ids(info), words("q04 q08 q10 q11 q15 q18 q19"));
  EXPECT_EQ(included_iids(info).size(), 12u);
  // The individual without a match in the p-value file is not dropped: 11 are matched but all 12
  // stay included, as checked above.
  EXPECT_CONTAINS(out, "Total 11 individuals are matched between methylation data (12 individuals) and "
                       "detection p-value file (12 individuals).\n");
  EXPECT_CONTAINS(out, "Only detection p-values of common individuals are taken into account.\n");
  EXPECT_CONTAINS(out, "Total 25 probes have been read from file " + file +
                           " and 24 probes were matched with .opi file.\n");
  EXPECT_CONTAINS(out, "17 probes have been excluded and 7 probes remained.\n");

  // Method 1 removes individuals as well as probes: S1 and S10 go here, while method 0 left all
  // the individuals in.
  out = run([&] { filtering_with_detpval(&m1, file.c_str(), 0.05, 0.1, 0.1, 1, false); });
  EXPECT_EQ(included_probe_ids(m1),
            words("q00 q01 q02 q03 q04 q05 q06 q07 q08 q09 q10 q11 q12 q14 q15 q16 q18 q19 q20 q21 q22 q23"));
  EXPECT_EQ(included_iids(m1), words("S0 S2 S3 S4 S5 S6 S7 S8 S9 S11"));
  EXPECT_CONTAINS(out, "2 probes have been excluded and 22 probes remained. \n");
  EXPECT_CONTAINS(out, "2 individuals have been excluded and 10 individuals remained. \n");
}

TEST_F(QcFiltersDeathTest, DetectionPValueEdges) {
  InTempDir dir("qc_dpval");
  // A p-value equal to the threshold is no failure; one above 1 stops.
  eInfo e;
  omics_test::make_tables(&e, 2, 2);
  e.file_type = 1;
  e.values.assign(4, 0.5);
  write_file("edge.txt", "ID F0 F1\nP0 0.05 0.01\nP1 0.0500001 0\n");
  write_file("edge_fid.txt", "FID F0 F1\nIID I0 I1\nP0 0.05 0.01\nP1 0.0500001 0\n");
  write_file("high.txt", "FID F0 F1\nIID I0 I1\nP0 0.05 1.5\n");
  write_file("missing.txt", "FID F0 F1\nIID I0 I1\nP0 0.05 NA\n");
  write_file("short.txt", "FID F0 F1\nIID I0 I1\nP0 0.05\n");
  write_file("none.txt", "FID A B\nIID A B\nP0 0.05 0.01\n");
  // This call runs in the test itself and removes P1 from `e`, so the cases after it work with P0
  // alone. P0 stays because 0.05 equals the threshold, while 0.0500001 on P1 exceeds it.
  run([&] { filtering_with_detpval(&e, "edge_fid.txt", 0.05, 0.01, 0.01, 0, false); });
  EXPECT_EQ(included_probe_ids(e), words("P0"));
  VARN_EXPECT_FATAL(filtering_with_detpval(&e, "high.txt", 0.05, 0.01, 0.01, 0, false),
                    "ERROR: Detection p-value value should be between 0 and 1 in line 1\\.");
  VARN_EXPECT_FATAL(filtering_with_detpval(&e, "missing.txt", 0.05, 0.01, 0.01, 0, false),
                    "ERROR: Detection p-value is missing in line 1 with probe ID P0 \\.");
  VARN_EXPECT_FATAL(filtering_with_detpval(&e, "short.txt", 0.05, 0.01, 0.01, 0, false),
                    "ERROR: Inconsistent element number found in line 1 with probe ID P0 \\.");
  VARN_EXPECT_FATAL(filtering_with_detpval(&e, "none.txt", 0.05, 0.01, 0.01, 0, false),
                    "ERROR: No individuals in common between detection p-value file and bod file\\.");
  // With --no-fid the single header line gives F0:F0, which the set lacks.
  VARN_EXPECT_FATAL(filtering_with_detpval(&e, "edge.txt", 0.05, 0.01, 0.01, 0, true),
                    "ERROR: No individuals in common");
  e.file_type = 0;
  VARN_EXPECT_FATAL(filtering_with_detpval(&e, "edge_fid.txt", 0.05, 0.01, 0.01, 0, false),
                    "ERROR: No methylation data found\\.");
}

TEST_F(QcFilters, DetectionMethodOneRoundsTheProbeLimitUp) {
  // n = 150 and a probe ratio of 0.01: the limit is ceil(1.5) = 2, so a probe
  // needs three failing individuals to go.
  InTempDir dir("qc_dpval_limit");
  eInfo e;
  omics_test::make_tables(&e, 150, 2);
  e.file_type = 1;
  e.values.assign(300, 0.5);
  std::string fid = "FID", iid = "IID", p0 = "P0", p1 = "P1";
  for (int k = 0; k < 150; ++k) {
    fid += " F" + std::to_string(k);
    iid += " I" + std::to_string(k);
    // P0 fails for 2 individuals, which is at the limit of 2 and passes; P1 fails for 3 and goes.
    // Truncating 1.5 to 1 would remove P0 too.
    p0 += k < 2 ? " 0.5" : " 0.01";
    p1 += k < 3 ? " 0.5" : " 0.01";
  }
  write_file("dp.txt", fid + "\n" + iid + "\n" + p0 + "\n" + p1 + "\n");
  run([&] { filtering_with_detpval(&e, "dp.txt", 0.05, 0.01, 1.0, 1, false); });
  EXPECT_EQ(included_probe_ids(e), words("P0"));
  // One probe is left, so the individual limit is ceil(1 * 1.0) = 1: I0 and
  // I1 failed on both probes and go, I2 failed once and stays.
  EXPECT_EQ(e.indi_keep.size(), 148u);
  // Failures are counted over both probes, the removed P1 included, though the limit comes from
  // the one probe left: I1 has 2 failures against 1.
  EXPECT_EQ(e.indi_index.count("F1:I1"), 0u);
  EXPECT_EQ(e.indi_index.count("F2:I2"), 1u);
}

TEST(BetaMConversion, ClampedEndsAndTheInverse) {
  // Beta 0 would give log2(0) and beta 1 a division by zero, so both ends are clamped to finite
  // M-values.
  EXPECT_EQ(beta_to_m_value(0), std::log2(1e-300));
  EXPECT_EQ(beta_to_m_value(1), std::log2(9999999171.59636));
  EXPECT_NEAR(beta_to_m_value(0.2), -2, 1e-12);
  EXPECT_NEAR(beta_to_m_value(0.8), 2, 1e-12);
  EXPECT_EQ(beta_to_m_value(0.5), 0);
  EXPECT_NEAR(m_to_beta_value(std::log2(1e-300)), 1e-300, 1e-310);
  const double top = m_to_beta_value(std::log2(9999999171.59636));
  // A clamped 1 comes back just under 1, not as exactly 1, so the round trip at this end is only
  // close.
  EXPECT_LT(top, 1);
  EXPECT_GT(top, 1 - 1e-9);
  EXPECT_EQ(m_to_beta_value(0), 0.5);
  EXPECT_NEAR(m_to_beta_value(-2), 0.2, 1e-15);
  EXPECT_EQ(m_to_beta_value(2000), 1.0);  // 2^2000 overflows; the limit is 1
  EXPECT_EQ(m_to_beta_value(-2000), 0.0);
}

TEST_F(QcFilters, beta_outside_unit_interval_becomes_missing_under_beta2m) {
  eInfo e;
  omics_test::make_tables(&e, 5, 1);
  e.value_type = 0;
  e.values = {0.5, 1.2, -0.1, MISSING_VALUE, 0.8};
  std::string out = run([&] { beta_2_m(&e); });
  EXPECT_EQ(e.value_type, 1);
  EXPECT_EQ(e.values[0], 0);
  EXPECT_EQ(e.values[1], MISSING_VALUE);
  EXPECT_EQ(e.values[2], MISSING_VALUE);
  EXPECT_EQ(e.values[3], MISSING_VALUE);
  EXPECT_NEAR(e.values[4], 2, 1e-12);
  // The count covers 1.2 and -0.1 only; the value that was already missing is not among them,
  // though the next message counts all 5.
  EXPECT_CONTAINS(out, "WARNING: 2 beta-values outside the range from 0 to 1 have been set to missing.\n");
  EXPECT_CONTAINS(out, "Transformation of 5 beta-values to m-values has finished.\n");

  out = run([&] { m_2_beta(&e); });
  EXPECT_EQ(e.value_type, 0);
  EXPECT_EQ(e.values[0], 0.5);
  // Missing values pass through both conversions unchanged, so 1.2 and -0.1, once set to missing,
  // cannot come back.
  EXPECT_EQ(e.values[3], MISSING_VALUE);
  EXPECT_NEAR(e.values[4], 0.8, 1e-15);

  // Conversions that do not match the value type only warn.
  eInfo other;
  omics_test::make_tables(&other, 1, 1);
  // `make_tables` leaves value type 2, neither beta (0) nor M (1), so both conversions warn and
  // change nothing.
  other.values = {0.3};
  out = run([&] { beta_2_m(&other); });
  EXPECT_CONTAINS(out, "WARNING: This data are not beta-values. Transformation would not be performed.\n");
  out = run([&] { m_2_beta(&other); });
  EXPECT_CONTAINS(out, "WARNING: This data are not m-values. Transformation would not be performed.\n");
  EXPECT_EQ(other.values[0], 0.3);
  EXPECT_EQ(other.value_type, 2);
}

TEST_F(QcFilters, probe_without_values_has_missing_mean_and_variance) {
  eInfo e;
  omics_test::make_tables(&e, 4, 4);
  const double NA = MISSING_VALUE;
  e.values = {1, 2, 3, 100,  // P0: individual 3 excluded below
              NA, NA, NA, 5,  // P1: no present value among the included
              7, NA, NA, 0,   // P2: one present value
              2, 4, NA, 1};
  // Statistics follow `indi_keep`: without individual 3 the mean of P0 is (1 + 2 + 3) / 3 = 2, not
  // 26.5.
  e.indi_keep = {0, 1, 2};
  e.probe_keep = {0, 2};  // means are computed for every table row anyway
  cal_var_mean(&e, true, true);
  ASSERT_EQ(e.probe_mean.size(), 4u);
  EXPECT_EQ(e.probe_mean[0], 2);
  EXPECT_EQ(e.probe_var[0], 1);
  EXPECT_EQ(e.probe_mean[1], MISSING_VALUE);
  // The variance divides by the number of present values less one: P3 has 2 and 4, so (1 + 1) / 1
  // = 2. One value, as in P2, gives a mean but no variance.
  EXPECT_EQ(e.probe_var[1], MISSING_VALUE);
  EXPECT_EQ(e.probe_mean[2], 7);
  EXPECT_EQ(e.probe_var[2], MISSING_VALUE);
  EXPECT_EQ(e.probe_mean[3], 3);
  EXPECT_EQ(e.probe_var[3], 2);
}

TEST_F(QcFiltersDeathTest, MeanBetaNeedsMethylationValues) {
  info.value_type = 2;
  VARN_EXPECT_FATAL(filtering_constitutive_probes(&info, 0.9, 0.1), "ERROR: No methylation data found\\.");
}

TEST_F(QcFilters, EqualValuesFailAnyPositiveSdAndAllPassWithoutFilters) {
  eInfo e;
  omics_test::make_tables(&e, 3, 2);
  e.values = {4, 4, 4, 1, 2, 3};
  // P0 is constant, so its standard deviation 0 falls below even 1e-12; P1 has 1 and stays.
  run([&] { std_probe_filtering(&e, 1e-12); });
  EXPECT_EQ(included_probe_ids(e), words("P1"));
  EXPECT_EQ(included_probe_ids(info), words(kAllProbes));
}
