/*
 * Reads text lines into a buffer the caller owns, counts lines ahead, and splits table lines and
 * headers into tokens. Each call of next() overwrites the previous line, so whatever is still
 * needed must be copied first. Malformed input mostly ends the run here with a message, so callers
 * need no error path of their own; count_lines_ahead instead returns false.
 */
#include "tables/text_lines.h"

#include <cstring>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/text_utils.h"

namespace EFILE {

LineReader::LineReader(FILE* stream, char* buffer, std::size_t capacity, const char* path)
    : stream_(stream), buffer_(buffer), capacity_(capacity), path_(path) {}

bool LineReader::next() {
  // Taken before fgets moves the stream. The line count alone would not do, since a reader can be
  // created in the middle of a file.
  const bool file_start = lines_ == 0 && ftello(stream_) == 0;
  if (!std::fgets(buffer_, static_cast<int>(capacity_ > 2147483647 ? 2147483647 : capacity_),
                  stream_)) {
    // A read error (a directory given as a file, say) is not the end of it.
    if (std::ferror(stream_)) fatal("ERROR: File %s read failed!\n", path_);
    return false;
  }
  std::size_t len = std::strlen(buffer_);
  // With a capacity of 10, fgets stores at most 9 bytes: 8 characters and their LF fit, while 9
  // bytes without an LF are refused as too long.
  if (len > 0 && buffer_[len - 1] == '\n') {
    --len;
  } else if (len + 1 >= capacity_ && !std::feof(stream_)) {
    // The buffer filled before the line ended: refuse rather than split it.
    fatal("ERROR: Line %llu of %s is longer than %llu characters.\n",
          static_cast<unsigned long long>(lines_ + 1), path_,
          static_cast<unsigned long long>(capacity_ - 2));
  }
  // Runs whether or not an LF was found, so a last line ending in a bare CR loses it too.
  if (len > 0 && buffer_[len - 1] == '\r') --len;
  if (file_start) {
    const std::size_t bom = utf8_bom_length(buffer_, len);
    std::memmove(buffer_, buffer_ + bom, len - bom);
    len -= bom;
  }
  // Written last, because the line end and the byte-order mark have both shortened len by now.
  buffer_[len] = '\0';
  length_ = len;
  ++lines_;
  return true;
}

uint64_t LineReader::count_remaining() {
  uint64_t count = 0;
  if (!count_lines_ahead(stream_, &count)) fatal("ERROR: File %s read failed!\n", path_);
  return count;
}

bool count_lines_ahead(FILE* stream, uint64_t* count) {
  long long start = ftello(stream);
  static constexpr std::size_t kChunk = 1 << 16;
  std::vector<char> chunk(kChunk);
  uint64_t lines = 0;
  // Starting from a line end makes an empty rest count as 0 lines. "a\nb" counts 1 in the loop and
  // 1 more for its unfinished last line.
  char last = '\n';
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, kChunk, stream)) > 0) {
    const char* p = chunk.data();
    const char* end = p + got;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
      ++lines;
      ++p;
    }
    last = chunk[got - 1];
  }
  // Saved before clearerr wipes the flag; the stream then goes back to its start even after a
  // failed read.
  const bool failed = std::ferror(stream) != 0;
  if (last != '\n') ++lines;  // a last line without a line end
  std::clearerr(stream);
  fseeko(stream, start, SEEK_SET);
  *count = lines;
  return !failed;
}

FILE* open_or_terminate(const char* path, const char* mode) {
  FILE* f = nullptr;
  if (fopen_checked(&f, path, mode) != 0) TERMINATE();
  return f;
}

void split_table_line(const LineReader& lines, std::vector<std::string>& tokens) {
  split_str(lines.line(), tokens, 0);
  const unsigned r = static_cast<unsigned>(lines.lines_read() - 1);
  if (tokens.size() > 5)
    logprintf("WARNING: Line %u has more than 5 items.\n", r);
  else if (tokens.size() < 5)
    fatal("ERROR: Line %u has less than 5 items.\n", r);
}

int32_t integer_field(const std::string& token, int column, const LineReader& lines) {
  int32_t value = 0;
  // The message counts lines from 1, unlike those of split_table_line, which count from 0.
  if (!parse_int32(token, value))
    fatal("ERROR: \"%s\" in column %d of line %llu of %s is not an integer (or does not fit 32 "
          "bits).\n",
          token.c_str(), column, static_cast<unsigned long long>(lines.lines_read()), lines.path());
  return value;
}

void read_transposed_header(LineReader& lines, bool no_fid, const char* path,
                            std::vector<std::string>& fids, std::vector<std::string>& iids) {
  fids.clear();
  iids.clear();
  if (lines.next()) split_str(lines.line(), fids, 1);
  if (no_fid) {
    iids = fids;
    return;
  }
  if (lines.next()) split_str(lines.line(), iids, 1);
  // An empty file passes this test with both lists empty, so callers may get zero individuals.
  if (fids.size() != iids.size())
    fatal("ERROR: The family ID line and the individual ID line of %s name different numbers of "
          "individuals (%ld and %ld).\n",
          path, static_cast<long>(fids.size()), static_cast<long>(iids.size()));
}

void split_views(const char* line, std::size_t length, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  while (true) {
    while (i < length && is_blank_char(line[i])) ++i;
    // Tested between the two scans so that trailing blanks add no empty token: " a  bc " gives "a"
    // and "bc".
    if (i >= length) return;
    std::size_t start = i;
    while (i < length && !is_blank_char(line[i])) ++i;
    out.emplace_back(line + start, i - start);
  }
}

}  // namespace EFILE
