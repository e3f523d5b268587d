// --score end to end on the fixture of tests/data/score: weighted probe
// scores per individual in <out>.profile.
//
// References: sum(w x) / CNT by numpy, written by
//   /usr/bin/python3 tests/tools/make_score_fixture.py
// into tests/data/score/reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string data(const std::string& name) { return test_data("score/" + name); }

class ScoreRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_score"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(const std::string& out, std::vector<std::string> score,
                std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--befile", data("expr"), "--score"};
    args.insert(args.end(), score.begin(), score.end());
    args.insert(args.end(), {"--out", out});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  // <out>.profile against reference/<name>.profile.txt: the IDs, PHENO and
  // CNT as written, SCORE to the 7 digits of its scientific notation, "NA"
  // where there is none.
  void expect_profile(const std::string& out, const std::string& name) {
    const std::vector<std::string> got = read_lines(at(out + ".profile"));
    const std::vector<std::string> want = read_lines(data("reference/" + name + ".profile.txt"));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "FID\tIID\tPHENO\tCNT\tSCORE");
    ASSERT_EQ(got.size(), want.size() + 1);
    for (std::size_t k = 0; k < want.size(); ++k) {
      const std::vector<std::string> g = split_at(got[k + 1], '\t'), w = split_at(want[k], '\t');
      ASSERT_EQ(g.size(), 5u) << got[k + 1];
      for (int c = 0; c < 4; ++c) EXPECT_EQ(g[c], w[c]) << got[k + 1];
      if (w[4] == "NA") {
        EXPECT_EQ(g[4], "NA") << got[k + 1];
      } else {
        const double want_score = std::atof(w[4].c_str());
        EXPECT_NEAR(std::atof(g[4].c_str()), want_score, 5e-7 * std::fabs(want_score)) << got[k + 1];
        EXPECT_NE(g[4].find("e"), std::string::npos) << "scientific notation: " << g[4];
      }
    }
  }
  std::string dir_;
};

TEST_F(ScoreRun, scores_over_present_values_match_numpy) {
  RunResult r = run("plain", {data("weights.txt")});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_profile("plain", "plain");
  // NA in any case is a missing weight; p1 is listed twice and counts once
  // (with its later weight); pX is not in the data.
  EXPECT_TRUE(text_contains(r.out, "10 probes have been read from the file " + data("weights.txt") + ".\n"));
  EXPECT_TRUE(text_contains(r.out, "among 10 probes 3 probes have missing value and were excluded.\n"));
  EXPECT_TRUE(text_contains(r.out, "5 probes were matched with 8 probes of the Gene expression data.\n"));
  EXPECT_TRUE(text_contains(r.out, "1 probes were unmatched and excluded.\n"));
  EXPECT_TRUE(text_contains(r.out, "Warning: 1 lines of " + data("weights.txt") +
                                  " name a probe listed before; the weight of the last such line is used.\n"));
  EXPECT_TRUE(text_contains(r.out, "12 profiles have been saved in the file plain.profile .\n"));
}

TEST_F(ScoreRun, variants_match_numpy) {
  struct Case {
    const char* name;
    std::vector<std::string> score, extra;
  };
  const Case cases[] = {
      // A missing value is the probe's mean; a probe without any value is
      // left out instead of entering as the missing-value code.
      {"impute", {data("weights.txt")}, {"--impute-mean"}},
      // The trait goes to PHENO and leaves out I03, which has none.
      {"pheno", {data("weights.txt")}, {"--pheno", data("expr.phen")}},
      // Probes dropped by the SD filter after the weights are read.
      {"sdmin", {data("weights.txt")}, {"--sd-min", "0.5"}},
      {"header", {data("header.txt"), "2", "4"}, {"--score-has-header"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.name, c.score, c.extra);
    ASSERT_EQ(r.status, 0) << r.out;
    expect_profile(c.name, c.name);
  }
}

TEST_F(ScoreRun, malformed_score_files_are_refused) {
  write_file(at("one_column.txt"), "p0\np1\n");
  write_file(at("unknown.txt"), "q0 1\nq1 2\n");
  // Two probes whose SDs (0.81 and 0.11) are below 0.9.
  write_file(at("low_sd.txt"), "p0 1\np5 2\n");
  struct Case {
    std::vector<std::string> score;
    std::vector<std::string> extra;
    std::string message;
  };
  const Case cases[] = {
      {{data("short.txt")}, {},
       "ERROR: Line 2 doesn't have the same number of items (3) as the header.\n"},
      {{at("one_column.txt")}, {}, "ERROR: Total number of columns is less than 2.\n"},
      {{data("weights.txt"), "3"}, {}, "ERROR: Total number of columns is less than specified probe column 3.\n"},
      // The score column after the largest probe column is not formed.
      {{data("weights.txt"), "2147483647"}, {},
       "ERROR: Total number of columns is less than specified probe column 2147483647.\n"},
      {{data("weights.txt"), "1", "5"}, {}, "ERROR: Total number of columns is less than specified score column 5.\n"},
      {{data("header.txt"), "0", "2"}, {"--score-has-header"},
       "Error: the probe and score columns of --score should be 1 or more.\n"},
      {{at("unknown.txt")}, {}, "Error: no probe of the score file " + at("unknown.txt") + " is found in the data.\n"},
      {{at("low_sd.txt")}, {"--sd-min", "0.9"}, "Error: no probe is left after --sd-min 0.9.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run("bad", c.score, c.extra);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(text_contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(file_exists(at("bad.profile")));
  }
  // A selection that leaves no individual: no profile to write.
  write_file(at("nobody.txt"), "F99 I99\n");
  RunResult none = run("bad", {data("weights.txt")}, {"--keep", at("nobody.txt")});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(text_contains(none.out, "Error: no individual is left after --keep " + at("nobody.txt") + ".\n"))
      << none.out;
  EXPECT_FALSE(file_exists(at("bad.profile")));
  RunResult r = run_varn({"--score", data("weights.txt"), "--out", "bad"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "Error: please input the Gene expression / Methylation data by the option --befile.\n"));
}

}  // namespace
