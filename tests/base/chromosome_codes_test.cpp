/*
 * Checks both directions between chromosome words and integer codes. chromosome_word_code reads a
 * word into a code and returns whether it was one, and chromosome_text writes a code as text.
 * Table rows carry a pointer to their naming, so the same word or code can be tried under two
 * namings to show what the naming changes.
 */
#include "base/chromosome_codes.h"

#include <gtest/gtest.h>

namespace {

constexpr ChromosomeNaming kUpperCaseWithMt{false, 0, false, true};

TEST(ChromosomeCodes, WordsOfEachNaming) {
  struct Case {
    const char* word;
    const ChromosomeNaming* naming;
    bool is_word;
    int32_t code;
  };
  const Case cases[] = {
      {"X", &kTableChromosomes, true, 23},   {"x", &kTableChromosomes, true, 23},
      {"Y", &kTableChromosomes, true, 24},   {"y", &kTableChromosomes, true, 24},
      {"NA", &kTableChromosomes, true, -9},  {"na", &kTableChromosomes, true, -9},
      {"MT", &kTableChromosomes, false, 0},  {"Na", &kTableChromosomes, false, 0},
      {"23", &kTableChromosomes, false, 0},  {"Xy", &kTableChromosomes, false, 0},
      {"", &kTableChromosomes, false, 0},    {"X", &kUpperCaseWithMt, true, 23},
      {"x", &kUpperCaseWithMt, false, 0},    {"na", &kUpperCaseWithMt, false, 0},
      {"NA", &kUpperCaseWithMt, true, 0},    {"MT", &kUpperCaseWithMt, true, CHR_MT},
      {"mt", &kUpperCaseWithMt, false, 0},
  };
  for (const Case& c : cases) {
    // 777 is not an expected code, so a rejected word such as MT under kTableChromosomes passes
    // only if the output argument is left untouched.
    int32_t code = 777;
    EXPECT_EQ(chromosome_word_code(c.word, code, *c.naming), c.is_word) << c.word;
    EXPECT_EQ(code, c.is_word ? c.code : 777) << c.word;
  }
}

TEST(ChromosomeCodes, TextOfEachNaming) {
  struct Case {
    int32_t code;
    const ChromosomeNaming* naming;
    const char* text;
  };
  const Case cases[] = {
      {1, &kTableChromosomes, "1"},     {22, &kTableChromosomes, "22"},
      {23, &kTableChromosomes, "X"},    {24, &kTableChromosomes, "Y"},
      {-9, &kTableChromosomes, "NA"},   {0, &kTableChromosomes, "0"},
      {25, &kTableChromosomes, "25"},   {-1, &kTableChromosomes, "-1"},
      {0, &kUpperCaseWithMt, "0"},      {-9, &kUpperCaseWithMt, "-9"},
      {CHR_MT, &kUpperCaseWithMt, "MT"}, {23, &kUpperCaseWithMt, "X"},
  };
  // A code without a word in the naming comes out as its decimal digits: -9 is NA under
  // kTableChromosomes but "-9" under kUpperCaseWithMt, where NA reads as 0 and 0 still prints as
  // "0".
  for (const Case& c : cases) EXPECT_EQ(chromosome_text(c.code, *c.naming), c.text) << c.code;
}

}  // namespace
