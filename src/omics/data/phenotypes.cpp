/*
 * Loads trait and sex values into the tables of an eInfo and checks that a trait can be modelled.
 * read_phen and read_cc pass a per-field parser to read_trait_values and then drop individuals
 * without a trait; read_cc recodes in between, because the final 0/1 codes depend on labels met
 * anywhere in the file. read_pheno2 instead builds the individual table from the file itself and
 * stores the trait as a probe row in values. update_sex needs the individual table to exist
 * already. The last two functions work on a finished trait vector, and bad input ends the run with
 * a message.
 */
#include "omics/data/phenotypes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/memory_budget.h"
#include "base/text_utils.h"
#include "base/vector_utils.h"
#include "tables/side_file_reading.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

constexpr const char* kNoIndividuals =
    "Error: no individual found in gene expression / methylation data.\n";

// Only these two spellings count as missing here; "Na" would go on to the number parser.
bool is_na_token(const std::string& s) { return s == "NA" || s == "na"; }

// Category table of one case-control trait: each distinct text gets a code
// when it is first met.
struct Categories {
  // Kept in order of first appearance and limited to two entries by category_code, so a linear
  // search is enough.
  std::vector<std::pair<std::string, int>> entries;
};

int category_code(Categories& table, const std::string& text, long& numeric_sum,
                  const std::string& path) {
  // Known labels are looked up before the size check, so a full table still accepts its own two
  // labels.
  for (const auto& e : table.entries)
    if (e.first == text) return e.second;
  if (table.entries.size() == 2) fatal("Error: more than 2 categories in the file %s.\n", path.c_str());
  int code;
  if (text == "0" || text == "1" || text == "2") {
    code = text[0] - '0';
    // Reached only when a label is new to its table, so repeated values do not add to the sum: a
    // trait with labels 1 and 2 contributes 3 however many individuals it has.
    numeric_sum += code;
  } else if (text == "CASE") {
    code = 1;
  } else if (text == "CONTROL") {
    code = 0;
  } else {
    // Any other label is numbered by arrival: "A" followed by "B" gives 0 and 1, so the order of
    // lines decides which one becomes 1.
    code = static_cast<int>(table.entries.size());
  }
  table.entries.emplace_back(text, code);
  return code;
}

// Turns the stored codes into 0/1 by the sum S of the numeric codes met:
// {0,2} (S = 2) and {1,2} (S = 3) become {0,1}.
double recode_by_sum(double code, long numeric_sum) {
  if (numeric_sum == 2 && code == 2) return 1;
  if (numeric_sum == 3) return code - 1;
  // Labels 0 and 1 sum to 1 and text labels alone sum to 0; both already hold their final codes.
  return code;
}

}  // namespace

// ---- phenotypes ----

void read_phen(eInfo* info, std::string path, const char* mpheno, bool multi) {
  const SideFileMatch file = read_trait_values(info, path, mpheno, multi, kNoIndividuals,
                    // A value equal to the no-value marker leaves the cell as it is.
                    [&](std::size_t, const std::string& field, uint64_t number, double& v) {
                      // Preset to the marker, so an NA token, which skips the parser, ends in the
                      // false return below.
                      v = PHENO_UNSET;
                      if (!is_na_token(field) && !parse_finite_number(field, v))
                        fatal("Error: invalid phenotype value \"%s\" in line #%llu in the file %s.\n",
                              field.c_str(), static_cast<unsigned long long>(number), path.c_str());
                      return v != PHENO_UNSET;
                    });
  drop_individuals_without_traits(info, file);
  logprintf("Non-missing phenotypes of %ld individuals are included from %s. \n",
            static_cast<long>(info->indi_keep.size()), path.c_str());
}

void read_cc(eInfo* info, std::string path, const char* mpheno, bool multi) {
  std::vector<Categories> tables;
  long numeric_sum = 0;
  const SideFileMatch file = read_trait_values(info, path, mpheno, multi, kNoIndividuals,
                    [&](std::size_t j, std::string field, uint64_t, double& v) {
                      // The field is taken by value so it can be changed here; "case" and "CASE"
                      // become one category, and "na" is caught by the test below.
                      to_upper(field);
                      if (field == "NA") return false;
                      // Tables are created as columns deliver their first value, so a column
                      // holding only NA has an empty table or none, and the collision check passes
                      // over it.
                      if (tables.size() <= j) tables.resize(j + 1);
                      v = category_code(tables[j], field, numeric_sum, path);
                      return true;
                    });
  // Recoding has to wait until the whole file is read, because a later line can still change the
  // sum. Unset cells are skipped, otherwise the subtraction for a sum of 3 would alter the marker
  // itself.
  for (double& v : info->indi_pheno)
    if (v != PHENO_UNSET) v = recode_by_sum(v, numeric_sum);
  // Two different labels must not end as one class (a numeric label mixed
  // with a text label can collide, e.g. "1" and "CASE").
  for (const Categories& table : tables) {
    // Arrival order matters here too: "1" followed by "A" gives code 1 to both and is refused,
    // while "A" followed by "1" gives 0 and 1.
    if (table.entries.size() == 2 && recode_by_sum(table.entries[0].second, numeric_sum) ==
                                         recode_by_sum(table.entries[1].second, numeric_sum))
      fatal("Error: the categories %s and %s in the file %s are given the same code. Please code "
            "the case-control phenotype as 0/1, 1/2 or case/control.\n",
            table.entries[0].first.c_str(), table.entries[1].first.c_str(), path.c_str());
  }
  drop_individuals_without_traits(info, file);
  logprintf("Non-missing case-control phenotypes of %ld individuals are included from %s. \n",
            static_cast<long>(info->indi_keep.size()), path.c_str());
}

void read_pheno2(std::string path, eInfo* info, int trait) {
  info->file_type = 0;
  info->value_type = 2;
  constexpr std::size_t kBufferBytes = std::size_t(1) << 30;
  char* buffer = nullptr;
  if (!allocReserved(&buffer, kBufferBytes, "Reading Buffer")) TERMINATE();
  FILE* f = nullptr;
  if (fopen_checked(&f, path.c_str(), "r") != 0) TERMINATE();
  logprintf("Reading data from %s ...\n", path.c_str());

  // Taken before the tables grow, so it is the row the new probe is about to occupy.
  const int32_t probe_row = static_cast<int32_t>(info->probe_count);
  // The per-probe vectors are parallel and must all grow by one entry together.
  info->probe_id.push_back("phenotype");
  info->probe_chr.push_back(-9);
  info->probe_bp.push_back(-9);
  info->probe_end.push_back(-9);
  info->probe_gene.push_back("NA");
  info->probe_strand.push_back('*');
  info->probe_keep.push_back(probe_row);
  info->probe_index["phenotype"] = probe_row;
  info->probe_count = info->probe_id.size();

  LineReader lines(f, buffer, kBufferBytes, path.c_str());
  // Lines are counted first because the tables below are sized once and then filled by index. No
  // header is skipped: the first line is already an individual.
  const uint64_t count = lines.count_remaining();
  logprintf("%d individuals are scanned from file %s ...\n", static_cast<int>(count), path.c_str());
  info->pheno_count = 1;
  info->indi_count = count;
  if (!sudoAllocReserved((8 * info->probe_count + 180) * count, "pheno")) TERMINATE();
  // Replaces whatever values held. The layout is one run of count cells per probe, all missing
  // until a line fills its cell.
  info->values.assign(info->probe_count * count, MISSING_VALUE);
  info->indi_fid.assign(count, "");
  info->indi_iid.assign(count, "");
  info->indi_father.assign(count, "0");
  info->indi_mother.assign(count, "0");
  info->indi_sex.assign(count, -9);
  info->indi_keep.assign(count, 0);
  info->indi_pheno.assign(count, -9);
  info->indi_index.clear();

  std::vector<std::string> fields;
  std::size_t previous_fields = 0;
  for (uint64_t i = 0; i < count && lines.next(); ++i) {
    split_str(lines.line(), fields, 0);
    // trait counts from 0 after the FID and IID, so trait 1 reads fields[3] and needs at least
    // four fields.
    if (fields.size() <= static_cast<std::size_t>(trait) + 2)
      fatal("ERROR: the number specified by --mpheno should <= number of phenotypes.\n");
    // Comparing each line with the one before is enough to hold them all to the width of the
    // first.
    if (i > 0 && fields.size() != previous_fields)
      fatal("ERROR: Inconsistent element number found in line %u with FID: %s and IID %s .\n",
            static_cast<unsigned>(i + 1), fields[0].c_str(), fields[1].c_str());
    previous_fields = fields.size();
    info->indi_fid[i] = fields[0];
    info->indi_iid[i] = fields[1];
    info->indi_keep[i] = static_cast<int32_t>(i);
    if (!info->indi_index.emplace(indi_key(fields[0], fields[1]), static_cast<int32_t>(i)).second)
      fatal("ERROR: Duplicate individual with FID: %s and IID %s.\n", fields[0].c_str(),
            fields[1].c_str());
    const std::string& field = fields[trait + 2];
    // NA keeps the missing marker and the individual stays included, unlike in read_phen, which
    // drops those without a trait.
    double v = MISSING_VALUE;
    if (!is_na_token(field) && !parse_finite_number(field, v))
      fatal("Error: invalid phenotype value \"%s\" in line #%llu in the file %s.\n", field.c_str(),
            static_cast<unsigned long long>(i + 1), path.c_str());
    info->values[static_cast<uint64_t>(probe_row) * count + i] = v;
  }
  std::fclose(f);
  deallocReserved(&buffer, kBufferBytes);
  logprintf("%llu individuals have been included from the file %s.\n",
            static_cast<unsigned long long>(info->indi_count), path.c_str());
}

// ---- sex ----

void update_sex(eInfo* info, std::string path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) fatal("%s\n", ("Error: can not open the file [" + path + "] to read.").c_str());
  std::printf("Reading sex information from [%s].\n", path.c_str());
  // Earlier sex codes are discarded, so the file must cover every included individual again;
  // covered records which rows it reached.
  info->indi_sex.assign(info->indi_count, 0);
  std::vector<char> covered(info->indi_count, 0);
  long matched = 0;
  LineReader lines(f, Tbuf, MAX_LINE_BUF, path.c_str());
  std::vector<std::string_view> words;
  while (lines.next()) {
    split_views(lines.line(), lines.length(), words);
    if (words.empty()) continue;
    const std::string fid(words[0]);
    // Absent words become empty strings, so a short line fails the code check below instead of
    // reading past the end of words.
    const std::string iid(words.size() > 1 ? words[1] : std::string_view());
    const std::string code(words.size() > 2 ? words[2] : std::string_view());
    // Checked before the lookup, so a bad code is fatal even for an individual who is not in the
    // data. Lower-case letters are not accepted.
    if (code != "1" && code != "2" && code != "M" && code != "F") {
      std::fclose(f);
      fatal("%s\n", ("Error: unrecognized sex code: \"" + fid + " " + iid + " " + code + "\" in [" +
                     path + "].")
                        .c_str());
    }
    auto it = info->indi_index.find(indi_key(fid, iid));
    if (it == info->indi_index.end()) continue;
    // The products of these codes are what dc tests: 1 for two males, 2 for a mixed pair.
    info->indi_sex[it->second] = (code == "M" || code == "1") ? 1 : 2;
    covered[it->second] = 1;
    // Counts matching lines, so an individual listed twice adds two, and the later line sets the
    // sex.
    ++matched;
  }
  std::fclose(f);
  // Only included individuals must be covered; excluded rows may keep the 0 set above.
  for (int32_t r : info->indi_keep)
    if (!covered[r])
      fatal("%s\n", "Error: sex information for all of the included individuals should be updated.");
  std::printf("Sex information for %ld individuals are update from [%s].\n", matched, path.c_str());
  std::fflush(stdout);
}

// ---- case-control test ----

void require_fittable_trait(const Eigen::VectorXd& y, long needed, const char* path, bool case_control) {
  const char* file = path ? path : "the phenotype file";
  const long n = static_cast<long>(y.size());
  if (n < needed)
    fatal("Error: %ld individuals have a value of the trait in %s; the model needs at least %ld.\n",
          n, file, needed);
  // The trait varies as soon as one value differs, exactly, from the first. The test for n == 0
  // protects y(0) when needed is 0.
  if (n == 0 || (y.array() != y(0)).any()) return;
  if (case_control)
    fatal("Error: the case-control trait in %s has one class only: all %ld individuals with a value "
          "are %s.\n",
          file, n, y(0) == 1 ? "cases" : "controls");
  fatal("Error: the trait in %s does not vary: all %ld individuals with a value have %s.\n", file, n,
        atos(y(0)).c_str());
}

bool check_case_control(double& case_fraction, const Eigen::VectorXd& y) {
  // Sorted as a copy, since y has to keep the order of the individuals.
  std::vector<double> u(y.data(), y.data() + y.size());
  std::sort(u.begin(), u.end());
  u.erase(std::unique(u.begin(), u.end()), u.end());
  const double n = static_cast<double>(y.size());
  const double s = y.sum();
  // More than two distinct values is not an error but the answer that the trait is not
  // case-control; case_fraction is then left unset. A constant or empty trait is fatal instead.
  if (u.size() > 2) return false;
  if (u.size() < 2) fatal("Error: invalid phenotype. Please check the phenotype file.\n");
  double cases;
  if (FloatEqual(u[0], 0) && FloatEqual(u[1], 1)) {
    cases = s;
  } else if (FloatEqual(u[0], 1) && FloatEqual(u[1], 2)) {
    // With codes 1 and 2 each individual adds 1 and each case one more. The values 1, 2, 2, 1, 2
    // sum to 8 over 5 individuals, giving 3 cases and a fraction of 0.6.
    cases = s - n;
  } else {
    // Any other pair of codes has no case count: refuse it rather than
    // report a case fraction of 0.
    fatal("Error: a case-control phenotype should be coded as 0/1 or 1/2 (control/case); the "
          "phenotype holds the values %s and %s.\n",
          atos(u[0]).c_str(), atos(u[1]).c_str());
  }
  // No line end is printed, so the next text on standard output continues this line.
  std::printf("%d cases and %d controls ", static_cast<int>(cases), static_cast<int>(n - cases));
  std::fflush(stdout);
  case_fraction = cases / n;
  return true;
}

}  // namespace EFILE
