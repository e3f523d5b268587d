// Text helpers: case conversion, suffix test, the three tokenisers and the
// conversion of numbers to the text of output tables (-9 printed as "NA" by
// the atosm family). All are reentrant and keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// The length of a UTF-8 byte-order mark at the start of `text` (3 bytes),
// or 0: text readers skip it at the start of a file, where editors on some
// systems put it.
inline std::size_t utf8_bom_length(const char* text, std::size_t length) {
  return length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
                 static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF
             ? 3
             : 0;
}

// A whole decimal integer in the int32 range (strtoll syntax): false for an
// empty token, trailing characters or a value out of range.
bool parse_int32(const std::string& token, int32_t& value);

// A complete decimal number (strtod syntax) with a finite value: false for
// an empty token, trailing characters, "nan", "inf" or a value beyond the
// double range.
bool parse_finite_number(const std::string& text, double& value);

// ASCII a-z to A-Z among the first `n` bytes of `text`, in place.
void to_upper(char* text, int n);
void to_upper(std::string& text);
// ASCII A-Z to a-z, in place.
void to_lower(std::string& text);

// Whether the last characters of `text` equal `suffix`.
bool has_suffix(const std::string& text, const std::string& suffix);

// Position of the first NUL, tab, line feed, carriage return or blank at or
// after `text`; null for a null text.
char* next_token(char* text);

// Stores in *out a new[]-allocated, NUL-terminated copy of `text`; the caller
// releases it with delete[].
void strcpy2(char** out, const std::string& text);

// Inserts copies of the texts at the front of `out`. `n` is the size of the
// pointer array in bytes.
void strarr2strvec(const char** texts, int n, std::vector<std::string>& out);

// Splits `line` at runs of tab, line feed, carriage return and blank (NUL
// ends the text). `out` is emptied; the first `skip` tokens are dropped.
// This is the splitter of the lines read into Tbuf.
void split_str(const char* line, std::vector<std::string>& out, unsigned skip);

// Tokens are maximal runs of printable ASCII (blank included), tab and line
// feed, less the characters of `separators`; every other byte (carriage
// return, control characters, bytes >= 128) also ends a token. Empty tokens
// are never produced. An empty `text` returns 0 and leaves `out` untouched;
// otherwise `out` is replaced and its size returned.
int split_string(const std::string& text, std::vector<std::string>& out,
                 const std::string& separators);

// Tokens are maximal runs of bytes not in `separators`; the first `skip`
// tokens are dropped. An empty `text` returns 0 and leaves `out` untouched;
// otherwise `out` is replaced and the number of tokens kept returned.
int split_string_skip(const std::string& text, std::vector<std::string>& out,
                      const std::string& separators, int skip = 0);

// Scientific notation with 6 digits after the point: 0.05 -> 5.000000e-02.
std::string dtos(double value);

// The value as a default-formatted output stream writes it (a double with 6
// significant digits: 0.05 -> 0.05, 1e6 -> 1e+06).
template <typename T>
std::string atos(const T& value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

// atos of a double, formatted without a stream ("%g": the same text).
std::string atos(double value);

// As atos, but the missing-value code -9 (exactly) gives "NA".
template <typename T>
std::string atosm(const T& value) {
  if (value == static_cast<T>(-9)) return "NA";
  return atos(value);
}
