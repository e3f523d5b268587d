// Decoding of the SNP blocks of a PLINK .bed file into the inverted bit
// vectors of the genotype data set, through a 256-entry table that gives the
// bits of the four genotypes of a byte at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bed_layout.h"
#include "genotype/binfo.h"

namespace BFILE {

// For one .bed byte holding individuals 4b .. 4b + 3 (individual m in bits
// 2m, 2m + 1): bit m of `bit1` is NOT the high bit of individual m's code
// and bit m of `bit2` is NOT its low bit.
struct BedByteBits {
  uint8_t bit1;
  uint8_t bit2;
};

constexpr std::array<BedByteBits, 256> make_bed_byte_table() {
  std::array<BedByteBits, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    uint8_t b1 = 0, b2 = 0;
    for (int m = 0; m < 4; ++m) {
      const unsigned code = bed_pair_in_byte(static_cast<unsigned>(byte), static_cast<unsigned>(m));
      if (!(code & 2)) b1 |= uint8_t(1u << m);
      if (!(code & 1)) b2 |= uint8_t(1u << m);
    }
    table[byte] = BedByteBits{b1, b2};
  }
  return table;
}

inline constexpr std::array<BedByteBits, 256> kBedByteBits = make_bed_byte_table();

// Decodes one SNP block of a file of `individuals` individuals into `bit1`
// and `bit2`, which must already hold one bit per decoded individual (all
// 0). With `rows` null every individual is decoded in file order; otherwise
// only the listed rows (ascending), the i-th of them into bit i. Bit pairs of
// the last byte beyond the last individual are ignored.
void decode_bed_block(const unsigned char* block, uint64_t individuals,
                      const std::vector<int32_t>* rows, BitVector& bit1, BitVector& bit2);

}  // namespace BFILE
