// Text helpers of the module's compact readers: counting the lines of a
// table, reading one line into a fixed buffer, splitting it into fields in
// place, and the small field conversions both readers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens "<prefix><suffix>" for reading. When it cannot be opened, writes
// `failure` to standard error and a second line that names the file and the
// cause, and returns null.
FILE* vqtl_open_member(const char* prefix, const char* suffix, const char* failure);

// Counts the lines of an open file from its start: the line feeds, plus one
// when the last character is not a line feed (then "Warning, file not end by
// new line character.\n" goes to standard error). An empty file has none.
// Rewinds the file. False on a read error or more than 2^32 - 1 lines.
bool vqtl_count_lines(FILE* file, uint32_t* count);

// The outcome of reading one line.
enum class LineRead : int {
  ok = 0,         // a line was read
  end = -1,       // the end of the file
  too_long = 1,   // the line has size - 1 characters or more (line feed
                  // included) and so does not fit
};

// Reads the next line into `buf` (`size` bytes).
LineRead vqtl_read_line(FILE* file, char* buf, std::size_t size);

// Splits `line` in place into at most `max` fields. With `whitespace` the
// separators are runs of blanks, tabs, carriage returns and line feeds;
// otherwise runs of tabs only, and a line feed ending the last field is
// dropped. Returns the number of fields found (counting on past `max`).
int vqtl_split(char* line, bool whitespace, char** fields, int max);

// Copies `field` into `out` (room for `size` bytes) when it has fewer than
// `size` characters; false (and nothing copied) when it is longer.
bool vqtl_copy_field(char* out, std::size_t size, const char* field);

// A position field: digits give their value (at most 2^31 - 1), "NA" gives 0.
// False for any other text.
bool vqtl_parse_position(const char* field, int32_t* value);

// A sex field: a single digit is its value, "NA" is 0. False for any other
// text.
bool vqtl_parse_sex(const char* field, int8_t* value);
