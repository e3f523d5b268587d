#include "base/bed_layout.h"

#include <gtest/gtest.h>

TEST(BedLayout, BlocksAndPairsLowestFirst) {
  EXPECT_EQ(bed_block_bytes(4), 1u);
  EXPECT_EQ(bed_block_bytes(5), 2u);
  EXPECT_EQ(bed_block_offset(2, 5), 7u);  // 3 header bytes, then two blocks of 2
  // 0xE4 = 11 10 01 00: individuals 0..3 hold the pairs 0, 1, 2, 3.
  const unsigned char block[2] = {0xE4, 0x02};
  const unsigned expected[5] = {BED_HOM_ALLELE1, BED_MISSING, BED_HET, BED_HOM_ALLELE2, BED_HET};
  for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(bed_pair(block, i), expected[i]) << i;
}
