// The lines of phenotype and covariate files (FID IID values...), shared by
// the readers of every data set, and the choice of traits among a
// phenotype file's columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text_utils.h"

namespace EFILE {

// Value of a phenotype that has not been read (yet).
constexpr double PHENO_UNSET = -1e10;

// The fields of a phenotype or covariate file line: the first two
// whitespace-separated words are the family and individual IDs; the rest of
// the line is split at blanks, tabs, commas and semicolons.
struct SideFileLine {
  uint64_t number = 0;  // 1-based line number in the file
  std::string fid, iid;
  std::vector<std::string> fields;
};

// Reads a phenotype or covariate file twice: once for the number of value
// columns of its first line, then line by line. Blank lines are skipped.
class SideFileReader {
 public:
  // Opens `path`; ends the run with "Error: can not open the file %s to
  // read.\n" when it cannot.
  explicit SideFileReader(const std::string& path);
  ~SideFileReader();
  SideFileReader(const SideFileReader&) = delete;
  SideFileReader& operator=(const SideFileReader&) = delete;

  // Fields of the whole first line less two (the IDs); may be negative.
  int first_line_value_count();
  // Rewinds to the first line.
  void rewind();
  // The next non-blank line; false at the end of the file.
  bool next(SideFileLine& line);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  FILE* file_ = nullptr;
  uint64_t line_no_ = 0;
};

// What a side file gave the included individuals: the file and the number
// of its lines that belong to an included individual.
struct SideFileMatch {
  std::string path;
  uint64_t matched = 0;
};

// The line after "Error: no individual is included." that names the file
// and says why nobody is left: its IDs match no included individual, or
// every one it matches lacks a value.
std::string nobody_left_reason(const SideFileMatch& file, std::size_t included);

// The 0-based columns of the traits chosen among the t of the file `path`:
// those listed by --mpheno (1-based, comma-separated; a repeated one is
// warned about and skipped), or the first (all with `multi`). A number
// below 1 or above t, or several traits without `multi`, ends the run.
std::vector<int> choose_traits(const char* mpheno, bool multi, int t, const std::string& path);

// A complete decimal number (strtod syntax) with a finite value.
using ::parse_finite_number;

}  // namespace EFILE
