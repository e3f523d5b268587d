/*
 * Decodes a hand-written header and encodes the same values again, so byte order and type codes
 * are checked in both directions.
 */
#include "base/bod_header.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(BodHeader, LittleEndianWordsAndTypeCodes) {
  // Value type 1 with a high bit set in byte 0, file type 2, 5 individuals,
  // 256 probes.
  const unsigned char bytes[BOD_HEADER_BYTES] = {0x11, 0x02, 0, 0, 0x05, 0, 0, 0, 0x00, 0x01, 0, 0};
  const BodHeader header = decode_bod_header(bytes);
  // The low byte comes first: 0x11 + 0x02 * 256 = 0x0211.
  EXPECT_EQ(header.type_word, 0x0211u);
  EXPECT_EQ(header.indi_count, 5u);
  EXPECT_EQ(header.probe_count, 256u);
  EXPECT_EQ(bod_value_type(header.type_word), 1);
  EXPECT_EQ(bod_type_byte(header.type_word), 0x11);
  EXPECT_EQ(bod_file_type(header.type_word), 2);

  unsigned char written[BOD_HEADER_BYTES];
  // Passing the whole type byte 0x11, not just value type 1, is what lets the bytes match exactly.
  encode_bod_header({bod_type_word(2, 0x11), 5, 256}, written);
  EXPECT_EQ(std::memcmp(written, bytes, BOD_HEADER_BYTES), 0);
}
