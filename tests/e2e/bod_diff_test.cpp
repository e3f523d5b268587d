// --diff end to end: tests/data/merge/whole against the copies of
// tests/data/diff (tests/tools/make_bod_tool_fixtures.py), each with one
// thing changed.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

using namespace testing_support;

namespace {

const char kPassed[] = "PASSED: the files identify with each other.\n";

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

class DiffRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_diff"); }
  void TearDown() override { remove_tree(dir_); }
  RunResult diff(const std::string& first, const std::string& second) {
    return run_varn({"--befile", test_data(first), "--diff", "--befile", test_data(second)}, dir_);
  }
  std::string dir_;
};

TEST_F(DiffRun, sets_with_the_same_data_pass) {
  // Itself (missing cells in the same places), its probes in another order,
  // a not-a-number cell against itself, cells exactly 1e-6 apart.
  const std::pair<const char*, const char*> pairs[] = {
      {"merge/whole", "merge/whole"},
      {"merge/whole", "diff/reordered"},
      {"diff/nan", "diff/nan"},
      {"diff/zero", "diff/micro"},
  };
  for (const auto& [first, second] : pairs) {
    RunResult r = diff(first, second);
    EXPECT_EQ(r.status, 0) << first << " " << second << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, kPassed)) << first << " " << second;
  }
}

TEST_F(DiffRun, the_first_difference_ends_the_run) {
  const std::string value = "ERROR: no consistence in values of probe cg02 and individual F2:I1.\n";
  const std::pair<const char*, std::string> cases[] = {
      {"diff/changed", value},  // 2e-6 apart
      {"diff/missing", value},  // missing against a value
      {"diff/nan", value},      // not a number against a value
      {"diff/swapped", "ERROR: no consistence in .oii files.\n"},
      // Fewer individuals differ by their count, before any row is compared.
      {"diff/fewer", "ERROR: no consistence in individual number.\n"},
      {"diff/extra", "ERROR: no consistence in probe number.\n"},
  };
  for (const auto& [second, message] : cases) {
    RunResult r = diff("merge/whole", second);
    EXPECT_EQ(r.status, 1) << second;
    EXPECT_TRUE(contains(r.out, message)) << second << "\n" << r.out;
    EXPECT_FALSE(contains(r.out, kPassed)) << second;
  }
  RunResult r = diff("diff/extra", "merge/whole");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR: can't find probe cg99 in file " + test_data("merge/whole") +
                                  ".\n"))
      << r.out;
  // The same tables and values under another type word (that of the
  // methylation set of tests/data/merge).
  const std::string retyped = dir_ + "/retyped";
  write_file(retyped + ".oii", read_file(test_data("merge/whole.oii")));
  write_file(retyped + ".opi", read_file(test_data("merge/whole.opi")));
  std::string bod = read_file(test_data("merge/whole.bod"));
  bod.replace(0, 4, read_file(test_data("merge/methyl.bod")).substr(0, 4));
  write_file(retyped + ".bod", bod);
  RunResult typed = run_varn({"--befile", test_data("merge/whole"), "--diff", "--befile", retyped}, dir_);
  EXPECT_EQ(typed.status, 1);
  EXPECT_TRUE(contains(typed.out, "ERROR: no consistence in file type.\n")) << typed.out;
  EXPECT_FALSE(contains(typed.out, kPassed));
}

TEST_F(DiffRun, sets_that_cannot_be_compared_are_refused) {
  RunResult one = run_varn({"--befile", test_data("merge/whole"), "--diff"}, dir_);
  EXPECT_EQ(one.status, 1);
  EXPECT_TRUE(contains(one.out, "please input gene expression / methylation data for diff by the "
                                "flag --befile.\n"))
      << one.out;
  // A header that disagrees with the set's own tables would compare rows
  // out of step.
  RunResult bad = diff("merge/bad_count", "merge/bad_count");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.out, "ERROR: .oii or .opi file is not consistent with .bod file " +
                                    test_data("merge/bad_count.bod") + "!\n"))
      << bad.out;
  RunResult cut = diff("merge/truncated", "merge/truncated");
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(contains(cut.out, "ERROR: File " + test_data("merge/truncated.bod") + " is broken!\n"))
      << cut.out;
}

}  // namespace
