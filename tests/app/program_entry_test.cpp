/*
 * Checks the start-up path of the program: the flag table, the scan of the argument vector that
 * fixes the log name, the directory derived from that name, the elapsed time text, and the entry
 * that runs an option parser. Functions that return a value are compared with tables of cases.
 * Runs that end the process go through death tests in a child, and for the entry the parent then
 * reads the log the child left in a temporary directory. Small stub parsers take the place of the
 * real one, so those tests see just what the entry itself adds around a parser.
 */
#include "app/program_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/accepted_flags.h"
#include "base/log.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// An argument vector that owns its words.
struct Args {
  // The pointers lead into the strings held in words, so words must not be changed after
  // construction, and a copied Args would still point into the original.
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) ptrs.push_back(&s[0]);
    // The closing null matches the argv[argc] that main receives; argc() counts words and so
    // leaves it out.
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> words;
  std::vector<char*> ptrs;
};

}  // namespace

TEST(AcceptedFlags, TableHoldsTheNamesInListingOrder) {
  std::set<std::string> distinct;
  for (std::size_t k = 0; k < ACCEPTED_FLAG_COUNT; ++k) {
    ASSERT_NE(accepted_flags[k], nullptr) << k;
    EXPECT_EQ(std::strncmp(accepted_flags[k], "--", 2), 0) << accepted_flags[k];
    distinct.insert(accepted_flags[k]);
  }
  // One name is in the table twice, at indices 84 and 88, so 209 entries give 208 distinct names.
  EXPECT_EQ(ACCEPTED_FLAG_COUNT, 209u);
  EXPECT_EQ(distinct.size(), 208u);
  EXPECT_STREQ(accepted_flags[0], "--efile");
  EXPECT_STREQ(accepted_flags[84], "--orm-cutoff");  // the 85th and 89th entries
  EXPECT_STREQ(accepted_flags[88], "--orm-cutoff");
  EXPECT_STREQ(accepted_flags[89], "--reml-no-constrain");
  EXPECT_STREQ(accepted_flags[208], "--mem");
}

// The lookup must match the whole word and its case: the prefix "--ou", "--out " with a trailing
// blank and "--OUT" are all refused.
TEST(AcceptedFlags, NameCheck) {
  for (const char* name :
       {"--efile", "--out", "--orm-cutoff", "--help", "--mem", "--mlma-loco", "--method"})
    EXPECT_TRUE(is_accepted_flag(name)) << name;
  // Names the option parser knows but the table leaves out, and near misses.
  for (const char* name :
       {"--subtract-orm", "--reml-wfam", "--reml-fixed-var", "--reml-bendV",
        "--reml-force-converge", "--reml-allow-no-converge", "--reml-bivar-nocove",
        "--reml-bivar-no-constrain", "--from-snp-kb", "--to-snp-kb", "--hist-break-num",
        "--not-use-top", "--", "--ou", "--out ", "-out", "--OUT"})
    EXPECT_FALSE(is_accepted_flag(name)) << name;
}

// An empty out gives varn.log whatever the task options say; otherwise the name is out_num_id.log.
// Values stay text, so "01" keeps its zero, and a missing task option counts as "1". When an
// option is repeated the last one wins, as with a then b. A value with a single dash, such as "-x"
// or "-1", is taken as a value.
TEST(ProgramEntry, LogNameOptionsFromThePreScan) {
  struct Case {
    std::vector<std::string> args;
    std::string out, task_num, task_id, log_name;
  };
  const Case cases[] = {
      {{"varn"}, "", "1", "1", "varn.log"},
      {{"varn", "--out", "res"}, "res", "1", "1", "res_1_1.log"},
      {{"varn", "--out", "res", "--task-num", "10", "--task-id", "3"},
       "res",
       "10",
       "3",
       "res_10_3.log"},
      {{"varn", "--task-num", "01", "--out", "res"}, "res", "01", "1", "res_01_1.log"},
      {{"varn", "--out", "a", "--zur", "--out", "b"}, "b", "1", "1", "b_1_1.log"},
      {{"varn", "--out", "", "--task-id", "7"}, "", "1", "7", "varn.log"},
      {{"varn", "--task-id", "4"}, "", "1", "4", "varn.log"},
      {{"varn", "--out", "-x", "--task-num", "-1"}, "-x", "-1", "1", "-x_-1_1.log"},
  };
  for (const Case& c : cases) {
    Args a(c.args);
    LogNameOptions names = scan_log_name_options(a.argc(), a.argv());
    std::string shown;
    for (const auto& w : c.args) shown += w + " ";
    EXPECT_EQ(names.out, c.out) << shown;
    EXPECT_EQ(names.task_num, c.task_num) << shown;
    EXPECT_EQ(names.task_id, c.task_id) << shown;
    EXPECT_EQ(log_file_name(names), c.log_name) << shown;
  }
}

// The option has no word after it, so the scan must stop there instead of reading the closing null
// as a value. The unknown "--zur" before it is passed over.
TEST(ProgramEntry, LogNameOptionAsLastWordEndsTheRun) {
  for (const char* name : {"--out", "--task-num", "--task-id"}) {
    Args a({"varn", "--zur", name});
    VARN_EXPECT_FATAL(scan_log_name_options(a.argc(), a.argv()),
                      std::string("^Please verify the flag ") + name + ": \n$");
  }
}

// A value that is another option would name the log and the outputs after
// it (--out --reml wrote "--reml_1_1.log" and varn.<suffix>): refused before
// any log exists.
TEST(ProgramEntry, rejects_an_option_as_the_value_of_a_log_name_option) {
  const std::vector<std::vector<std::string>> cases = {
      {"varn", "--out", "--reml"},
      {"varn", "--out", "--task-num", "5"},
      {"varn", "--out", "r", "--task-num", "--task-id", "6"},
      {"varn", "--task-id", "--out", "x"},
  };
  // The expected message is built from the first two neighbouring words that both begin with "--".
  // In the third case k passes "--out" and "r" and stops at 3, on "--task-num" followed by
  // "--task-id". Each case needs such a pair, or the search would run past its end.
  for (const auto& words : cases) {
    Args a(words);
    // The first option followed by another option.
    std::size_t k = 1;
    while (words[k].rfind("--", 0) != 0 || words[k + 1].rfind("--", 0) != 0) ++k;
    VARN_EXPECT_FATAL(scan_log_name_options(a.argc(), a.argv()),
                      "^Please verify the flag " + words[k] + ": \nError: " + words[k] +
                          " needs a value, but the word after it, " + words[k + 1] +
                          ", is an option.\n$");
  }
}

// The result is the text before the last "/", or empty when there is nothing to create. One
// character decides the dot cases: "dirX." is skipped because it ends in ".", while "a/./b" is
// kept.
TEST(ProgramEntry, LogDirectoryToCreate) {
  struct Case {
    std::string log_name, dir;
  };
  const Case cases[] = {
      {"varn.log", ""},
      {"res_1_1.log", ""},
      {"out/run/res_1_1.log", "out/run"},
      {"/tmp/x/res_1_1.log", "/tmp/x"},
      {"/res_1_1.log", ""},   // directly under the root
      {"./res_1_1.log", ""},  // a "." before the last "/"
      {"../res_1_1.log", ""},
      {"dirX./r_1_1.log", ""},
      {"a/./b/r_1_1.log", "a/./b"},
      {"a//r_1_1.log", "a/"},
      {std::string(1019, 'd') + "/r.log", ""},  // 1025 characters: too long
      {std::string(1017, 'd') + "/r.log", std::string(1017, 'd')},
  };
  // The last two names have 1019 + 6 = 1025 and 1017 + 6 = 1023 characters, which puts the length
  // limit between them. The failure text is cut to 40 characters because of these names.
  for (const Case& c : cases)
    EXPECT_EQ(log_directory_to_create(c.log_name), c.dir) << c.log_name.substr(0, 40);
}

// Hours are not folded into days, so 360000 seconds read 100:0:0, and 125 seconds are 2 * 60 + 5,
// shown as 0:2:5.
TEST(ProgramEntry, ElapsedTimeWithoutLeadingZeros) {
  struct Case {
    long seconds;
    const char* text;
  };
  const Case cases[] = {{0, "0:0:0"},           {59, "0:0:59"},  {125, "0:2:5"},
                        {3600, "1:0:0"},        {3725, "1:2:5"}, {36000 + 59 * 60 + 59, "10:59:59"},
                        {100 * 3600, "100:0:0"}};
  for (const Case& c : cases) EXPECT_EQ(format_elapsed(c.seconds), c.text) << c.seconds;
}

TEST(ProgramEntry, OsName) { EXPECT_STREQ(getOSName(), "Linux"); }

namespace {

void parser_that_reports(int, char*[]) { logprintf("--zur\n"); }
// Logs a line before throwing, so the test can check that earlier output is kept and the error
// text follows it.
void parser_that_throws(int, char*[]) {
  logprintf("Reading data.\n");
  throw VarnError("Error: the matrix is not positive definite.");
}
// The text of this exception has no "Error: " in front, unlike the VarnError above; the test
// expects the entry to add it.
void parser_that_throws_std(int, char*[]) { throw std::length_error("vector too long"); }

// Runs the entry in a child process with its working directory in `dir`.
void run_entry_in(const std::string& dir, OptionParser parse, std::vector<std::string> words) {
  // Log names are relative, so the change of directory puts the log in dir. It also affects the
  // whole process, which is why this must run in a child. Status 3 marks a failed chdir, 7 a run
  // that returned 0 and 8 any other return, so a normal return cannot be mistaken for a fatal end
  // with status 1.
  if (chdir(dir.c_str()) != 0) std::exit(3);
  Args a(std::move(words));
  std::exit(run_entry(a.argc(), a.argv(), parse) == 0 ? 7 : 8);
}

}  // namespace

TEST(ProgramEntry, ParserRunsBetweenOptionsHeadingAndFinishLines) {
  std::string dir = make_temp_dir("entry");
  // A death test matches stderr only, so stdout is redirected there. The flush comes first so that
  // text already buffered does not end up in the matched output.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        run_entry_in(dir, parser_that_reports, {"varn", "--out", "r", "--zur"});
      },
      testing::ExitedWithCode(7),
      "\nLogging to r_1_1\\.log\\.\n\nOptions:\n--zur\n\nAnalysis finished: ");
  auto lines = read_lines(dir + "/r_1_1.log");
  // The first two lines are covered only by the count; the checks below start at the blank line
  // before the heading.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Options:");
  EXPECT_EQ(lines[4], "--zur");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6].rfind("Analysis finished: ", 0), 0u);
  EXPECT_EQ(lines[7], " ");
  EXPECT_TRUE(testing::internal::RE::FullMatch(lines[8], "Computational time: 0:0:[0-9]"))
      << lines[8];
  remove_tree(dir);
}

TEST(ProgramEntry, ExceptionFromBelowEndsTheRunWithItsTextLast) {
  std::string dir = make_temp_dir("entry");
  VARN_EXPECT_FATAL(run_entry_in(dir, parser_that_throws, {"varn", "--out", "r"}),
                    "Reading data\\.\nError: the matrix is not positive definite\\.\n$");
  auto lines = read_lines(dir + "/r_1_1.log");
  // Guards the size() - 2 below, which would wrap around for a shorter log.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Reading data.");
  EXPECT_EQ(lines.back(), "Error: the matrix is not positive definite.");
  EXPECT_EQ(read_file(dir + "/r_1_1.log").find("Analysis finished"), std::string::npos);

  // The second run logs under "s", so its file cannot be confused with the one from the first run.
  VARN_EXPECT_FATAL(run_entry_in(dir, parser_that_throws_std, {"varn", "--out", "s"}),
                    "\nError: vector too long\n$");
  lines = read_lines(dir + "/s_1_1.log");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Error: vector too long");
  remove_tree(dir);
}
