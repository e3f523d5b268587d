// The percentage display of the probe scans: whatever the sizes in which the
// blocks report, the screen shows what a loop over the probes in order shows
// when it prints "%3.0f%%\r" of 100 i / n each time that text changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "omics/analyses/probe_blocks.h"

namespace {

std::string per_probe_display(int64_t total) {
  std::string screen, shown;
  for (int64_t i = 0; i < total; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.0f%%\r", 100.0 * static_cast<double>(i) / static_cast<double>(total));
    if (shown != text) screen += shown = text;
  }
  return screen;
}

TEST(ScanProgress, EveryProbeStyleShowsEachChangeOfTheRoundedPercentage) {
  // 8 and 40 probes put percentages on ties (12.5, 2.5, ...), which the
  // conversion rounds to even.
  for (int64_t total : {1, 2, 3, 7, 8, 40, 200, 1001}) {
    for (int64_t step : {1, 3, 256}) {
      SCOPED_TRACE(std::to_string(total) + " probes, blocks of " + std::to_string(step));
      testing::internal::CaptureStdout();
      {
        EFILE::ScanProgress progress(EFILE::ScanProgress::Style::kEveryProbe, total);
        for (int64_t done = 0; done < total; done += step) progress.advance(std::min(step, total - done));
      }
      EXPECT_EQ(testing::internal::GetCapturedStdout(), per_probe_display(total));
    }
  }
}

}  // namespace
