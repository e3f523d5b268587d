#include "summary/gwas_data.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/chromosome_codes.h"
#include "base/list_files.h"
#include "base/log.h"
#include "base/text_utils.h"
#include "tables/text_lines.h"

namespace QPX {

namespace {

bool is_na(std::string_view token) { return token == "NA" || token == "na"; }

// The row being read, for the messages.
struct Row {
  const char* path;
  unsigned number;  // the header is row 1
};

[[noreturn]] void not_a_number(const Row& row, int column, std::string_view token) {
  fatal("ERROR: \"%.*s\" in column %d of line %u of %s is not a number.\n",
        static_cast<int>(token.size()), token.data(), column, row.number, row.path);
}

// A finite decimal number (an optional sign, digits, point, exponent).
bool parse_double(std::string_view token, double& value) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return false;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  return ec == std::errc() && end == token.data() + token.size() && std::isfinite(value);
}

// A number the columns cannot hold: "nan", "inf" (in any case, with a
// sign), or digits beyond the range of a double.
bool non_finite(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return false;
  double value;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (end != token.data() + token.size()) return false;
  return ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value));
}

double number(std::string_view token, const Row& row, int column) {
  double v;
  if (!parse_double(token, v)) not_a_number(row, column, token);
  return v;
}

// A count or position: a number in the int32 range, its fraction dropped.
int32_t integer(std::string_view token, const Row& row, int column) {
  const double v = number(token, row, column);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    not_a_number(row, column, token);
  return static_cast<int32_t>(v);
}

// A number, or -9 for NA/na.
double number_or_missing(std::string_view token, const Row& row, int column) {
  return is_na(token) ? -9.0 : number(token, row, column);
}
int32_t integer_or_missing(std::string_view token, const Row& row, int column) {
  return is_na(token) ? -9 : integer(token, row, column);
}

void clear(gwasData* data) {
  data->snp_count = 0;
  data->snp_id.clear();
  data->probe_bp.clear();
  data->snp_a1.clear();
  data->snp_a2.clear();
  data->snp_freq.clear();
  data->snp_beta.clear();
  data->snp_se.clear();
  data->snp_p.clear();
  data->snp_n.clear();
  data->snp_keep.clear();
  data->snp_index.clear();
}

// Enters the row's name into the index; a name seen before ends the run.
void add_name(gwasData* data, std::string_view name, const char* duplicate) {
  data->snp_id.emplace_back(name);
  if (data->snp_index.insert(static_cast<int32_t>(data->snp_id.size() - 1)) >= 0)
    fatal(duplicate, static_cast<int>(name.size()), name.data());
}

// The effect and standard error of a row: a missing effect leaves the row
// without a usable standard error, so that it is never read as an effect
// of 0; a standard error that is not positive is taken as missing. A row
// whose effect or standard error is not a finite number is missing too
// (counted in `non_finite_rows`): carried on, it would make every result it
// enters not a number.
void add_effect(gwasData* data, std::string_view b, std::string_view se, const Row& row,
                int column, long& non_finite_rows) {
  if (non_finite(b) || non_finite(se)) {
    ++non_finite_rows;
    data->snp_beta.push_back(0.0);
    data->snp_se.push_back(-9.0);
    return;
  }
  double beta = 0.0, s = -9.0;
  const bool beta_na = is_na(b);
  if (beta_na)
    logprintf("WARNING: effect size is 'NA' in row %u.\n", row.number);
  else
    beta = number(b, row, column);
  if (is_na(se))
    logprintf("WARNING: standard error is 'NA' in row %u.\n", row.number);
  else
    s = number(se, row, column + 1);
  if (s != -9.0 && !(s > 0)) {
    logprintf("WARNING: standard error is not positive in row %u; it is taken as missing.\n",
              row.number);
    s = -9.0;
  }
  if (beta_na) s = -9.0;
  data->snp_beta.push_back(beta);
  data->snp_se.push_back(s);
}

// Reads the rows after the header line; `use_row` takes the fields of each.
template <typename UseRow>
void read_rows(EFILE::LineReader& lines, const char* path, int min_fields, int max_fields,
               UseRow use_row) {
  std::vector<std::string_view> fields;
  while (lines.next()) {
    const Row row{path, static_cast<unsigned>(lines.lines_read())};
    EFILE::split_views(lines.line(), lines.length(), fields);
    const int n = static_cast<int>(fields.size());
    if (n < min_fields || n > max_fields)
      fatal("ERROR: Line %u has %d items.\n", row.number, n);
    use_row(fields, row);
  }
}

// An open summary file: the line reader over its own buffer. The header
// line has been read when `has_header` is set (an empty one ends the run);
// a file without any line has no rows.
struct SummaryFile {
  SummaryFile(gwasData* data, const char* path, const char* what)
      : file(EFILE::open_or_terminate(path, "r")),
        buffer(MAX_LINE_BUF, '\0'),
        lines(file, buffer.data(), buffer.size(), path) {
    logprintf("Reading %s summary data from %s.\n", what, path);
    clear(data);
    has_header = lines.next();
    if (has_header && lines.length() == 0)
      fatal("ERROR: the first row of the file %s is empty.\n", path);
  }
  ~SummaryFile() { std::fclose(file); }
  SummaryFile(const SummaryFile&) = delete;
  SummaryFile& operator=(const SummaryFile&) = delete;

  FILE* file;
  std::vector<char> buffer;
  EFILE::LineReader lines;
  bool has_header = false;
};

void report_non_finite(long rows, const char* path) {
  if (rows > 0)
    logprintf("WARNING: %ld rows of %s have an effect size or a standard error that is not a "
              "finite number (nan or inf); they are taken as missing.\n",
              rows, path);
}

void finish(gwasData* data) {
  data->snp_count = data->snp_id.size();
  data->snp_keep.resize(data->snp_count);
  for (uint64_t i = 0; i < data->snp_count; ++i) data->snp_keep[i] = static_cast<int32_t>(i);
}

}  // namespace

void read_gwas_data(gwasData* data, const char* path) {
  SummaryFile in(data, path, "GWAS");
  if (in.has_header) {
    std::vector<std::string_view> header;
    EFILE::split_views(in.lines.line(), in.lines.length(), header);
    if (header.empty()) fatal("ERROR: the first row of the file %s is empty.\n", path);
    std::string first(header[0]);
    to_upper(first);
    if (first != "SNP") fatal("ERROR: %s should have headers that start with \"snp\".\n", path);
    bool warned_freq = false;
    long non_finite_rows = 0;
    read_rows(in.lines, path, 8, 8, [&](std::vector<std::string_view>& f, const Row& row) {
      if (is_na(f[0])) fatal("ERROR: SNP name is 'NA' in row %u.\n", row.number);
      add_name(data, f[0], "ERROR: Duplicate SNP : %.*s.\n");
      if (is_na(f[1])) fatal("ERROR: allele1 is 'NA' in row %u.\n", row.number);
      if (is_na(f[2])) fatal("ERROR: allele2 is 'NA' in row %u.\n", row.number);
      std::string a1(f[1]), a2(f[2]);
      to_upper(a1);
      to_upper(a2);
      data->snp_a1.push_back(std::move(a1));
      data->snp_a2.push_back(std::move(a2));
      if (is_na(f[3]) && !warned_freq) {
        logprintf("WARNING: frequency is 'NA' in one or more rows.\n");
        warned_freq = true;
      }
      data->snp_freq.push_back(number_or_missing(f[3], row, 4));
      add_effect(data, f[4], f[5], row, 5, non_finite_rows);
      data->snp_p.push_back(number_or_missing(f[6], row, 7));
      data->snp_n.push_back(integer_or_missing(f[7], row, 8));
    });
    report_non_finite(non_finite_rows, path);
  }
  finish(data);
  logprintf("GWAS summary data of %ld SNPs to be included from %s.\n",
            static_cast<long>(data->snp_count), path);
}

void read_ewas_data(gwasData* data, const char* path) {
  SummaryFile in(data, path, "EWAS");
  if (in.has_header) {
    long non_finite_rows = 0;
    read_rows(in.lines, path, 8, 9, [&](std::vector<std::string_view>& f, const Row& row) {
      if (is_na(f[1])) fatal("ERROR: probe name is 'NA' in row %u.\n", row.number);
      add_name(data, f[1], "ERROR: Duplicate probe : %.*s.\n");
      int32_t chr;
      if (!chromosome_word_code(f[0], chr)) chr = integer(f[0], row, 1);
      data->snp_freq.push_back(chr);
      data->probe_bp.push_back(integer_or_missing(f[2], row, 3));
      data->snp_a1.emplace_back(f[3]);
      data->snp_a2.emplace_back(f[4]);
      add_effect(data, f[5], f[6], row, 6, non_finite_rows);
      data->snp_p.push_back(number_or_missing(f[7], row, 8));
      data->snp_n.push_back(f.size() == 9 ? integer_or_missing(f[8], row, 9) : -9);
    });
    report_non_finite(non_finite_rows, path);
  }
  finish(data);
  logprintf("EWAS summary data of %ld probes to be included from %s.\n",
            static_cast<long>(data->snp_count), path);
}

void extract_gwas_snp(gwasData* data, const std::string& list_file) {
  std::vector<std::string> names;
  read_msglist(list_file, names, "SNPs");
  const std::unordered_set<std::string> listed(names.begin(), names.end());
  std::vector<int32_t> keep;
  keep.reserve(data->snp_keep.size());
  data->snp_index.clear();
  for (int32_t row : data->snp_keep)
    if (listed.count(data->snp_id[row])) {
      keep.push_back(row);
      data->snp_index.insert(row);
    }
  data->snp_keep.swap(keep);
  logprintf("%ld SNPs are extracted from %s.\n", static_cast<long>(data->snp_keep.size()),
            list_file.c_str());
}

namespace {

template <typename T>
void keep_rows(std::vector<T>& column, const std::vector<int32_t>& keep) {
  if (column.empty()) return;
  std::vector<T> kept;
  kept.reserve(keep.size());
  for (int32_t row : keep) kept.push_back(std::move(column[row]));
  column.swap(kept);
}

}  // namespace

void update_gwas(gwasData* data) {
  const std::vector<int32_t>& keep = data->snp_keep;
  keep_rows(data->snp_id, keep);
  keep_rows(data->probe_bp, keep);
  keep_rows(data->snp_a1, keep);
  keep_rows(data->snp_a2, keep);
  keep_rows(data->snp_freq, keep);
  keep_rows(data->snp_beta, keep);
  keep_rows(data->snp_se, keep);
  keep_rows(data->snp_p, keep);
  keep_rows(data->snp_n, keep);
  data->snp_count = keep.size();
  data->snp_index.clear();
  data->snp_keep.resize(data->snp_count);
  data->snp_index.reserve(data->snp_count);
  for (uint64_t i = 0; i < data->snp_count; ++i) {
    data->snp_keep[i] = static_cast<int32_t>(i);
    data->snp_index.insert(static_cast<int32_t>(i));
  }
  logprintf("The GWAS summary data is updated.\n");
}

}  // namespace QPX
