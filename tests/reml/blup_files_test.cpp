// Individual BLUP file reader and the probe BLUP effects: narrowing to the
// file's individuals, the later line of a repeated individual, trailing
// separators, untestable probes, and the refused layouts.
#include "reml/blup_files.h"

#include <gtest/gtest.h>

#include <string>

#include "omics/data/omics_test_util.h"
#include "support/test_support.h"

namespace {

using EFILE::MISSING_VALUE;

// Five individuals F0:I0 .. F4:I4; the file skips I3 (a line with IDs only),
// repeats I1 (the second line wins) and names an unknown I9.
const char* const kBlupFile =
    "F4 I4 -0.1 0.3 0.9 0.9\t\n"
    "F0 I0 0.25 0.1 0.2 0.2\t\n"
    "F2\tI2\t1.5  -2 0.4 0.4\n"
    "F1 I1 9 9 9 9\n"
    "F9 I9 1 1 1 1\n"
    "\n"
    "F1 I1 -0.75 0.5 0.1 0.1\t\t\n"
    "F3 I3\n";

void fill_probes(EFILE::eInfo* info) {
  omics_test::make_tables(info, 5, 4);
  info->values = {1.0,           2.0,           3.0,           4.0, 5.0,
                  0.5,           MISSING_VALUE, -1.0,          9.0, 2.0,
                  MISSING_VALUE, MISSING_VALUE, MISSING_VALUE, 1.0, MISSING_VALUE,
                  7.0,           7.0,           7.0,           7.0, 7.0};
}

TEST(BlupFiles, ReaderKeepsTheFilesIndividualsAndTheFirstNumberOfEachPair) {
  omics_test::InTempDir dir("blup_read");
  testing_support::write_file(dir.file("a.indi.blp"), kBlupFile);
  EFILE::eInfo info;
  fill_probes(&info);
  testing::internal::CaptureStdout();
  EFILE::read_indi_blup(&info, dir.file("a.indi.blp"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "BLUP solution to the total genetic effects for 4 individuals have been "
                       "read from [" + dir.file("a.indi.blp") + "].\n");
  EXPECT_EQ(omics_test::included_iids(info), (std::vector<std::string>{"I0", "I1", "I2", "I4"}));
  ASSERT_EQ(info.indi_blup.rows(), 4);
  ASSERT_EQ(info.indi_blup.cols(), 2);
  Eigen::MatrixXd expected(4, 2);
  expected << 0.25, 0.2, -0.75, 0.1, 1.5, 0.4, -0.1, 0.9;
  EXPECT_EQ(info.indi_blup, expected);
}

TEST(BlupFiles, ProbeEffectsMatchNumpyAndLeaveUninformativeProbesAtZero) {
  omics_test::InTempDir dir("blup_probe");
  testing_support::write_file(dir.file("a.indi.blp"), kBlupFile);
  EFILE::eInfo info;
  fill_probes(&info);
  testing::internal::CaptureStdout();
  EFILE::blup_probe_geno(&info, dir.file("out").c_str(), dir.file("a.indi.blp").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string name = dir.file("out.probe.blp");
  EXPECT_CONTAINS(out, "Calculating the BLUP solution to probe effects ...\n");
  EXPECT_CONTAINS(out, "Writing BLUP solutions of probe effects for 4 probes to [" + name + "].\n");
  EXPECT_CONTAINS(out, "BLUP solutions of probe effects for 4 probes have been saved in the file [" +
                           name + "].\n");
  // /usr/bin/python3 tests/tools/probe_stats_reference.py, "probe BLUP effects":
  // P2 has no present value among the kept individuals, P3 no variance.
  EXPECT_EQ(testing_support::read_file(name), "P0\t0.0235714\t\nP1\t-0.355556\t\nP2\t0\t\nP3\t0\t\n");
}

TEST(BlupFiles, HandWorkedEffectWithUnitScaleAndVarianceTwo) {
  // All values present, mean 0, variance 2: b = sum x_i g_i / (2 m).
  omics_test::InTempDir dir("blup_hand");
  testing_support::write_file(dir.file("h.blp"), "F0 I0 1 0 0 0\nF1 I1 2 0 0 0\nF2 I2 -1 0 0 0\n");
  EFILE::eInfo info;
  omics_test::make_tables(&info, 3, 2);
  info.values = {-1.0, 0.0, 1.0, 1.0, 1.0, -2.0};
  info.probe_mean = {0.0, 0.0};
  info.probe_var = {2.0, 2.0};
  testing::internal::CaptureStdout();
  EFILE::blup_probe_geno(&info, dir.file("h").c_str(), dir.file("h.blp").c_str());
  testing::internal::GetCapturedStdout();
  // probe 0: (-1*1 + 0*2 + 1*-1) / 4 = -0.5; probe 1: (1 + 2 + 2) / 4 = 1.25
  EXPECT_EQ(testing_support::read_file(dir.file("h.probe.blp")), "P0\t-0.5\t\nP1\t1.25\t\n");
  EXPECT_EQ(info.probe_var, (std::vector<double>{0.5, 0.5}));
}

TEST(BlupFiles, RefusedFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  omics_test::InTempDir dir("blup_bad");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // mended: a line with another number of values names its line
      {"F0 I0 1 2 3 4\nF1 I1 1 2\n", "Error: line 2 of the BLUP file \\[.*b\\.blp\\] holds 2 values "
                                     "where the lines before it hold 4\\."},
      {"F0 I0 1 2 3\n", "Error: line 1 of the BLUP file \\[.*b\\.blp\\] holds 3 values; the values "
                        "should come in pairs"},
      {"F0 I0\n\n", "Error: no BLUP values are found in the file \\[.*b\\.blp\\]\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing_support::write_file(dir.file("b.blp"), c.text);
    EFILE::eInfo info;
    fill_probes(&info);
    VARN_EXPECT_FATAL(EFILE::read_indi_blup(&info, dir.file("b.blp")), c.message);
  }
  EFILE::eInfo info;
  fill_probes(&info);
  VARN_EXPECT_FATAL(EFILE::read_indi_blup(&info, dir.file("none.blp")),
                    "Error: can not open the file \\[.*none\\.blp\\] to read\\.");
}

}  // namespace
