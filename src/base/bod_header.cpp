/*
 * Packs and unpacks the header as three words at offsets 0, 4 and 8, moving single bytes so that
 * the layout does not depend on the host's byte order or alignment.
 */
#include "base/bod_header.h"

uint32_t read_le32(const unsigned char* p) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void write_le32(unsigned char* p, uint32_t v) {
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
  p[2] = (v >> 16) & 0xff;
  p[3] = (v >> 24) & 0xff;
}

void encode_bod_header(const BodHeader& header, unsigned char out[BOD_HEADER_BYTES]) {
  write_le32(out, header.type_word);
  write_le32(out + 4, header.indi_count);
  write_le32(out + 8, header.probe_count);
}

BodHeader decode_bod_header(const unsigned char in[BOD_HEADER_BYTES]) {
  BodHeader header;
  header.type_word = read_le32(in);
  header.indi_count = read_le32(in + 4);
  header.probe_count = read_le32(in + 8);
  return header;
}
