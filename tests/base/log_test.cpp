#include <gtest/gtest.h>

#include <omp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct ChildResult {
  int status = -1;
  std::string screen;
};

// Runs `body` in a forked child whose standard output is a pipe, so that the
// child may limit its own file sizes without cutting what it prints.
ChildResult run_in_child(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  ChildResult result;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) result.screen.append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// Opens a fresh log in a temporary directory for one test.
class RunLogFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("log");
    path_ = dir_ + "/run.log";
    logfile = std::fopen(path_.c_str(), "w");
    ASSERT_NE(logfile, nullptr);
  }
  void TearDown() override {
    if (logfile) std::fclose(logfile);
    logfile = nullptr;
    remove_tree(dir_);
  }
  std::string dir_, path_;
};

}  // namespace

TEST_F(RunLogFile, MessagesGoToLogThenScreenAndJoinWithoutNewline) {
  testing::internal::CaptureStdout();
  std::strcpy(logbuf, "first part ");
  logprintb();
  std::strcpy(logbuf, "second part\n");
  logprintb();
  std::string screen = testing::internal::GetCapturedStdout();
  close_log();
  EXPECT_EQ(screen, "first part second part\n");
  EXPECT_EQ(read_file(path_), "first part second part\n");
}

TEST_F(RunLogFile, ThreadsLoggingAtOnceGiveIntactLines) {
  testing::internal::CaptureStdout();
#pragma omp parallel for num_threads(8)
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(logbuf, MAX_LINE_BUF, "thread %d message %d %s\n", omp_get_thread_num(), i,
                  std::string(100, 'x').c_str());
    logprintb();
  }
  std::string screen = testing::internal::GetCapturedStdout();
  close_log();
  auto lines = read_lines(path_);
  ASSERT_EQ(lines.size(), 2000u);
  for (const auto& l : lines) {
    auto w = split_ws(l);
    ASSERT_EQ(w.size(), 5u) << l;
    EXPECT_EQ(w[4], std::string(100, 'x'));
  }
  EXPECT_EQ(screen, read_file(path_));
}

TEST_F(RunLogFile, MessageFillingTheBufferExactlyIsWrittenWhole) {
  std::memset(logbuf, 'a', MAX_LINE_BUF - 1);
  logbuf[MAX_LINE_BUF - 1] = '\0';
  testing::internal::CaptureStdout();
  logprintb();
  std::string screen = testing::internal::GetCapturedStdout();
  close_log();
  EXPECT_EQ(screen, std::string(MAX_LINE_BUF - 1, 'a'));
  EXPECT_EQ(read_file(path_), screen);
}

TEST_F(RunLogFile, LongerMessageIsCutToTheBuffer) {
  std::string text(MAX_LINE_BUF + 5000, 'b');
  testing::internal::CaptureStdout();
  logprintf("%s", text.c_str());
  logprintf("|next\n");
  std::string screen = testing::internal::GetCapturedStdout();
  close_log();
  EXPECT_EQ(screen, std::string(MAX_LINE_BUF - 1, 'b') + "|next\n");
  EXPECT_EQ(read_file(path_), screen);
}

TEST(RunLog, WithoutLogMessagesReachTheScreenOnly) {
  ASSERT_EQ(logfile, nullptr);
  testing::internal::CaptureStdout();
  logprintf("screen only %d\n", 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "screen only 7\n");
  VARN_EXPECT_FATAL(TERMINATE(), "");
}

TEST_F(RunLogFile, FatalErrorIsLoggedWithEverythingBeforeIt) {
  VARN_EXPECT_FATAL(
      {
        logprintf("Reading data.\n");
        fatal("Error: stop here.\n");
      },
      "Reading data\\.\nError: stop here\\.\n");
  EXPECT_EQ(read_file(path_), "Reading data.\nError: stop here.\n");
}

// The log may only grow to 10000 bytes: the write that crosses the limit
// fails part-way through the run.
TEST(RunLog, LogThatBecomesUnwritableWarnsOnceAndScreenKeepsEverything) {
  std::string dir = make_temp_dir("logfull");
  std::string path = dir + "/run.log";
  const std::string line(99, 'm');
  ChildResult child = run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {10000, 10000};
    setrlimit(RLIMIT_FSIZE, &limit);
    logfile = std::fopen(path.c_str(), "w");
    if (!logfile) _exit(3);
    std::setvbuf(logfile, nullptr, _IOFBF, 4096);  // whatever the file system's block size
    for (int i = 0; i < 400; ++i) logprintf("%03d %s\n", i, line.c_str());
    close_log();
    std::fflush(stdout);
    _exit(5);  // an exit status of its own, to see that the run was not ended
  });
  EXPECT_EQ(child.status, 5);
  // The screen holds every message in order, with one warning that repeats
  // the message whose write failed.
  std::string all, screen = child.screen;
  for (int i = 0; i < 400; ++i) {
    char head[8];
    std::snprintf(head, sizeof head, "%03d ", i);
    all += head + line + "\n";
  }
  const std::size_t at = screen.find("\nWarning: Logging failure on:\n");
  ASSERT_NE(at, std::string::npos) << screen.substr(0, 300);
  const std::string head = "\nWarning: Logging failure on:\n";
  const std::string failed_msg = screen.substr(at + head.size(), 4 + line.size() + 1);
  const std::string warning = head + failed_msg +
                              "\nFurther logging will not be attempted in this run.\n";
  ASSERT_EQ(screen.compare(at, warning.size(), warning), 0) << screen.substr(at, 300);
  screen.erase(at, warning.size());
  EXPECT_EQ(screen, all);
  EXPECT_EQ(count_of(child.screen, "Warning: Logging failure"), 1u);
  // The log keeps what was written before the failure, cut at the limit.
  std::string log = read_file(path);
  EXPECT_GT(log.size(), 0u);
  EXPECT_LE(log.size(), 10000u);
  EXPECT_EQ(child.screen.compare(0, log.size(), log), 0);
  remove_tree(dir);
}

// A log whose every write fails, with messages that never fill the stream
// buffer: the failure shows only when the log is closed.
TEST(RunLog, FailureOfTheLastWriteIsReportedAtClose) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ChildResult child = run_in_child([] {
    logfile = std::fopen("/dev/full", "w");
    if (!logfile) _exit(3);
    logprintf("short message\n");
    close_log();
    logprintf("after close\n");
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.screen,
            "short message\n\nWarning: Logging failure on closing the log file; the end of the log is "
            "missing.\nafter close\n");
}

TEST(RunLog, FatalExitReportsAFailedLastWriteToo) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ChildResult child = run_in_child([] {
    logfile = std::fopen("/dev/full", "w");
    if (!logfile) _exit(3);
    fatal("Error: stop here.\n");
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.screen,
            "Error: stop here.\n\nWarning: Logging failure on closing the log file; the end of the log "
            "is missing.\n");
}

TEST_F(RunLogFile, ExceptionTextEndsTheRunAsTheLastLogLine) {
  struct Case {
    std::function<void()> raise;
    std::string last_line;
  };
  const Case cases[] = {
      {[] { throw VarnError("Error: matrix is not invertible."); }, "Error: matrix is not invertible."},
      {[] { throw std::out_of_range("vector index"); }, "Error: vector index"},
      {[] { throw 42; }, "Error: unexpected internal failure."},
  };
  for (const Case& c : cases) {
    logfile = std::freopen(path_.c_str(), "w", logfile);
    ASSERT_NE(logfile, nullptr);
    VARN_EXPECT_FATAL(
        {
          logprintf("Reading data.\n");
          try {
            c.raise();
          } catch (...) {
            terminate_on_exception(std::current_exception());
          }
        },
        "");
    EXPECT_EQ(read_file(path_), "Reading data.\n" + c.last_line + "\n");
  }
}

namespace {
// Kept out of the death-test macro: a pragma inside a macro argument would
// apply to the whole expansion.
void throw_from_a_worker() {
#pragma omp parallel num_threads(4)
  {
    if (omp_get_thread_num() == 2) throw VarnError("Error: worker failed.");
  }
}
}  // namespace

// The child re-runs the test from its start (the "threadsafe" style), since
// a forked copy of a process cannot start OpenMP threads again.
TEST(RunLog, ExceptionEscapingAWorkerThreadEndsTheRunInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  VARN_EXPECT_FATAL(
      {
        exit_on_escaped_exceptions();
        throw_from_a_worker();
      },
      "^Error: worker failed\\.\n$");
}
