// The byte layout of a PLINK 1 .bed file, shared by the genotype data set's
// reader and the variance-QTL module's: the magic number 0x6C 0x1B and the
// mode byte 0x01 of a variant-major file, then one block per variant of
// ceil(n / 4) bytes for n individuals; individual i holds bits 2(i mod 4)
// and 2(i mod 4) + 1 of byte i / 4 of the block, lowest pair first.
#pragma once

#include <cstdint>

inline constexpr unsigned char BED_MAGIC_1 = 0x6C;
inline constexpr unsigned char BED_MAGIC_2 = 0x1B;
inline constexpr unsigned char BED_VARIANT_MAJOR = 0x01;
inline constexpr uint64_t BED_HEADER_BYTES = 3;

// The two bits of one individual: two copies of allele 1 (the first allele
// of the .bim line), missing, one copy, no copy.
enum BedPair : unsigned { BED_HOM_ALLELE1 = 0, BED_MISSING = 1, BED_HET = 2, BED_HOM_ALLELE2 = 3 };

// Bytes in one variant block of a file of `individuals` individuals.
inline uint64_t bed_block_bytes(uint64_t individuals) { return (individuals + 3) / 4; }

// The byte offset of variant `variant`'s block.
inline uint64_t bed_block_offset(uint64_t variant, uint64_t individuals) {
  return BED_HEADER_BYTES + variant * bed_block_bytes(individuals);
}

// The pair of individual m (0..3) of one block byte.
constexpr unsigned bed_pair_in_byte(unsigned byte, unsigned m) { return (byte >> (2 * m)) & 3u; }

// The pair of individual `individual` of a block.
inline unsigned bed_pair(const unsigned char* block, uint64_t individual) {
  return bed_pair_in_byte(block[individual >> 2], static_cast<unsigned>(individual & 3));
}
