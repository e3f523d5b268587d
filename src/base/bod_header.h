// The 12-byte header that opens a .bod value file, shared by the omics data
// set's readers and writers and the variance-QTL module's compact reader:
// three little-endian 32-bit words, the type word (byte 0 the value type,
// byte 1 the file type), the individual count and the probe count. The
// values follow, probe after probe, one 8-byte double per individual.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t BOD_HEADER_BYTES = 12;

struct BodHeader {
  uint32_t type_word = 0;
  uint32_t indi_count = 0;
  uint32_t probe_count = 0;
};

// The type word of a file and value type, and the two codes of a type word.
// The value type is the low four bits of byte 0; bod_type_byte gives the
// whole byte, for a reader that refuses any other bit set there.
inline uint32_t bod_type_word(int32_t file_type, int32_t value_type) {
  return (static_cast<uint32_t>(file_type) << 8) | static_cast<uint32_t>(value_type);
}
inline int32_t bod_file_type(uint32_t word) { return static_cast<int32_t>((word >> 8) & 0xff); }
inline int32_t bod_value_type(uint32_t word) { return static_cast<int32_t>(word & 0xf); }
inline uint8_t bod_type_byte(uint32_t word) { return static_cast<uint8_t>(word & 0xff); }

// A little-endian 32-bit word.
uint32_t read_le32(const unsigned char* p);
void write_le32(unsigned char* p, uint32_t v);

void encode_bod_header(const BodHeader& header, unsigned char out[BOD_HEADER_BYTES]);
BodHeader decode_bod_header(const unsigned char in[BOD_HEADER_BYTES]);
