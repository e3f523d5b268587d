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

// The log text after the "Options:" heading, without the run set-up's
// "Threads: " line (the tests of the set-up read it).
std::string options_part(const std::string& log) {
  const std::string heading = "\nOptions:\n";
  std::size_t at = log.find(heading);
  if (at == std::string::npos) return "";
  std::string part = log.substr(at + heading.size());
  const std::size_t threads = part.find("\nThreads: ");
  if (threads != std::string::npos) part.erase(threads + 1, part.find('\n', threads + 1) - threads);
  return part;
}

// The log of a run of varn with `args` under `launcher` (a program that
// starts it, say taskset), with OMP_WAIT_POLICY and GOMP_SPINCOUNT left out
// of its environment and `env` added.
std::string setup_log(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& dir) {
  std::vector<std::string> argv{"env", "-u", "OMP_WAIT_POLICY", "-u", "GOMP_SPINCOUNT"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  argv.push_back(varn_binary());
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = run_program(argv, dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return read_file(dir + "/varn.log");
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

// The set-up's line names the threads used and how waiting threads behave:
// the program restarts itself with a short spin count unless the
// environment chose a policy or a count.
TEST_F(OptionsRun, ThreadsLineNamesTheCountAndTheWaitPolicy) {
  const std::string team = "(one OpenMP team for the loops and BLAS); ";
  struct Case {
    std::vector<std::string> env;
    std::string policy;
  };
  const Case cases[] = {
      {{}, "waiting threads spin briefly, then sleep (GOMP_SPINCOUNT=3000, set by varn)"},
      {{"OMP_WAIT_POLICY=active"}, "waiting threads follow OMP_WAIT_POLICY=active as set in the environment"},
      {{"GOMP_SPINCOUNT=1000"}, "waiting threads follow GOMP_SPINCOUNT=1000 as set in the environment"},
      {{"OMP_WAIT_POLICY=passive", "GOMP_SPINCOUNT=0"},
       "waiting threads follow OMP_WAIT_POLICY=passive and GOMP_SPINCOUNT=0 as set in the environment"},
  };
  for (const Case& c : cases) {
    const std::string log = setup_log({}, {"--thread-num", "1"}, c.env, dir_);
    EXPECT_TRUE(contains(log, "\n--thread-num 1\nThreads: 1 " + team + c.policy + ".\n")) << log;
  }
  // The choice keeps the process's other settings: the affinity mask
  // taskset gave it limits the threads.
  const std::string log = setup_log({"taskset", "-c", "0,1"}, {"--thread-num", "2"}, {}, dir_);
  EXPECT_TRUE(contains(log, "\nThreads: 2 " + team + "waiting threads spin briefly")) << log;
}

// The OpenMP runtime itself takes the chosen spin count as it is loaded,
// and starts once: the program is not restarted for it (OMP_DISPLAY_ENV has
// the runtime print its settings when it starts).
TEST_F(OptionsRun, RuntimeStartsOnceWithTheChosenSpinCount) {
  const RunResult r = run_program({"env", "-u", "OMP_WAIT_POLICY", "-u", "GOMP_SPINCOUNT",
                                   "OMP_DISPLAY_ENV=verbose", varn_binary(), "--thread-num", "2"},
                                  dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string shown = r.out + r.err;
  const std::string start = "OPENMP DISPLAY ENVIRONMENT BEGIN";
  const std::size_t first = shown.find(start);
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_EQ(shown.find(start, first + 1), std::string::npos) << shown;
  EXPECT_TRUE(contains(shown, "GOMP_SPINCOUNT = '3000'")) << shown;
}

// More threads than the cores the process may use: a warning, and as many
// threads as cores.
TEST_F(OptionsRun, ThreadCountIsLoweredToTheCoresTheProcessMayUse) {
  const std::string log = setup_log({"taskset", "-c", "0"}, {"--thread-num", "3"}, {}, dir_);
  EXPECT_TRUE(contains(log, "\n--thread-num 3\nWarning: 3 threads were asked for, but this process may "
                            "use only 1 core(s) (1 in its CPU affinity mask); 1 thread(s) are used.\n"
                            "Threads: 1 "))
      << log;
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
