/*
 * These helpers take a table from file to values: open it, count its lines, read one line, split
 * it in place, then copy or convert the fields. The split pointers aim into the line buffer, so
 * they hold only until it is overwritten. The copy and parse functions leave their output
 * untouched when they refuse a field.
 */
#include "vqtl_module/record_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/file_utils.h"

FILE* vqtl_open_member(const char* prefix, const char* suffix, const char* failure) {
  const std::string path = std::string(prefix) + suffix;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    // Saved at once, because the writes to stderr may change errno.
    const int cause = errno;
    std::fputs(failure, stderr);
    std::fprintf(stderr, "Error: can not open the file %s to read (%s).\n%s", path.c_str(),
                 std::strerror(cause), prefix_hint(path).c_str());
  }
  return file;
}

bool vqtl_count_lines(FILE* file, uint32_t* count) {
  std::rewind(file);
  char chunk[65536];
  uint64_t lines = 0;
  // Stays -1 when no byte is read, so an empty file counts zero lines and gives no warning.
  int last = -1;
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    for (std::size_t i = 0; i < got; ++i)
      if (chunk[i] == '\n') ++lines;
    last = static_cast<unsigned char>(chunk[got - 1]);
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(file)) return false;
  if (last != -1 && last != '\n') {
    std::fputs("Warning, file not end by new line character.\n", stderr);
    ++lines;
  }
  std::rewind(file);
  if (lines > UINT32_MAX) return false;
  *count = static_cast<uint32_t>(lines);
  return true;
}

LineRead vqtl_read_line(FILE* file, char* buf, std::size_t size) {
  if (!std::fgets(buf, static_cast<int>(size), file)) return LineRead::end;
  // A full buffer counts as too long even if the line just fits: with size 8, "abcdef" plus its
  // line feed is refused. The rest of a cut line stays in the stream for the next read.
  return std::strlen(buf) >= size - 1 ? LineRead::too_long : LineRead::ok;
}

int vqtl_split(char* line, bool whitespace, char** fields, int max) {
  auto is_sep = [whitespace](char c) {
    return whitespace ? (c == ' ' || c == '\t' || c == '\r' || c == '\n') : c == '\t';
  };
  int n = 0;
  char* p = line;
  while (*p) {
    while (*p && is_sep(*p)) ++p;
    if (!*p) break;
    char* start = p;
    while (*p && !is_sep(*p)) ++p;
    const bool more = *p != '\0';
    // Steps past the separator it overwrites, or the outer loop would stop at the new terminator.
    if (more) *p++ = '\0';
    if (n < max) fields[n] = start;
    ++n;
  }
  if (!whitespace && n > 0) {
    char* lastf = fields[(n < max ? n : max) - 1];
    std::size_t len = std::strlen(lastf);
    // With more than max fields, the last stored one does not end the line, so it is left alone.
    if (n <= max && len > 0 && lastf[len - 1] == '\n') lastf[len - 1] = '\0';
  }
  return n;
}

bool vqtl_copy_field(char* out, std::size_t size, const char* field) {
  std::size_t len = std::strlen(field);
  if (len >= size) return false;
  std::memcpy(out, field, len + 1);
  return true;
}

bool vqtl_parse_position(const char* field, int32_t* value) {
  if (std::strcmp(field, "NA") == 0) {
    *value = 0;
    return true;
  }
  if (!*field) return false;
  int64_t v = 0;
  for (const char* p = field; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checking after each digit keeps v below 2^35, so digit strings of any length cannot overflow
    // it.
    if (v > INT32_MAX) return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

bool vqtl_parse_sex(const char* field, int8_t* value) {
  if (std::strcmp(field, "NA") == 0) {
    *value = 0;
    return true;
  }
  if (field[0] >= '0' && field[0] <= '9' && field[1] == '\0') {
    *value = static_cast<int8_t>(field[0] - '0');
    return true;
  }
  return false;
}
