#include "genotype/bed_decode.h"

#include <cstring>

namespace BFILE {

namespace {

// Bits 0, 2, .., 62 of `x` packed into bits 0 .. 31.
inline uint64_t even_bits(uint64_t x) {
  x &= 0x5555555555555555ull;
  x = (x | x >> 1) & 0x3333333333333333ull;
  x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
  x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
  return (x | x >> 16) & 0x00000000FFFFFFFFull;
}

}  // namespace

void decode_bed_block(const unsigned char* block, uint64_t individuals,
                      const std::vector<int32_t>* rows, BitVector& bit1, BitVector& bit2) {
  if (rows) {
    const std::size_t count = rows->size();
    for (std::size_t i = 0; i < count; ++i) {
      const uint64_t r = static_cast<uint64_t>((*rows)[i]);
      const BedByteBits bits = kBedByteBits[block[r >> 2]];
      const unsigned m = static_cast<unsigned>(r & 3);
      if ((bits.bit1 >> m) & 1u) bit1.set(i, true);
      if ((bits.bit2 >> m) & 1u) bit2.set(i, true);
    }
    return;
  }
  // Every individual: sixteen bytes fill one 64-bit word of each vector.
  const uint64_t bytes = bed_block_bytes(individuals);
  uint64_t* w1 = bit1.words();
  uint64_t* w2 = bit2.words();
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Read as little-endian words, individual j's pair sits in bits 2j
  // (low) and 2j + 1 (high): the even and the odd bits, gathered, are the
  // two vectors' words inverted.
  const uint64_t words = (individuals + 63) / 64;
  for (uint64_t w = 0; w < words; ++w) {
    uint64_t x[2] = {0, 0};
    const uint64_t at = 16 * w;
    const uint64_t take = bytes - at < 16 ? bytes - at : 16;
    std::memcpy(x, block + at, static_cast<std::size_t>(take));
    const uint64_t low = even_bits(x[0]) | even_bits(x[1]) << 32;
    const uint64_t high = even_bits(x[0] >> 1) | even_bits(x[1] >> 1) << 32;
    const uint64_t used = individuals - 64 * w;
    const uint64_t mask = used >= 64 ? ~uint64_t(0) : (uint64_t(1) << used) - 1;
    w1[w] |= ~high & mask;
    w2[w] |= ~low & mask;
  }
#else
  const unsigned tail = static_cast<unsigned>(individuals & 3);
  for (uint64_t b = 0; b < bytes; ++b) {
    const BedByteBits bits = kBedByteBits[block[b]];
    uint64_t n1 = bits.bit1, n2 = bits.bit2;
    if (b + 1 == bytes && tail != 0) {
      const uint64_t mask = (uint64_t(1) << tail) - 1;
      n1 &= mask;
      n2 &= mask;
    }
    const unsigned shift = static_cast<unsigned>((b & 15) * 4);
    w1[b >> 4] |= n1 << shift;
    w2[b >> 4] |= n2 << shift;
  }
#endif
}

}  // namespace BFILE
