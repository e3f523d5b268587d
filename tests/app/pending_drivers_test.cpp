// A driver whose implementation has not landed ends the run with status 1 and
// says so, never silently.
#include <gtest/gtest.h>

#include "moment/drivers.h"
#include "support/test_support.h"

namespace {

const char* const kNotAvailable = "Error: this analysis is not available yet\\.";

TEST(PendingDrivers, EachFolderStubEndsTheRunWithItsMessage) {
  VARN_EXPECT_FATAL(BFILE::moment_gwas("o", "b", 0, nullptr, nullptr, -9, {}, {}, {}, false, {},
                                       false, 0.01, false, false, -9, 2000, -9, 32, 2, 0, -9, -9,
                                       false, false, 0, -9, -9, false, false, 0.5, nullptr, true),
                    kNotAvailable);
}

}  // namespace
