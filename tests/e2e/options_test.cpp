// The option parser, run set-up and dispatch seen from outside: messages,
// log contents, standard error and exit status of whole runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// The log text after the "Options:" heading.
std::string options_part(const std::string& log) {
  const std::string heading = "\nOptions:\n";
  std::size_t at = log.find(heading);
  return at == std::string::npos ? "" : log.substr(at + heading.size());
}

class OptionsRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_options"); }
  void TearDown() override { remove_tree(dir_); }
  std::string dir_;
};

TEST_F(OptionsRun, MetaWithoutFileListEndsWithTheListError) {
  RunResult r = run_varn({"--meta"}, dir_);
  EXPECT_EQ(r.status, 1);
  const std::string message =
      "ERROR: please input a file list using --besd-flist or --gwas-flist.\n";
  EXPECT_EQ(options_part(read_file(dir_ + "/varn.log")), "--meta\n" + message);
  EXPECT_TRUE(contains(r.out, message));
}

TEST_F(OptionsRun, rejects_task_id_above_task_number) {
  RunResult r = run_varn({"--task-num", "2", "--task-id", "5", "--out", "r"}, dir_);
  EXPECT_EQ(r.status, 1);
  const std::string message =
      "Error: --task-id 5 is above --task-num 2: the tasks of a split are numbered from 1 to "
      "--task-num.\n";
  ASSERT_TRUE(file_exists(dir_ + "/r_2_5.log"));
  EXPECT_EQ(options_part(read_file(dir_ + "/r_2_5.log")),
            "--task-num 2\n--task-id 5\n--out r\n" + message);
  EXPECT_TRUE(contains(r.out, message));
}

TEST_F(OptionsRun, DataOptionsAloneRunNoAnalysis) {
  RunResult r = run_varn({"--befile", "x", "--out", "r"}, dir_);
  EXPECT_EQ(r.status, 0);
  const std::string tail = options_part(read_file(dir_ + "/r_1_1.log"));
  EXPECT_EQ(tail.rfind("--befile x\n--out r\n\nAnalysis finished: ", 0), 0u) << tail;
  EXPECT_TRUE(contains(tail, "\nComputational time: "));
}

TEST_F(OptionsRun, BothVarianceQtlMethodsAreRefusedOnStandardError) {
  RunResult r = run_varn({"--vqtl-mtd", "drm", "--vqtl-mtd", "svlm"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: --drm and --svlm cannot be used at the same time.\n");
  EXPECT_EQ(options_part(read_file(dir_ + "/varn.log")), "--vqtl-mtd drm\n--vqtl-mtd svlm\n");
}

TEST_F(OptionsRun, FromSnpEchoesToTheScreenOnly) {
  RunResult r = run_varn({"--from-snp", "rs1"}, dir_);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "\n--from-snp rs1\n"));
  EXPECT_FALSE(contains(read_file(dir_ + "/varn.log"), "--from-snp"));
}

TEST_F(OptionsRun, NamesThatOnlyTheParserKnowsAreRejectedByTheEntry) {
  RunResult r = run_varn({"--hist-break-num", "5"}, dir_);
  EXPECT_EQ(r.status, 1);
  const std::string log = read_file(dir_ + "/varn.log");
  EXPECT_TRUE(contains(log, "--hist-break-num: Invalid option\n"));
  EXPECT_FALSE(contains(log, "Options:"));
}

TEST_F(OptionsRun, BadValueEndsTheRunAfterItsEcho) {
  RunResult r = run_varn({"--out", "r", "--maf", "0.6", "--zur"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(options_part(read_file(dir_ + "/r_1_1.log")),
            "--out r\n--maf 0.600000\nError: --maf should be within the range from 0 to 0.5.\n");
}

}  // namespace
