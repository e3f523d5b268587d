// Sizes of the .besd layouts and the header record.
#include "summary/besd_format.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QPX;

namespace {

TEST(BesdFormat, FileSizesFollowTheLayouts) {
  // Only the dense sizes depend on S; the sparse ones use P and V. For example, the compact row
  // gives 72 + 6 * 8 + 6 * 12 = 192 bytes.
  const struct {
    int32_t format;
    uint64_t P, S, V, size;
  } cases[] = {
      {BESD_DENSE, 3, 4, 0, 64 + 8 * 3 * 4},
      {BESD_DENSE_OLD, 3, 4, 0, 64 + 8 * 3 * 4 - 60},
      {BESD_DENSE_SNP_MAJOR, 3, 4, 0, 64 + 8 * 3 * 4},
      {BESD_SPARSE, 5, 9, 0, 72 + (2 * 5 + 1) * 8},
      {BESD_SPARSE, 5, 9, 12, 72 + (2 * 5 + 1) * 8 + 8 * 12},
      {BESD_SPARSE_OLD, 5, 9, 12, 4 + 8 + (2 * 5 + 1) * 8 + 8 * 12},
      {BESD_SPARSE_COMPACT, 5, 9, 12, 72 + (5 + 1) * 8 + 6 * 12},
  };
  for (const auto& c : cases) {
    uint64_t size = 0;
    ASSERT_TRUE(besd_file_size(c.format, c.P, c.S, c.V, &size)) << c.format;
    EXPECT_EQ(size, c.size) << c.format;
  }
  // Refusals are judged by the return value alone. In the last one the product 2^80 would wrap to
  // 0 in 64 bits, leaving a plausible size of 64.
  uint64_t size;
  EXPECT_FALSE(besd_file_size(2, 1, 1, 0, &size));
  EXPECT_FALSE(besd_file_size(BESD_OLDER_2, 1, 1, 0, &size));
  // 2^40 probes x 2^40 SNPs do not fit in 64 bits.
  EXPECT_FALSE(besd_file_size(BESD_DENSE, uint64_t(1) << 40, uint64_t(1) << 40, 0, &size));
}

TEST(BesdFormat, HeaderHoldsFormatSampleSizeCountsAndTwelveMinusNines) {
  const BesdHeader h = make_besd_header(BESD_SPARSE_COMPACT, 250, 7, 3);
  // Sixteen 4-byte words make the 64 bytes that the dense sizes start with. Copying them out
  // checks the byte layout itself, independent of the field names.
  int32_t words[16];
  std::memcpy(words, &h, sizeof words);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[1], 250);
  EXPECT_EQ(words[2], 7);
  EXPECT_EQ(words[3], 3);
  for (int k = 4; k < 16; ++k) EXPECT_EQ(words[k], -9);
}

}  // namespace
