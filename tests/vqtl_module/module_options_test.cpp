// The module's own command line and the name of its log.
#include "vqtl_module/module_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Runs the module's parser, its argument check and its log naming on hand-made word lists, and
// compares the resulting fields and printed text with fixed expectations. Each fixture test gets a
// fresh temporary directory, and parse() adds --out there, captures both output streams and leaves
// copies of the text in members for the test to inspect. Those members describe the latest parse
// only, so they must be checked before the next call. The log-name tests build their own argument
// arrays, because they need control over --out and over the global log handle.
class ModuleOptions : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("vqtl_options"); }
  void TearDown() override { remove_tree(dir_); }

  // Parses `words` (after a program name) for `method`, with --out in the
  // temporary directory so that the module log lands there.
  vqtl_args parse(std::vector<std::string> words, const char* method = "drm") {
    words.insert(words.begin(), "varn");
    // Going last matters: a parse that stops at an earlier word never reaches --out, so text_[3]
    // stays empty and shows where it stopped.
    words.insert(words.end(), {"--out", dir_ + "/r"});
    // Built only after both inserts, since growing the vector can move the strings and leave these
    // pointers dangling.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    vqtl_args a;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    vqtl_parse_args_legacy(static_cast<int>(argv.size()), argv.data(), method, &a);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    // Text fields point into the words, which go away: keep copies.
    text_.clear();
    // The order fixes the indexes used by the tests: 0 method, 1 genotypes, 2 omics data, 3
    // output. A null field becomes "", because a std::string cannot be built from null.
    for (const char* t : {a.mtd, a.geno, a.pheno_bod, a.out}) text_.push_back(t ? t : "");
    return a;
  }

  std::string dir_, out_, err_;
  std::vector<std::string> text_;
};

TEST_F(ModuleOptions, DefaultsAndEchoes) {
  vqtl_args a = parse({"--vqtl", "--vqtl-mtd", "drm", "--geno", "g", "--pheno-bod", "p"});
  EXPECT_EQ(a.vqtl, 1);
  EXPECT_EQ(a.error, 0);
  EXPECT_EQ(text_[0], "drm");
  EXPECT_EQ(text_[1], "g");
  EXPECT_EQ(text_[2], "p");
  EXPECT_EQ(a.thread_num, 1);
  // -1 stands for no --task-num given.
  EXPECT_EQ(a.task_num, -1);
  EXPECT_EQ(a.cis, 1);
  EXPECT_EQ(a.trans, 0);
  EXPECT_EQ(a.cis_wind, 2000000);
  EXPECT_EQ(a.trans_wind, 5000000);
  EXPECT_EQ(a.pthresh, 1.0f);  // a cis-only run keeps every test
  EXPECT_EQ(a.mem_gb, 0.0f);
  // Options are echoed in the order given, each with its value on the same line, so the --out
  // added by parse() closes the list.
  const std::string echo = "--vqtl\n--vqtl-mtd drm\n--geno g\n--pheno-bod p\n--out " + dir_ + "/r\n";
  EXPECT_EQ(out_, echo);
  EXPECT_EQ(read_file(dir_ + "/r.log"), echo);
}

TEST_F(ModuleOptions, ModesAndThresholds) {
  struct Case {
    std::vector<std::string> words;
    int cis, trans;
    float pthresh;
  };
  // --trans alone turns cis off, and naming both keeps both. The threshold counts only when trans
  // is on: "--pthresh 0.01" in a cis-only run still ends as 1.0, while with --trans it stays 0.01.
  const Case cases[] = {
      {{"--trans"}, 0, 1, 0.5f},
      {{"--cis", "--trans"}, 1, 1, 0.5f},
      {{"--trans", "--cis", "--pthresh", "0.01"}, 1, 1, 0.01f},
      {{"--pthresh", "0.01"}, 1, 0, 1.0f},
      {{"--trans", "--pthresh", "1e-3"}, 0, 1, 1e-3f},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"--vqtl", "--vqtl-mtd", "svlm", "--geno", "g", "--pheno-bod", "p"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    vqtl_args a = parse(words, "svlm");
    EXPECT_EQ(a.cis, c.cis) << c.words[0];
    EXPECT_EQ(a.trans, c.trans) << c.words[0];
    EXPECT_EQ(a.pthresh, c.pthresh) << c.words[0];
  }
  // A thread count keeps its leading digits, so "8x" gives 8; --mem is stricter and refuses "4GB"
  // in the next test.
  vqtl_args a = parse({"--vqtl", "--vqtl-mtd", "drm", "--geno", "g", "--pheno-bod", "p",
                       "--cis-wind", "-5", "--thread-num", "8x", "--mem", "1.5"});
  EXPECT_EQ(a.cis_wind, -5);  // only a leading "--" is refused
  EXPECT_EQ(a.thread_num, 8);
  EXPECT_EQ(a.mem_gb, 1.5f);
}

// A --mem of 0 used to mean the default allowance, and a word that is not a
// number read as 0 as well: both ran with three quarters of memory.
TEST_F(ModuleOptions, rejects_a_mem_that_is_not_a_size) {
  // The last two are valid decimal numbers that do not fit a float: 1e-60 becomes 0 and 1e60
  // becomes infinity, so the range has to hold after the conversion too.
  for (const char* value : {"0", "-1", "abc", "4GB", "nan", "inf", "1e-60", "1e60"}) {
    vqtl_args a =
        parse({"--vqtl", "--vqtl-mtd", "drm", "--geno", "g", "--pheno-bod", "p", "--mem", value});
    EXPECT_EQ(a.error, 1) << value;
    EXPECT_EQ(err_, std::string("--mem should be a number of gigabytes above 0, not ") + value + ".\n");
    EXPECT_EQ(text_[3], "") << value;  // parsing stopped at --mem, before --out
  }
}

TEST_F(ModuleOptions, WhenTheModuleRunsAndParseErrors) {
  // The module runs only for exactly one --vqtl and one --vqtl-mtd <method>.
  EXPECT_EQ(parse({"--vqtl-mtd", "drm", "--geno", "g", "--pheno-bod", "p"}).vqtl, 0);
  EXPECT_EQ(parse({"--vqtl", "--vqtl", "--vqtl-mtd", "drm", "--geno", "g", "--pheno-bod", "p"}).vqtl, 0);
  // The method named here is svlm while parse() asks on behalf of drm, so the module must stay out
  // of the run.
  EXPECT_EQ(parse({"--vqtl", "--vqtl-mtd", "svlm", "--geno", "g", "--pheno-bod", "p"}).vqtl, 0);
  EXPECT_EQ(out_, "");

  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  // In the first row the word after --geno starts with "--", so it counts as a missing value and
  // not as a prefix called "--out". Asking for help also sets the error flag, but prints nothing
  // on stderr.
  const Case cases[] = {
      {{"--geno", "--out", "x"}, "--geno need a argument.\n"},
      {{"--pheno-bod", "p", "--maf", "0.1"}, "option --maf not recgnized.\n"},
      {{"--pheno-bod", "p", "--help"}, ""},
      // Fault mended: the help text came with no word of the input missing.
      {{"--geno", "g"},
       "Error: --pheno-bod is missing: the module needs the genotypes (--geno, a PLINK prefix) and "
       "the omics data (--pheno-bod, a BOD prefix).\n"},
      {{"--pheno-bod", "p", "--out", "o"},
       "Error: --geno is missing: the module needs the genotypes (--geno, a PLINK prefix) and the "
       "omics data (--pheno-bod, a BOD prefix).\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"--vqtl", "--vqtl-mtd", "drm"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    vqtl_args a = parse(words);
    EXPECT_EQ(a.error, 1) << c.words[0];
    EXPECT_EQ(err_, c.message);
  }
  // An unknown word also reaches the log.
  parse({"--vqtl", "--vqtl-mtd", "drm", "--bogus"});
  EXPECT_NE(read_file(dir_ + "/r.log").find("option --bogus not recgnized.\n"), std::string::npos);
}

TEST_F(ModuleOptions, LogNames) {
  struct Case {
    std::vector<std::string> words;
    const char* name;
  };
  // A task number of 3 without an id takes id 1, giving res_3_1, and the options may come in
  // either order. With --out repeated the last one wins, and a task number of 0 adds no suffix.
  const Case cases[] = {
      {{"varn", "--vqtl"}, "varn.log"},
      {{"varn", "--out", "res"}, "res.log"},
      {{"varn", "--out", "res", "--task-num", "3"}, "res_3_1.log"},
      {{"varn", "--task-id", "2", "--out", "res", "--task-num", "3"}, "res_3_2.log"},
      {{"varn", "--out", "a", "--out", "res", "--task-num", "0"}, "res.log"},
  };
  for (const Case& c : cases) {
    // A copy, because argv needs writable characters and the case is const.
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    char name[VQTL_NAME_LEN];
    ASSERT_EQ(get_logfilename(static_cast<int>(argv.size()), argv.data(), name), 0);
    EXPECT_STREQ(name, c.name);
  }
}

// The open run log already has the name that "res" with task 1 of 1 would give, so the module must
// choose another or both would write to one file.
TEST_F(ModuleOptions, LogNameAvoidsTheRunLog) {
  const std::string run_log = dir_ + "/res_1_1.log";
  FILE* saved = logfile;
  logfile = std::fopen(run_log.c_str(), "w");
  ASSERT_NE(logfile, nullptr);
  std::string out = dir_ + "/res";
  std::vector<std::string> words = {"varn", "--out", out, "--task-num", "1"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  char name[VQTL_NAME_LEN];
  const int r = get_logfilename(static_cast<int>(argv.size()), argv.data(), name);
  // Closed and restored before the result is asserted, as a failed ASSERT returns at once and
  // would leave the global handle on a closed file.
  std::fclose(logfile);
  logfile = saved;
  ASSERT_EQ(r, 0);
  EXPECT_EQ(std::string(name), dir_ + "/res_1_1.vqtl.log");
}

TEST(ModuleArgs, ValuesTheRunReliesOn) {
  // Everything else stays zero, so this is the least that passes: one thread and a BOD prefix. A
  // mem_gb of 0 is accepted here, although the parser refuses "--mem 0".
  vqtl_args a = {};
  a.thread_num = 1;
  a.pheno_bod = "p";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(vqtl_check_args(&a), 0);
  a.thread_num = 0;
  EXPECT_EQ(vqtl_check_args(&a), -1);
  // Each step repairs the previous field before breaking the next, so one call yields one message.
  a.thread_num = 2;
  a.mem_gb = -1;
  EXPECT_EQ(vqtl_check_args(&a), -1);
  a.mem_gb = 0;
  a.pheno_bod = nullptr;
  a.pheno = "t.txt";
  EXPECT_EQ(vqtl_check_args(&a), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "--thread-num should be at least 1.\n--mem should be a number of gigabytes, 0 or "
            "more.\n--pheno is not supported yet; give the data as a BOD set with --pheno-bod.\n");
}

}  // namespace
