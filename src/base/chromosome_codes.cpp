/*
 * Translates between chromosome words and integer codes in both directions, with the caller's
 * naming choosing the vocabulary.
 */
#include "base/chromosome_codes.h"

namespace {

// Whole-word match against two spellings, so mixed case such as "Na" fails even with lower_case
// set.
bool is_word(std::string_view word, std::string_view upper, std::string_view lower,
             bool lower_case) {
  return word == upper || (lower_case && word == lower);
}

}  // namespace

bool chromosome_word_code(std::string_view word, int32_t& code, const ChromosomeNaming& naming) {
  if (is_word(word, "X", "x", naming.lower_case)) {
    code = CHR_X;
  } else if (is_word(word, "Y", "y", naming.lower_case)) {
    code = CHR_Y;
  } else if (is_word(word, "NA", "na", naming.lower_case)) {
    code = naming.missing_code;
  } else if (naming.mitochondrion && word == "MT") {
    code = CHR_MT;
  } else {
    return false;
  }
  return true;
}

std::string chromosome_text(int32_t code, const ChromosomeNaming& naming) {
  if (code == CHR_X) return "X";
  if (code == CHR_Y) return "Y";
  // Precedes the MT test, so a missing code of -1 written as NA would hide "MT".
  if (naming.missing_as_na && code == naming.missing_code) return "NA";
  if (naming.mitochondrion && code == CHR_MT) return "MT";
  return std::to_string(code);
}
