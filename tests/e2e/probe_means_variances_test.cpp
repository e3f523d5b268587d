// --get-mean and --get-variance end to end on tests/data/probe_stats/stats
// (tests/tools/make_bod_tool_fixtures.py): an ordinary probe, one with
// missing values, one with a single value, one without values and one whose
// variance is above 1e9.
//
// References from
//   /usr/bin/python3 tests/tools/probe_means_variances_reference.py
// (np.nanmean and np.nanvar(ddof=1) over the present values; NaN where the
// number cannot be formed, which varn writes "NA").
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

// Runs varn on a small probe set and compares the columns it writes with fixed reference numbers,
// for the binary set, the text table and a subset of individuals. Each test has its own directory,
// in which varn runs, and reads the outputs back by prefix: after --out b, expect_both("b", ...)
// opens b.mean.txt and b.var.txt. NaN in a reference table means that "NA" is expected in the
// file.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Reference {
  const char* probe;
  double mean, var;
};

// Row order counts, since line k of an output is compared with entry k. pr_single has a mean but
// no variance: with ddof=1 the divisor is 1 - 1 = 0.
const Reference kAll[] = {
    {"pr_plain", 0.82638888888888884, 2.5808449074074078},
    {"pr_missing", 4.1877500000000003, 9.5545002499999985},
    {"pr_single", 42.5, NaN},
    {"pr_empty", NaN, NaN},
    {"pr_large", 140000, 16750000000},
};
// The mean of pr_large moves from 140000 to 200000 here, so a run that ignores --keep fails.
const Reference kKept[] = {
    {"pr_plain", 1.125, 3.9375},
    {"pr_missing", 5.583333333333333, 2.645833333333333},
    {"pr_single", 42.5, NaN},
    {"pr_empty", NaN, NaN},
    {"pr_large", 200000, 17500000000},
};

std::string stats(const std::string& name) { return test_data("probe_stats/" + name); }

class ProbeStatsRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_probe_stats"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(std::vector<std::string> args) { return run_varn(args, dir_); }

  // Every line is "probe<TAB>number" in table order; the number agrees with
  // the reference to 6 significant digits, "NA" where the reference is NaN.
  void expect_column(const std::string& file, const Reference* refs, std::size_t count,
                     double Reference::*field) {
    const std::vector<std::string> lines = read_lines(at(file));
    // Stops this helper before refs[k] could be read past `count`, or a short file pass unnoticed.
    ASSERT_EQ(lines.size(), count) << file;
    for (std::size_t k = 0; k < count; ++k) {
      const std::string& line = lines[k];
      const std::size_t tab = line.find('\t');
      // Without a tab, npos + 1 would wrap to 0 and the whole line would be taken for the number.
      ASSERT_NE(tab, std::string::npos) << line;
      EXPECT_EQ(line.substr(0, tab), refs[k].probe);
      const std::string number = line.substr(tab + 1);
      const double ref = refs[k].*field;
      // NaN compares unequal to everything, itself included, so it needs this branch.
      if (std::isnan(ref)) {
        EXPECT_EQ(number, "NA") << line;
      } else {
        // Rounding to 6 significant digits moves a number by at most 5e-6 of its size, which for
        // 140000 allows 0.7. A stray "NA" converts to 0 and fails, as no reference is 0.
        EXPECT_NEAR(std::strtod(number.c_str(), nullptr), ref, 5e-6 * std::fabs(ref)) << line;
      }
    }
  }
  void expect_both(const std::string& out, const Reference* refs) {
    expect_column(out + ".mean.txt", refs, 5, &Reference::mean);
    expect_column(out + ".var.txt", refs, 5, &Reference::var);
  }
  std::string dir_;
};

TEST_F(ProbeStatsRun, means_and_variances_equal_numpy_for_bod_and_text_input) {
  RunResult r = run({"--befile", stats("stats"), "--get-mean", "--get-variance", "--out", "b"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Calculating variance of probes ...\n"), std::string::npos);
  EXPECT_NE(r.out.find("Variances of 5 probes have been save in file b.var.txt.\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Mean values of 5 probes have been save in file b.mean.txt.\n"),
            std::string::npos);
  expect_both("b", kAll);
  // The text input must give the same numbers, here with the two flags in the other order.
  ASSERT_EQ(run({"--efile", stats("stats.efile.txt"), "--get-variance", "--get-mean", "--out", "t"})
                .status,
            0);
  expect_both("t", kAll);
}

TEST_F(ProbeStatsRun, kept_individuals_only) {
  ASSERT_EQ(run({"--befile", stats("stats"), "--keep", stats("keep.txt"), "--get-mean",
                 "--get-variance", "--out", "k"})
                .status,
            0);
  expect_both("k", kKept);
}

TEST_F(ProbeStatsRun, only_the_asked_file_is_written) {
  ASSERT_EQ(run({"--befile", stats("stats"), "--get-mean", "--out", "m"}).status, 0);
  expect_column("m.mean.txt", kAll, 5, &Reference::mean);
  // The variance of these probes could be computed, so its file is absent because it was not asked
  // for.
  EXPECT_FALSE(file_exists(at("m.var.txt")));
  ASSERT_EQ(run({"--befile", stats("stats"), "--get-variance", "--out", "v"}).status, 0);
  expect_column("v.var.txt", kAll, 5, &Reference::var);
  EXPECT_FALSE(file_exists(at("v.mean.txt")));
}

TEST_F(ProbeStatsRun, a_selection_without_individuals_is_refused) {
  RunResult r = run({"--befile", stats("stats"), "--keep", stats("nobody.txt"), "--get-mean",
                     "--get-variance", "--out", "none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: no individual is left after --keep " + stats("nobody.txt") + ".\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(file_exists(at("none.mean.txt")));
  EXPECT_FALSE(file_exists(at("none.var.txt")));
  // Without any input the run must end in the input error too.
  RunResult no_input = run({"--get-mean", "--out", "x"});
  EXPECT_EQ(no_input.status, 1);
  EXPECT_NE(no_input.out.find("Error: please input the Gene expression / Methylation data by the "
                              "option --efile or --befile.\n"),
            std::string::npos);
}

}  // namespace
