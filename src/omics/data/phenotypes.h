// Individual-level side information of an omics data set: quantitative and
// case-control phenotypes, sex codes, the phenotype file that stands in for
// omics data in the QTL scans, and the test of a trait for being
// case-control. Also the line reader shared with the covariate files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/text_utils.h"
#include "omics/data/einfo.h"

namespace EFILE {

// Value of a phenotype that has not been read (yet).
constexpr double PHENO_UNSET = -1e10;

// Reads quantitative traits for the included individuals into indi_pheno
// (trait-major over the table). Individuals without a value for a chosen
// trait ("NA", "na" or no line) leave the included set. `mpheno` is the
// text of --mpheno or null; `multi` permits several chosen traits. A value
// that is neither a number nor a missing token ends the run.
void read_phen(eInfo* info, std::string path, const char* mpheno, bool multi);

// The same for a case-control trait; the two categories are coded 0
// (control) and 1 (case).
void read_cc(eInfo* info, std::string path, const char* mpheno, bool multi);

// Fills a fresh data set from a phenotype file as a data set with one
// probe ("phenotype") holding the 0-based trait `trait`.
void read_pheno2(std::string path, eInfo* info, int trait);

// Sets indi_sex from a sex file (FID IID 1/M/2/F) that must cover every
// included individual.
void update_sex(eInfo* info, std::string path);

// Ends the run unless the trait values y (one per individual of the
// analysis) can be fitted: at least `needed` of them (one more than the
// columns of the model), and not all the same. `path` names the phenotype
// file; with `case_control` a trait of one value is called a trait of one
// class.
void require_fittable_trait(const Eigen::VectorXd& y, long needed, const char* path, bool case_control);

// True when y holds exactly two distinct values: prints the case and control
// counts and sets the case fraction. False for more than two values. Fewer
// than two, or two values that are neither 0/1 nor 1/2, end the run.
bool check_case_control(double& case_fraction, const Eigen::VectorXd& y);

// ---- lines of phenotype and covariate files ----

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

// The 0-based columns of the traits chosen among the t of the file `path`:
// those listed by --mpheno (1-based, comma-separated; a repeated one is
// warned about and skipped), or the first (all with `multi`). A number
// below 1 or above t, or several traits without `multi`, ends the run.
std::vector<int> choose_traits(const char* mpheno, bool multi, int t, const std::string& path);

// A complete decimal number (strtod syntax) with a finite value.
using ::parse_finite_number;

}  // namespace EFILE
