#include <gtest/gtest.h>

#include <string>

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

}  // namespace
