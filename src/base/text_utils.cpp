/*
 * Parses, splits, recases and formats text for its callers. The number parsers store a result only
 * after every test has passed, so a failed call leaves the caller's value alone. The splitters
 * differ in what ends a token: split_str uses fixed blanks, split_string a table of allowed
 * characters and split_string_skip a table of separators. An unlisted control byte therefore ends
 * a token in split_string but stays inside one in split_string_skip.
 */
#include "base/text_utils.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iomanip>

namespace {

inline bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Membership table of the token characters of split_string: printable ASCII
// (codes 32 to 126), tab and line feed, less the separators.
std::array<bool, 256> token_set(const std::string& separators) {
  std::array<bool, 256> set{};
  for (int c = 32; c <= 126; ++c) set[c] = true;
  set['\t'] = true;
  set['\n'] = true;
  // Separators are cleared last, so they win over the ranges set above. The cast keeps bytes of
  // 128 and more from becoming negative indexes where char is signed.
  for (char c : separators) set[static_cast<unsigned char>(c)] = false;
  return set;
}

}  // namespace

bool parse_int32(const std::string& token, int32_t& value) {
  if (token.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(token.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == token.c_str()) return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool parse_finite_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  // Comparing with the full length also refuses text with an embedded NUL. "1e400" overflows to
  // infinity and fails, while an underflowing "1e-400" is accepted.
  if (end != begin + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

void to_upper(char* text, int n) {
  for (int i = 0; i < n; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

void to_upper(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void to_lower(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool has_suffix(const std::string& text, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap for a suffix longer than the
  // text.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

char* next_token(char* text) {
  if (!text) return nullptr;
  while (*text != '\0' && !is_blank(*text)) ++text;
  return text;
}

void strcpy2(char** out, const std::string& text) {
  char* copy = new char[text.size() + 1];
  text.copy(copy, text.size());
  copy[text.size()] = '\0';
  *out = copy;
}

void strarr2strvec(const char** texts, int n, std::vector<std::string>& out) {
  if (n <= 0) return;
  // With 8-byte pointers, n = 24 means three texts.
  std::size_t count = static_cast<std::size_t>(n) / sizeof(const char*);
  out.insert(out.begin(), texts, texts + count);
}

void split_str(const char* line, std::vector<std::string>& out, unsigned skip) {
  out.clear();
  unsigned count = 0;
  const char* p = line;
  while (true) {
    while (*p != '\0' && is_blank(*p)) ++p;
    if (*p == '\0') return;
    const char* start = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
    // Dropped tokens are counted too: skip = 2 on "a b c d" keeps "c" and "d".
    if (++count > skip) out.emplace_back(start, p);
  }
}

int split_string(const std::string& text, std::vector<std::string>& out,
                 const std::string& separators) {
  if (text.empty()) return 0;
  out.clear();
  const std::array<bool, 256> set = token_set(separators);
  std::size_t start = 0;
  // The index runs one past the end, which acts as a final separator and closes the last token.
  // For "a,,b" split at ",", "a" is stored at i = 1, nothing at i = 2 and "b" at i = 4.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && set[static_cast<unsigned char>(text[i])]) continue;
    if (i > start) out.emplace_back(text, start, i - start);
    start = i + 1;
  }
  return static_cast<int>(out.size());
}

int split_string_skip(const std::string& text, std::vector<std::string>& out,
                      const std::string& separators, int skip) {
  if (text.empty()) return 0;
  out.clear();
  std::array<bool, 256> is_sep{};
  for (char c : separators) is_sep[static_cast<unsigned char>(c)] = true;
  int count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_sep[static_cast<unsigned char>(text[i])]) continue;
    // Empty runs fail the first test and do not use up the skip: "a,,b,c" with skip = 1 keeps "b"
    // and "c".
    if (i > start && ++count > skip) out.emplace_back(text, start, i - start);
    start = i + 1;
  }
  return static_cast<int>(out.size());
}

// The streams format a double through the C library's conversions ("%e"
// for std::scientific, "%g" by default, precision 6); calling them directly
// gives the same text without building a stream and its locale per number.
std::string dtos(double value) {
  // The longest finite result, such as "-1.797693e+308", has 14 characters, so 32 bytes cannot
  // truncate it and len is the true length.
  char text[32];
  const int len = std::snprintf(text, sizeof text, "%e", value);
  return std::string(text, static_cast<std::size_t>(len));
}

std::string atos(double value) {
  char text[32];
  const int len = std::snprintf(text, sizeof text, "%g", value);
  return std::string(text, static_cast<std::size_t>(len));
}
