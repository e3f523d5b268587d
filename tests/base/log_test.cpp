#include <gtest/gtest.h>

#include <omp.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "support/test_support.h"

using namespace testing_support;

TEST(RunLog, MessagesGoToLogThenScreenAndJoinWithoutNewline) {
  std::string dir = make_temp_dir("log");
  std::string path = dir + "/a.log";
  logfile = std::fopen(path.c_str(), "w");
  ASSERT_NE(logfile, nullptr);
  testing::internal::CaptureStdout();
  std::strcpy(logbuf, "first part ");
  logprintb();
  std::strcpy(logbuf, "second part\n");
  logprintb();
  std::string screen = testing::internal::GetCapturedStdout();
  std::fclose(logfile);
  logfile = nullptr;
  EXPECT_EQ(screen, "first part second part\n");
  EXPECT_EQ(read_file(path), "first part second part\n");
  remove_tree(dir);
}

TEST(RunLog, ThreadsLoggingAtOnceGiveIntactLines) {
  std::string dir = make_temp_dir("logmt");
  std::string path = dir + "/mt.log";
  logfile = std::fopen(path.c_str(), "w");
  ASSERT_NE(logfile, nullptr);
  testing::internal::CaptureStdout();
#pragma omp parallel for num_threads(8)
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(logbuf, MAX_LINE_BUF, "thread %d message %d %s\n", omp_get_thread_num(), i,
                  std::string(100, 'x').c_str());
    logprintb();
  }
  testing::internal::GetCapturedStdout();
  std::fclose(logfile);
  logfile = nullptr;
  auto lines = read_lines(path);
  ASSERT_EQ(lines.size(), 2000u);
  for (const auto& l : lines) {
    auto w = split_ws(l);
    ASSERT_EQ(w.size(), 5u) << l;
    EXPECT_EQ(w[4], std::string(100, 'x'));
  }
  remove_tree(dir);
}

TEST(RunLog, TerminateEndsWithStatusOne) {
  VARN_EXPECT_FATAL(fatal("Error: stop here.\n"), "Error: stop here\\.");
}
