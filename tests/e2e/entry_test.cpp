// The program entry run as a whole: banner, run log, option-name check and
// finish lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

// Runs the whole program through run_varn in a temporary directory and checks its exit status, its
// screen text and the files it leaves. Small helpers cut the text into lines, names and directory
// entries, and the expect_ helpers check the parts that runs share: the banner on the screen, then
// the start and finish lines of the log. Each test passes its own arguments, reads the log back
// from the expected name and compares it with the screen, and the directory is removed only after
// those reads.
const std::string kBorder(67, '*');

// A final newline adds no empty last line, but blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b". The index checks on the log rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A trailing comma yields no empty last part, so "--efile,--mem," gives two names.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ',')) parts.push_back(part);
  return parts;
}

// A set, so that comparisons do not depend on the order in which the directory is listed.
std::set<std::string> entries_of(const std::string& dir) {
  const std::vector<std::string> names = directory_entries(dir);
  return std::set<std::string>(names.begin(), names.end());
}

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The regex has to cover the whole text, so patterns need no anchors and must spell out trailing
// blanks.
bool matches(const std::string& text, const std::string& regex) {
  return testing::internal::RE::FullMatch(text, regex.c_str());
}

// The banner: eight lines on the screen, framed by the border.
void expect_banner(const std::vector<std::string>& screen) {
  ASSERT_GE(screen.size(), 8u);
  EXPECT_EQ(screen[0], kBorder);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(screen[1].rfind("* Varn (", 0), 0u) << screen[1];
  EXPECT_EQ(screen[1].back(), ')');
  EXPECT_EQ(screen[2], "* Version v1.2.0 Linux");
  // The day may be padded with a blank, as in "Jan  5 2024".
  EXPECT_TRUE(matches(screen[3], "\\* Build at [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]+ [0-9:]+, by [A-Za-z]+ [0-9]+\\.[0-9]+"))
      << screen[3];
  EXPECT_EQ(screen[7], kBorder);
}

void expect_start_lines(const std::vector<std::string>& log) {
  ASSERT_GE(log.size(), 2u);
  // The zone field takes letters as well as signed offsets such as "+0330". The line ends in a
  // period and a blank, and both are required.
  EXPECT_TRUE(matches(log[0], "Analysis started at [0-9:]+ [A-Za-z0-9+-]+ on [A-Z][a-z]+ [A-Z][a-z]+ [0-9]+ [0-9]+\\. "))
      << log[0];
  EXPECT_EQ(log[1].rfind("Hostname: ", 0), 0u) << log[1];
}

// The tail of a completed run's log after its start lines: the heading, the
// option parser's echo lines, the run set-up's thread line, then the finish
// lines.
void expect_options_and_finish(const std::vector<std::string>& log,
                               const std::vector<std::string>& echoes) {
  // Each echo line pushes the rest down by one: with 3 echoes the log has 12 lines, the thread
  // line is at index 7 and the time line at index 11.
  const std::size_t n = echoes.size();
  ASSERT_EQ(log.size(), 9u + n);
  EXPECT_EQ(log[2], "");
  EXPECT_EQ(log[3], "Options:");
  EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.begin() + 4 + n), echoes);
  EXPECT_EQ(log[4 + n].rfind("Threads: 1 ", 0), 0u) << log[4 + n];
  EXPECT_EQ(log[5 + n], "");
  EXPECT_TRUE(matches(log[6 + n], "Analysis finished: [A-Z][a-z]+ [A-Z][a-z]+ [ 0-9][0-9] [0-9:]+ [0-9]+"))
      << log[6 + n];
  EXPECT_EQ(log[7 + n], " ");
  // One digit of seconds is allowed, so a run that reports ten seconds or more fails here.
  EXPECT_TRUE(matches(log[8 + n], "Computational time: 0:0:[0-9]")) << log[8 + n];
}

}  // namespace

TEST(Entry, WithoutArgumentsListsTheAcceptedNames) {
  std::string dir = make_temp_dir("e2e_entry");
  RunResult r = run_varn({}, dir);
  EXPECT_EQ(r.status, 1);
  auto screen = lines_of(r.out);
  expect_banner(screen);

  auto log = read_lines(dir + "/varn.log");
  ASSERT_EQ(log.size(), 4u);
  expect_start_lines(log);
  EXPECT_EQ(log[2], "Flags include:");
  auto names = split_commas(log[3]);
  ASSERT_EQ(names.size(), 209u);
  EXPECT_EQ(log[3].back(), ',');
  EXPECT_EQ(names.front(), "--efile");
  EXPECT_EQ(names[84], "--orm-cutoff");
  EXPECT_EQ(names[88], "--orm-cutoff");
  EXPECT_EQ(names.back(), "--mem");
  // One fewer than the 209 listed: "--orm-cutoff", at indexes 84 and 88, is the only name that
  // occurs twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 208u);
  // The banner goes to the screen only.
  EXPECT_EQ(read_file(dir + "/varn.log").find(kBorder), std::string::npos);

  // Screen: banner, the two start lines, the heading, then 53 lines of names.
  ASSERT_EQ(screen.size(), 8u + 2u + 1u + 53u);
  EXPECT_EQ(screen[8], log[0]);
  EXPECT_EQ(screen[10], "Flags include:");
  std::string joined;
  for (std::size_t k = 11; k < screen.size(); ++k) {
    // Four names to a line, with the remainder on the last: 52 * 4 + 1 = 209.
    EXPECT_EQ(split_commas(screen[k]).size(), k + 1 < screen.size() ? 4u : 1u) << screen[k];
    joined += screen[k];
  }
  EXPECT_EQ(joined, log[3]);
  EXPECT_EQ(screen.back(), "--mem,");
  EXPECT_EQ(r.out.find("Logging to"), std::string::npos);
  remove_tree(dir);
}

TEST(Entry, OutputPrefixWithTaskSplitNamesTheLogAndCreatesItsDirectory) {
  std::string dir = make_temp_dir("e2e_entry");
  // Under mask 022 a directory requested with 0777 would come out as 0755, so the 0700 checked
  // below has to come from the program's own request. The mask belongs to the whole process and is
  // put back right after the run.
  mode_t old_mask = umask(022);
  RunResult r = run_varn({"--out", "t/a/b/res", "--task-num", "04", "--task-id", "3"}, dir);
  umask(old_mask);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* level : {"/t", "/t/a", "/t/a/b"}) {
    struct stat st;
    ASSERT_EQ(stat((dir + level).c_str(), &st), 0) << level;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u) << level;
  }
  EXPECT_EQ(entries_of(dir + "/t/a/b"), std::set<std::string>{"res_04_3.log"});
  const std::string log_text = read_file(dir + "/t/a/b/res_04_3.log");
  auto log = lines_of(log_text);
  expect_start_lines(log);
  // The task number is echoed as the parsed value 4, while the log name keeps the "04" as typed.
  expect_options_and_finish(log, {"--out t/a/b/res", "--task-num 4", "--task-id 3"});

  // The screen repeats the log and adds the banner and the "Logging to" line.
  auto screen = lines_of(r.out);
  expect_banner(screen);
  EXPECT_EQ(log_text.find("Logging to"), std::string::npos);
  const std::string logging_to = "Logging to t/a/b/res_04_3.log.\n";
  ASSERT_EQ(count_of(r.out, logging_to), 1u);
  // Searching from position 1 passes over the opening border and finds the closing one; what
  // follows its newline is everything printed after the banner.
  std::string rest = r.out.substr(r.out.find(kBorder + "\n", 1) + kBorder.size() + 1);
  // The count of 1 asserted above guarantees that find succeeds; erase would throw on npos.
  rest.erase(rest.find(logging_to), logging_to.size());
  EXPECT_EQ(rest, log_text);
  remove_tree(dir);
}

TEST(Entry, LogNames) {
  struct Case {
    std::vector<std::string> args;
    std::string log;                    // as the run names it, from the working directory
    std::set<std::string> entries;      // what the working directory holds afterwards
    std::vector<std::string> echoes;    // the option parser's echo lines
  };
  // Among the cases: a repeated --out, where the last one names the log though both are echoed; an
  // empty prefix, which falls back to varn.log; and a nested prefix, of which the working
  // directory shows only the top entry "out".
  const Case cases[] = {
      {{"--out", "res"}, "res_1_1.log", {"res_1_1.log"}, {"--out res"}},
      {{"--out", "res", "--task-num", "10", "--task-id", "3"},
       "res_10_3.log",
       {"res_10_3.log"},
       {"--out res", "--task-num 10", "--task-id 3"}},
      {{"--out", "./res"}, "./res_1_1.log", {"res_1_1.log"}, {"--out ./res"}},
      {{"--out", "first", "--out", "second"},
       "second_1_1.log",
       {"second_1_1.log"},
       {"--out first", "--out second"}},
      {{"--out", ""}, "varn.log", {"varn.log"}, {"--out "}},
      {{"--help"}, "varn.log", {"varn.log"}, {}},
      {{"--out", "out/run/res"}, "out/run/res_1_1.log", {"out"}, {"--out out/run/res"}},
  };
  for (const Case& c : cases) {
    std::string dir = make_temp_dir("e2e_entry");
    RunResult r = run_varn(c.args, dir);
    EXPECT_EQ(r.status, 0) << c.log << "\n" << r.out;
    EXPECT_EQ(entries_of(dir), c.entries) << c.log;
    auto log = read_lines(dir + "/" + c.log);
    expect_start_lines(log);
    expect_options_and_finish(log, c.echoes);
    // The leading newline requires the message to start a line of its own.
    EXPECT_NE(r.out.find("\nLogging to " + c.log + ".\n"), std::string::npos) << r.out;
    remove_tree(dir);
  }
}

TEST(Entry, AbsolutePrefixGetsItsDirectoryCreated) {
  std::string dir = make_temp_dir("e2e_entry");
  std::string prefix = dir + "/abs/x/res";
  RunResult r = run_varn({"--out", prefix}, dir + "/work");
  EXPECT_EQ(r.status, 0) << r.out;
  expect_options_and_finish(read_lines(prefix + "_1_1.log"), {"--out " + prefix});
  // With an absolute prefix nothing may be left in the working directory.
  EXPECT_TRUE(entries_of(dir + "/work").empty());
  remove_tree(dir);
}

TEST(Entry, InvalidOptionNameEndsTheRunAfterTheStartLines) {
  struct Case {
    std::vector<std::string> args;
    std::string bad;
  };
  // The error names the first name that is not accepted, wherever it stands: "--zur" passes before
  // "--nosuch", and "--bogus" is reached after several accepted names and their values.
  const Case cases[] = {
      {{"--zur", "--nosuch"}, "--nosuch"},
      {{"--subtract-orm", "a.orm"}, "--subtract-orm"},  // known to the parser, not accepted here
      {{"--out", "r", "--keep", "k.txt", "--pheno", "--maf", "--bogus", "--zur"}, "--bogus"},
  };
  for (const Case& c : cases) {
    std::string dir = make_temp_dir("e2e_entry");
    RunResult r = run_varn(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.bad;
    // The log is already open when the names are checked, so --out decides its name even in a
    // refused run.
    const std::string log_name = c.args[0] == "--out" ? "r_1_1.log" : "varn.log";
    auto log = read_lines(dir + "/" + log_name);
    // Two start lines and the error; no "Options:" heading and no finish lines follow.
    ASSERT_EQ(log.size(), 3u) << c.bad;
    expect_start_lines(log);
    EXPECT_EQ(log[2], c.bad + ": Invalid option");
    EXPECT_EQ(count_of(r.out, c.bad + ": Invalid option\n"), 1u);
    // 17 is the length of ": Invalid option\n", so this compares the very end of the screen
    // output: nothing is printed after the error.
    EXPECT_EQ(r.out.substr(r.out.size() - (c.bad.size() + 17)), c.bad + ": Invalid option\n");
    EXPECT_EQ(r.out.find("Logging to"), std::string::npos);
    remove_tree(dir);
  }
}

TEST(Entry, EarlyStopsWriteNoLog) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Two flags that lack their value, and a prefix whose directory "dirX." is not created, so that
  // opening the log fails.
  const Case cases[] = {
      {{"--out"}, "Please verify the flag --out: \n"},
      {{"--zur", "--task-id"}, "Please verify the flag --task-id: \n"},
      {{"--out", "dirX./r"}, "Error: Failed to open log file dirX./r_1_1.log.\n"},
  };
  for (const Case& c : cases) {
    std::string dir = make_temp_dir("e2e_entry");
    RunResult r = run_varn(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.message;
    auto screen = lines_of(r.out);
    expect_banner(screen);
    // The message is all that follows the banner, without start lines.
    EXPECT_EQ(r.out.substr(r.out.find(kBorder + "\n", 1) + kBorder.size() + 1), c.message);
    EXPECT_TRUE(entries_of(dir).empty()) << c.message;  // no log, no directory
    remove_tree(dir);
  }
}

// A log that cannot take a single byte: the failure shows when the stream
// buffer is first written out, or at the latest when the log is closed.
TEST(Entry, UnwritableLogWarnsOnceAndTheRunGoesOn) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string dir = make_temp_dir("e2e_entry");
  // The log opens normally through the link, but the device refuses every write with "no space
  // left", whatever the user's permissions.
  ASSERT_EQ(symlink("/dev/full", (dir + "/varn.log").c_str()), 0);

  RunResult r = run_varn({"--help"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count_of(r.out, "Warning: Logging failure"), 1u);
  const std::string finish = "\nComputational time: ";
  ASSERT_NE(r.out.find(finish), std::string::npos);
  // This log is short enough to stay in the stream buffer until the close, so the warning comes
  // after the finish line.
  EXPECT_TRUE(matches(r.out.substr(r.out.find(finish)),
                      "\nComputational time: 0:0:[0-9]\n\nWarning: Logging failure on closing the log "
                      "file; the end of the log is missing\\.\n"));

  // A message longer than the stream buffer fails part-way: the warning
  // repeats it, then the message still reaches the screen.
  const std::string bad = "--" + std::string(60000, 'q');
  // The link is still in place from the first run, so this log goes to the full device as well.
  r = run_varn({"--zur", bad}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_of(r.out, "Warning: Logging failure"), 1u);
  const std::string tail = "\nWarning: Logging failure on:\n" + bad + ": Invalid option\n\n" +
                           "Further logging will not be attempted in this run.\n" + bad + ": Invalid option\n";
  // Keeps the unsigned subtraction below from wrapping when the output is shorter than the tail.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  remove_tree(dir);
}
