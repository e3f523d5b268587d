// Chromosome codes and their text. The data tables code the autosomes by
// their numbers, X as 23, Y as 24 and a missing chromosome as -9; other
// numbers are kept as read. Besides numbers, input accepts the words X, x, Y,
// y, NA and na, and output writes 23, 24 and -9 back as "X", "Y" and "NA".
// The variance-QTL module's compact readers name chromosomes by a rule of
// their own (upper case only, "MT" for the mitochondrion, "NA" read as 0 and
// 0 written as a number), given to the same two functions as a naming.
// Numbers are parsed by each reader's own integer rule, so that a bad number
// is reported as the reader reports its other columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t CHR_X = 23;
inline constexpr int32_t CHR_Y = 24;
inline constexpr int32_t CHR_MISSING = -9;
// The mitochondrion, for a naming that has a word for it.
inline constexpr int32_t CHR_MT = -1;

// Which words stand for chromosomes, and how codes are written back.
struct ChromosomeNaming {
  bool lower_case;       // "x", "y" and "na" read as "X", "Y" and "NA"
  int32_t missing_code;  // the code of "NA"
  bool missing_as_na;    // the missing code is written "NA" (else as its number)
  bool mitochondrion;    // "MT" reads as, and writes back from, CHR_MT
};

// The data tables' naming.
inline constexpr ChromosomeNaming kTableChromosomes{true, CHR_MISSING, true, false};

// The code of a chromosome word: "X" 23, "Y" 24, "NA" the missing code and,
// where the naming has it, "MT" CHR_MT. False for any other text, numbers
// included, and `code` is left alone.
bool chromosome_word_code(std::string_view word, int32_t& code,
                          const ChromosomeNaming& naming = kTableChromosomes);

// The text of a code: "X" for 23, "Y" for 24, "NA" for the missing code
// (where the naming writes it so), "MT" for CHR_MT (where it has the word),
// else the decimal number.
std::string chromosome_text(int32_t code, const ChromosomeNaming& naming = kTableChromosomes);
