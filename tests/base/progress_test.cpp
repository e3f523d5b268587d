#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "base/progress.h"

namespace {

std::string run_loop(int n) {
  testing::internal::CaptureStdout();
  double next = 0.0;
  for (int i = 0; i < n; ++i) progress(i, next, n);
  return testing::internal::GetCapturedStdout();
}

TEST(Progress, MarksAtFiveQuarterPoints) {
  EXPECT_EQ(run_loop(101), "  0%\r  5%\r 25%\r 75%\r100%\r");
  // Fractions that pass a mark between items print at the next item.
  EXPECT_EQ(run_loop(11), "  0%\r 10%\r 30%\r 80%\r100%\r");
}

TEST(Progress, SingleItemLoopShowsCompletion) { EXPECT_EQ(run_loop(1), "100%\r"); }

// The message after a progress display starts on a line of its own instead
// of overwriting the percentage; one that begins with its own line feed
// gets no second one, and a message without progress before it is as is.
TEST(Progress, TheNextMessageEndsTheProgressLine) {
  end_progress_line("\n");  // a display left open by an earlier test
  struct Case {
    bool progress_first;
    const char* message;
    const char* screen;
  } cases[] = {
      {true, "120 SNPs saved.\n", " 50%\r\n120 SNPs saved.\n120 SNPs saved.\n"},
      {true, "\nDone.\n", " 50%\r\nDone.\n\nDone.\n"},
      {false, "Done.\n", "Done.\nDone.\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    if (c.progress_first) progress_printf("%3.0f%%\r", 50.0);
    logprint(c.message);
    logprint(c.message);  // the line is ended once
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.screen) << c.message;
  }
}

// A screen-only warning printed while a percentage is shown (the scans'
// missing-value warnings) starts on a line of its own, as a logged message
// does; the one after it is as is.
TEST(Progress, AScreenWarningEndsTheProgressLine) {
  end_progress_line("\n");  // a display left open by an earlier test
  testing::internal::CaptureStdout();
  progress_printf("%3.0f%%\r", 96.0);
  screen_printf("WARNING: %f %% of the values in probe %s are missing.\n", 12.5, "cg01");
  screen_printf("WARNING: %s\n", "second");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " 96%\r\nWARNING: 12.500000 % of the values in probe cg01 are missing.\nWARNING: second\n");
}

}  // namespace
