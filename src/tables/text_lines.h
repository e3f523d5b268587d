// Line-by-line reading of text inputs into a caller's buffer, and the
// whitespace tokenising of a line in place (no copies), shared by the readers
// of the probe and individual tables, the text layouts and the detection
// p-value file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace EFILE {

class LineReader {
 public:
  // `buffer` of `capacity` bytes receives each line; a line that does not fit
  // ends the run with a message naming `path`.
  LineReader(FILE* stream, char* buffer, std::size_t capacity, const char* path);

  // Reads the next line and strips its line end (LF or CR LF). False at the
  // end of the file; a read error ends the run. A UTF-8 byte-order mark at
  // the start of the file is dropped. The line is NUL-terminated in the
  // buffer.
  bool next();
  char* line() const { return buffer_; }
  std::size_t length() const { return length_; }
  // Lines read so far (the current line is number lines_read() - 1, from 0).
  uint64_t lines_read() const { return lines_; }
  const char* path() const { return path_; }

  // Counts the lines from the current position to the end of the file, then
  // returns to the current position. Counts the same lines next() would read.
  uint64_t count_remaining();

 private:
  FILE* stream_;
  char* buffer_;
  std::size_t capacity_;
  const char* path_;
  std::size_t length_ = 0;
  uint64_t lines_ = 0;
};

// Counts the lines from the current position of `stream` to the end of the
// file (a last line without a line end included), then returns to the
// current position; false (the count is partial) when a read fails.
bool count_lines_ahead(FILE* stream, uint64_t* count);

// Opens a file with fopen_checked, ending the run when it cannot be opened.
FILE* open_or_terminate(const char* path, const char* mode);

// Splits the current line of a table of five whitespace-separated columns
// (.oii, .opi and the annotation of --update-opi): more columns warn, fewer
// end the run. Lines are counted from 0 in the messages.
void split_table_line(const LineReader& lines, std::vector<std::string>& tokens);

// The integer in column `column` (from 1) of the current line of a table
// (.oii, .opi, the --update-opi annotation): a token that is not a whole
// integer in the 32-bit range ends the run naming the file, line and token.
int32_t integer_field(const std::string& token, int column, const LineReader& lines);

// Reads the header of the probes-in-rows layout: a line of family IDs and a
// line of individual IDs, each after one leading label; with `no_fid` one
// line of individual IDs, used as family IDs too. Ends the run when the two
// lines name different numbers of individuals.
void read_transposed_header(LineReader& lines, bool no_fid, const char* path,
                            std::vector<std::string>& fids, std::vector<std::string>& iids);

// Blank, tab, line feed and carriage return separate tokens.
inline bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits `line` (of `length` bytes) into views of its tokens; `out` is emptied
// first. The views point into the line.
void split_views(const char* line, std::size_t length, std::vector<std::string_view>& out);

}  // namespace EFILE
