// Chromosome codes of the variance-QTL module's readers: a field of digits is
// its decimal value, "X" is 23 and "Y" is 24 (so a .bim that numbers X as 23
// names the same chromosome as an .opi that writes X), "MT" has a code of its
// own and "NA" is 0, a missing chromosome; lower-case words are not codes.
// The words and their text are those of base/chromosome_codes.h under the
// module's naming.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/chromosome_codes.h"

inline constexpr int32_t VQTL_CHR_X = CHR_X;
inline constexpr int32_t VQTL_CHR_Y = CHR_Y;
inline constexpr int32_t VQTL_CHR_MT = CHR_MT;

// The module's naming: upper case only, "NA" reads as 0, which is written
// back as "0", and "MT" is a chromosome.
inline constexpr ChromosomeNaming kModuleChromosomes{false, 0, false, true};

// True and the code in *code for a recognised field, false for any other
// text (including numbers of more than nine digits).
bool vqtl_chrom_parse(const char* field, int32_t* code);

// The text of a code in .epi and .esi lines: "X", "Y", "MT" or the decimal
// number. `out` has room for `size` bytes (12 are always enough).
void vqtl_chrom_text(int32_t code, char* out, std::size_t size);
