#include "genotype/bed_decode.h"

namespace BFILE {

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
}

}  // namespace BFILE
