/*
 * Splits phenotype and covariate files into IDs and value fields, and turns the --mpheno list into
 * column numbers. A caller first asks for the value count of the first line, then rewinds and
 * takes one line per call. The position in the file is kept by the stream and the line number by
 * the reader object. Lines pass through the shared buffer Tbuf, so the fields are copied into
 * strings before the next read overwrites them.
 */
#include "tables/side_files.h"

#include <algorithm>
#include <cstdlib>

#include "base/log.h"
#include "base/text_utils.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

constexpr const char* kSideSeparators = " ,\t;\n";

}  // namespace

// ---- trait choice ----

std::vector<int> choose_traits(const char* mpheno, bool multi, int t, const std::string& path) {
  std::vector<int> chosen;
  if (mpheno) {
    std::vector<std::string> items;
    split_string_skip(mpheno, items, ",");
    for (const std::string& item : items) {
      const long k = std::strtol(item.c_str(), nullptr, 10);
      if (k < 1) fatal("Error:  Trait number specified by --mpheno should be >=1.\n");
      if (k > t) fatal("Error:  can not find the %ldth trait in the file %s.\n", k, path.c_str());
      // The order of the list is kept: "3,1" gives the columns 2 and 0, so trait 3 comes first in
      // the results.
      const int column = static_cast<int>(k - 1);
      if (std::find(chosen.begin(), chosen.end(), column) != chosen.end()) {
        logprintf("Warning: duplicate phenotype id specified by --mpheno.\n");
        continue;
      }
      chosen.push_back(column);
    }
    // Tested after repeats are dropped, so "2,2" counts as one trait and is accepted without
    // multi.
    if (chosen.size() > 1 && !multi)
      fatal("Error: multiple traits are specified by --mpheno in unitrait analysis.\n");
  } else if (multi) {
    for (int k = 0; k < t; ++k) chosen.push_back(k);
  } else {
    chosen.push_back(0);
  }
  return chosen;
}

// ---- phenotype and covariate file lines ----

SideFileReader::SideFileReader(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "r");
  if (!file_) fatal("Error: can not open the file %s to read.\n", path.c_str());
}

SideFileReader::~SideFileReader() {
  if (file_) std::fclose(file_);
}

int SideFileReader::first_line_value_count() {
  rewind();
  LineReader lines(file_, Tbuf, MAX_LINE_BUF, path_.c_str());
  std::vector<std::string> fields;
  // An empty file gives -2, which the readers refuse with their test for fewer than one value.
  if (!lines.next()) return -2;
  const int count = split_string(std::string(lines.line(), lines.length()), fields, kSideSeparators);
  return count - 2;
}

void SideFileReader::rewind() {
  std::rewind(file_);
  // Reset together with the stream, or the line numbers in messages would run on from the earlier
  // pass.
  line_no_ = 0;
}

bool SideFileReader::next(SideFileLine& line) {
  // A new LineReader on each call carries on where the stream stands, but its own count starts
  // again at 0; hence line_no_.
  LineReader lines(file_, Tbuf, MAX_LINE_BUF, path_.c_str());
  std::vector<std::string_view> words;
  while (lines.next()) {
    ++line_no_;
    const char* text = lines.line();
    const std::size_t len = lines.length();
    // Family and individual IDs: the first two whitespace-separated words.
    std::size_t i = 0;
    auto skip_blanks = [&] {
      while (i < len && is_blank_char(text[i])) ++i;
    };
    auto word = [&] {
      const std::size_t start = i;
      while (i < len && !is_blank_char(text[i])) ++i;
      return std::string(text + start, i - start);
    };
    skip_blanks();
    if (i >= len) continue;  // blank line
    line.number = line_no_;
    line.fid = word();
    skip_blanks();
    line.iid = word();
    line.fields.clear();
    // A line that ends after its IDs leaves fields empty, which the readers then report as missing
    // values.
    if (i < len) split_string(std::string(text + i, len - i), line.fields, kSideSeparators);
    return true;
  }
  return false;
}

std::string nobody_left_reason(const SideFileMatch& file, std::size_t included) {
  if (file.matched == 0)
    return "Error: the family and individual IDs of the file " + file.path + " match none of the " +
           std::to_string(included) + " individuals included before it was read.\n";
  return "Error: each of the " + std::to_string(file.matched) + " individuals found in the file " +
         file.path + " has a missing value there.\n";
}

}  // namespace EFILE
