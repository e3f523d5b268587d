/*
 * Pins down the text helpers: three tokenisers with different ideas of a separator, number
 * formatting, case changes and copies. The tokenisers fill a vector owned by the caller, and many
 * cases preload it with "stale" to show that old content goes. Empty text is where they differ:
 * split_str clears the list, while the other two leave it untouched and return 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_utils.h"

using Words = std::vector<std::string>;

TEST(SplitStr, WhitespaceRunsAndSkip) {
  char line[] = "   a \t\t b \t  c\r\n";
  struct Case {
    unsigned skip;
    Words want;
  } cases[] = {{0, {"a", "b", "c"}}, {1, {"b", "c"}}, {2, {"c"}}, {3, {}}, {5, {}}};
  // The same buffer is split five times, so a split that wrote terminators into it would spoil the
  // later rows. Skipping more tokens than there are gives an empty list, not an error.
  for (const auto& c : cases) {
    Words out{"stale"};
    split_str(line, out, c.skip);
    EXPECT_EQ(out, c.want) << "skip " << c.skip;
  }
}

TEST(SplitStr, EmptyAndBlankLinesAndOtherControlCharacters) {
  Words out{"stale"};
  split_str("", out, 0);
  EXPECT_TRUE(out.empty());
  split_str(" \t \r\n", out, 0);
  EXPECT_TRUE(out.empty());
  // A form feed is not a separator; NUL ends the text.
  const char with_nul[] = "a\fb c\0d";
  split_str(with_nul, out, 0);
  EXPECT_EQ(out, (Words{"a\fb", "c"}));
}

// A token ends at a listed separator and also at a control character other than tab and line feed,
// or at a byte of 128 or more. Runs of such characters count as one break, so no empty tokens
// appear: the two bytes inside "p\xC3\xA9q" give just "p" and "q".
TEST(SplitString, SeparatorsAndCharactersOutsideTheTokenSet) {
  struct Case {
    std::string text, seps;
    Words want;
  } cases[] = {
      {"a,,b", ",", {"a", "b"}},
      {",a,", ",", {"a"}},
      {"x\ry", " ", {"x", "y"}},         // carriage return is never a token character
      {"a b,c", ",", {"a b", "c"}},      // blank is one unless it is a separator
      {"a\tb\nc", ",", {"a\tb\nc"}},     // so are tab and line feed
      {"p\xC3\xA9q,r", ",", {"p", "q", "r"}},  // bytes >= 128 end a token
      {"a\x01" "b", ",", {"a", "b"}},
      {",,,", ",", {}},
  };
  for (const auto& c : cases) {
    Words out{"stale"};
    int n = split_string(c.text, out, c.seps);
    EXPECT_EQ(out, c.want) << c.text;
    EXPECT_EQ(n, static_cast<int>(c.want.size())) << c.text;
  }
}

TEST(SplitStringSkip, AnyByteButSeparatorsIsPartOfAToken) {
  Words out;
  EXPECT_EQ(split_string_skip("chr1:100-200", out, ":-", 0), 3);
  EXPECT_EQ(out, (Words{"chr1", "100", "200"}));
  // The count returned is what remains after the skip, 2 of 3 here, and the result replaces the
  // earlier list.
  EXPECT_EQ(split_string_skip("chr1:100-200", out, ":-", 1), 2);
  EXPECT_EQ(out, (Words{"100", "200"}));
  // Carriage return and the high byte stay in the token here, where split_string would break on
  // them.
  EXPECT_EQ(split_string_skip("a::\r\xC3:", out, ":", 0), 2);
  EXPECT_EQ(out, (Words{"a", "\r\xC3"}));
}

// A caller that reuses its list must look at the returned count, because old entries survive. Text
// made of separators alone, such as ",,,", does empty the list.
TEST(Tokenisers, EmptyTextLeavesTheListAsItWas) {
  Words out{"kept"};
  EXPECT_EQ(split_string("", out, ","), 0);
  EXPECT_EQ(out, Words{"kept"});
  EXPECT_EQ(split_string_skip("", out, ",", 0), 0);
  EXPECT_EQ(out, Words{"kept"});
}

// The doubles of the tables are formatted without a stream: the text must be
// what a default and a std::scientific stream write, across magnitudes,
// rounding boundaries and the special values.
TEST(NumberToText, DoublesAsTheStreamsWriteThem) {
  // 999999.5 has to round up to "1e+06" at six significant digits; -0.0 and the negative NaN check
  // that the sign survives, and 4.9e-324 is the smallest subnormal.
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.1, 2.5e-7, 999999.5, 9999995.0, 123456789.0,
                           1e-310, 4.9e-324, 1.7976931348623157e308, -3.14159265358979,
                           1e16, 0.000123456, std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (double v : values) {
    // Fresh streams for each value: std::scientific stays set on a stream, so the plain text needs
    // one of its own.
    std::ostringstream plain, scientific;
    plain << v;
    scientific << std::scientific << v;
    EXPECT_EQ(atos(v), plain.str()) << v;
    EXPECT_EQ(dtos(v), scientific.str()) << v;
  }
}

TEST(NumberToText, DefaultScientificAndMissingCode) {
  EXPECT_EQ(dtos(0.05), "5.000000e-02");
  EXPECT_EQ(dtos(12.5), "1.250000e+01");
  EXPECT_EQ(dtos(0), "0.000000e+00");
  EXPECT_EQ(atos(0.05), "0.05");
  EXPECT_EQ(atos(1e6), "1e+06");
  EXPECT_EQ(atos(0.0), "0");
  EXPECT_EQ(atos(1.23456789), "1.23457");
  EXPECT_EQ(atos(-42), "-42");
  // A char is written as the character, not as its code 120.
  EXPECT_EQ(atos('x'), "x");
  EXPECT_EQ(atos(std::string("text")), "text");
  // -9 is the missing code for int, double and float alike. The comparison is made on the value,
  // not on the printed text.
  EXPECT_EQ(atosm(-9), "NA");
  EXPECT_EQ(atosm(9), "9");
  EXPECT_EQ(atosm(-9.0), "NA");
  EXPECT_EQ(atosm(-9.0f), "NA");
  EXPECT_EQ(atosm(-9.5), "-9.5");
  EXPECT_EQ(atosm(-9.000001), "-9");  // a number, printed with 6 significant digits
  EXPECT_EQ(atosm(0.25f), "0.25");
}

TEST(TextUtilities, CaseSuffixNextTokenAndCopies) {
  // The byte 0xE9 lies outside ASCII and must pass through both conversions unchanged.
  std::string s = "aBz-\xE9";
  to_upper(s);
  EXPECT_EQ(s, "ABZ-\xE9");
  to_lower(s);
  EXPECT_EQ(s, "abz-\xE9");
  char raw[] = "abcd";
  // The raw form converts the given number of characters; a length of zero or less changes
  // nothing.
  to_upper(raw, 2);
  EXPECT_STREQ(raw, "ABcd");
  to_upper(raw, 0);
  to_upper(raw, -3);
  EXPECT_STREQ(raw, "ABcd");

  EXPECT_TRUE(has_suffix("file.bod", ".bod"));
  EXPECT_FALSE(has_suffix("file.bod", ".opi"));
  EXPECT_FALSE(has_suffix("od", ".bod"));
  EXPECT_TRUE(has_suffix("x", ""));

  char text[] = "word\tnext";
  // The result points at the separator after the word, not at the next word; without one it points
  // at the terminating NUL.
  EXPECT_EQ(next_token(text), text + 4);
  char none[] = "word";
  EXPECT_EQ(next_token(none), none + 4);
  EXPECT_EQ(next_token(nullptr), nullptr);

  char* copy = nullptr;
  strcpy2(&copy, "probe1");
  EXPECT_STREQ(copy, "probe1");
  // strcpy2 leaves the caller owning an array, which has to be released with delete[].
  delete[] copy;

  const char* texts[] = {"a", "b", "c"};
  std::vector<std::string> out{"z"};
  // The size is in bytes, not elements, and the strings go in front of what the vector holds. With
  // 8-byte pointers, 24 bytes give three strings, and the 23 passed below give two.
  strarr2strvec(texts, sizeof(texts), out);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c", "z"}));
  out = {"z"};
  strarr2strvec(texts, sizeof(texts) - 1, out);  // rounded down to whole pointers
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "z"}));
}
