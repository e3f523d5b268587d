// Numbers of the summary-data result tables, appended to a line being
// built: the text a default-formatted output stream writes (six
// significant digits, %g) and the scientific text with six digits after
// the point (%e). Both are the printf forms, produced without a stream or a
// locale for tables of millions of rows.
#pragma once

#include <charconv>
#include <string>

namespace QPX {

inline void append_general(std::string& line, double v) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  line.append(buf, r.ptr);
}

inline void append_scientific(std::string& line, double v) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
  line.append(buf, r.ptr);
}

// The general text, or "NA" for exactly -9.
inline void append_general_or_na(std::string& line, double v) {
  if (v == -9.0)
    line += "NA";
  else
    append_general(line, v);
}

inline void append_int_or_na(std::string& line, long v) {
  if (v == -9)
    line += "NA";
  else
    line += std::to_string(v);
}

}  // namespace QPX
