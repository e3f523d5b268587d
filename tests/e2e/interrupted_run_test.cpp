// A run stopped part-way through writing its outputs: `--befile x
// --make-bod --out x` rewrites its own input, and a signal that ends it
// while the new set is being written must leave the input as it was (and,
// for a signal the program can catch, no temporary behind).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/stale_temporaries.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// A BOD set large enough that writing its copy takes a while: n
// individuals, m probes of distinct values.
void write_bod_set(const std::string& prefix, uint32_t n, uint32_t m) {
  std::string oii, opi;
  for (uint32_t i = 0; i < n; ++i)
    oii += "F" + std::to_string(i) + "\tI" + std::to_string(i) + "\t0\t0\t1\n";
  for (uint32_t j = 0; j < m; ++j)
    opi += std::to_string(j % 22 + 1) + "\tp" + std::to_string(j) + "\t" + std::to_string(1000 + j) +
           "\tG" + std::to_string(j) + "\t+\n";
  std::string bod(12 + static_cast<std::size_t>(n) * m * 8, '\0');
  const uint32_t header[3] = {0, n, m};
  std::memcpy(&bod[0], header, 12);
  for (std::size_t c = 0; c < static_cast<std::size_t>(n) * m; ++c) {
    const double v = static_cast<double>(c % 9973) / 7.0;
    std::memcpy(&bod[12 + c * 8], &v, 8);
  }
  write_file(prefix + ".oii", oii);
  write_file(prefix + ".opi", opi);
  write_file(prefix + ".bod", bod);
}

bool holds_temporary(const std::string& dir) {
  for (const std::string& name : directory_entries(dir))
    if (name.find(".tmp") != std::string::npos) return true;
  return false;
}

// Starts varn in `dir`, waits until it creates the temporary of its .bod,
// stops it there, sends `sig` and lets it go on. Returns the wait status;
// *stopped_before_commit tells whether the temporary still existed and the
// input was untouched when the process was stopped.
int interrupt_while_writing(const std::string& dir, const std::vector<std::string>& args, int sig,
                            const std::string& original_bod, bool* stopped_before_commit) {
  const int watch = inotify_init1(IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    std::vector<std::string> argv{varn_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  std::string temp;
  alignas(inotify_event) char events[8192];
  while (temp.empty()) {
    const ssize_t got = read(watch, events, sizeof events);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      const std::string name = e->len ? e->name : "";
      if (name.find(".bod.tmp") != std::string::npos) temp = name;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  kill(pid, SIGSTOP);
  int status = 0;
  waitpid(pid, &status, WUNTRACED);
  *stopped_before_commit = !temp.empty() && file_exists(dir + "/" + temp) &&
                           read_file(dir + "/x.bod") == original_bod;
  kill(pid, sig);
  kill(pid, SIGCONT);
  waitpid(pid, &status, 0);
  close(watch);
  return status;
}

class InterruptedRun : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_interrupted"); }
  void TearDown() override { remove_tree(dir_); }
  std::string dir_;
};

}  // namespace

TEST_P(InterruptedRun, RewritingItsOwnInputLeavesTheInputIntact) {
  const int sig = GetParam();
  // 3000 probes of 1500 individuals: a .bod of 36 MB.
  write_bod_set(dir_ + "/x", 1500, 3000);
  const std::string bod = read_file(dir_ + "/x.bod");
  const std::string oii = read_file(dir_ + "/x.oii");
  const std::string opi = read_file(dir_ + "/x.opi");
  // The new set would differ from the input: one individual removed.
  write_file(dir_ + "/remove.txt", "F0 I0\n");

  bool stopped_before_commit = false;
  const int status = interrupt_while_writing(
      dir_, {"--befile", "x", "--remove", "remove.txt", "--make-bod", "--out", "x"}, sig, bod,
      &stopped_before_commit);
  ASSERT_TRUE(stopped_before_commit) << "the run finished before it could be interrupted";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), sig);

  EXPECT_EQ(read_file(dir_ + "/x.bod"), bod);
  EXPECT_EQ(read_file(dir_ + "/x.oii"), oii);
  EXPECT_EQ(read_file(dir_ + "/x.opi"), opi);
  // A caught signal removes the temporaries; SIGKILL cannot be caught.
  if (sig != SIGKILL) {
    EXPECT_FALSE(holds_temporary(dir_)) << ::testing::PrintToString(directory_entries(dir_));
    return;
  }
  // ... and leaves them to the next run of the same outputs, which removes
  // them and says so; never a temporary of a process that runs or of
  // another output name.
  std::vector<std::string> left;
  for (const std::string& name : directory_entries(dir_))
    if (name.find(".tmp") != std::string::npos) left.push_back(name);
  ASSERT_FALSE(left.empty());
  const std::string host = temporary_host_tag();
  const std::string live = "x.bod.tmp" + std::to_string(getppid()) + ".0." + host;
  const std::string other = "y.bod.tmp" + std::to_string(ended_process_id()) + ".0." + host;
  write_file(dir_ + "/" + live, "in use");
  write_file(dir_ + "/" + other, "not ours");
  const RunResult again = run_varn({"--befile", "x", "--make-bod", "--out", "x"}, dir_);
  ASSERT_EQ(again.status, 0) << again.out;
  const std::string log = read_file(dir_ + "/x_1_1.log");
  for (const std::string& name : left) {
    TemporaryName parts;
    ASSERT_TRUE(parse_temporary_name(name, parts)) << name;
    EXPECT_EQ(parts.host, host);
    EXPECT_FALSE(file_exists(dir_ + "/" + name)) << name;
    EXPECT_TRUE(text_contains(log, "Removed " + name + ", a temporary file left by process " +
                                       std::to_string(parts.pid) +
                                       " of this host, which no longer runs.\n"))
        << log;
  }
  EXPECT_TRUE(file_exists(dir_ + "/" + live));
  EXPECT_TRUE(file_exists(dir_ + "/" + other));
  EXPECT_FALSE(text_contains(log, live));
  EXPECT_FALSE(text_contains(log, other));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun, ::testing::Values(SIGTERM, SIGINT, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM  ? std::string("SIGTERM")
                                  : info.param == SIGINT ? std::string("SIGINT")
                                                         : std::string("SIGKILL");
                         });
