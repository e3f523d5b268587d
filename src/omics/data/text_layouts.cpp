/*
 * Moves omics tables between text and the in-memory matrix, in which the values of one probe lie
 * together, so probe p and individual i meet at p * indi_count + i. Both readers take the header
 * first, count the rows still ahead to size the matrix, and only then parse row by row, checking
 * token counts before any token is used. Both writers hand their layout as a function to one
 * shared frame, which prepares probe means, buffers the text and commits the file. Malformed input
 * ends the run rather than returning an error, so callers get a filled data set or nothing.
 */
#include "omics/data/text_layouts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/memory_budget.h"
#include "base/output_files.h"
#include "base/progress.h"
#include "base/text_utils.h"
#include "omics/data/qc_filters.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

// Sizes both the line buffer of the readers and the batch buffer of the writers, so a change here
// affects both directions.
constexpr std::size_t kLineBufferBytes = 1073741824;  // 1 GiB

namespace tl = text_layout;

// Called ahead of the growth of the tables or matrix it accounts for, so that a refusal ends the
// run before they are filled.
void charge_or_die(uint64_t bytes, const char* name) {
  if (!sudoAllocReserved(bytes, name)) TERMINATE();
}

// Appends a probe with the annotation of text layouts; ends the run on a
// repeated ID.
void add_text_probe(eInfo* info, const std::string& id) {
  // The size before the append is the new row number. The index, the keep list and the parallel
  // vectors all rely on it, so every vector below must grow by exactly one per call.
  const int32_t row = static_cast<int32_t>(info->probe_id.size());
  // emplace leaves an existing entry alone and reports false, which makes the lookup and the
  // insertion one step.
  if (!info->probe_index.emplace(id, row).second) fatal("ERROR: Duplicate probe %s .\n", id.c_str());
  info->probe_id.push_back(id);
  info->probe_keep.push_back(row);
  info->probe_chr.push_back(-9);
  info->probe_bp.push_back(-9);
  info->probe_end.push_back(-9);
  info->probe_gene.push_back("NA");
  info->probe_strand.push_back('*');
}

// Appends an individual with the defaults of text layouts; ends the run on a
// repeated key.
void add_text_individual(eInfo* info, const std::string& fid, const std::string& iid) {
  const int32_t row = static_cast<int32_t>(info->indi_fid.size());
  // With --no-fid the callers' family and individual IDs can be the same text; in the efile they
  // are, so there a repeated individual ID alone is enough to end the run.
  if (!info->indi_index.emplace(indi_key(fid, iid), row).second)
    fatal("ERROR: Duplicate individual with FID: %s and IID %s.\n", fid.c_str(), iid.c_str());
  info->indi_fid.push_back(fid);
  info->indi_iid.push_back(iid);
  info->indi_father.push_back("0");
  info->indi_mother.push_back("0");
  info->indi_sex.push_back(-9);
  info->indi_pheno.push_back(-9);
  info->indi_keep.push_back(row);
}

// Converts one value token of physical line `line_no`; ends the run on a
// token that is neither a number nor a missing token, and on a negative
// value where value type 0 (TPM or beta values) forbids it.
double read_value(std::string_view token, const eInfo* info, const std::string& probe,
                  uint64_t line_no, const char* path) {
  // Missing tokens must be tested before parsing: "-9" is also a valid number and would otherwise
  // be stored as -9, or refused as negative under value type 0. Only that exact spelling is
  // missing; "-9.0" goes on to the parser.
  if (tl::is_missing_token(token)) return MISSING_VALUE;
  double v;
  if (!tl::parse_number(token, v)) {
    std::string text(token);
    fatal("ERROR: Invalid value \"%s\" found in line %llu of %s.\n", text.c_str(),
          static_cast<unsigned long long>(line_no), path);
  }
  // Zero passes; only values below it are refused, and other value types accept any sign.
  if (info->value_type == 0 && v < 0) {
    if (info->file_type == 0)
      fatal("ERROR: TPM of probe %s should be positive.\n", probe.c_str());
    if (info->file_type == 1)
      fatal("ERROR: Beta value of probe %s should be positive.\n", probe.c_str());
    fatal("ERROR: Value of probe %s should be positive.\n", probe.c_str());
  }
  return v;
}

// Whether `token` reads as a value of the layouts (a number or a missing
// token), and whether it is written as a number that is not a whole one
// (a point or an exponent): IDs are words or whole numbers, values rarely.
struct ValueLike {
  bool value = false;
  bool fraction = false;
};
// "0.53" and "1e5" give value and fraction, "12" and "NA" give value only, and "s1" gives neither.
ValueLike value_like(std::string_view token) {
  ValueLike r;
  double v;
  if (tl::is_missing_token(token)) {
    r.value = true;
  } else if (tl::parse_number(token, v)) {
    r.value = true;
    r.fraction = token.find_first_of(".eE") != std::string_view::npos;
  }
  return r;
}

// Watches the would-be individual IDs of the layout with family IDs: when
// every one of them reads as a value and some are not whole numbers, the
// file has one ID column (or header line) fewer than that layout, and its
// values were taken for IDs.
class IdsThatAreValues {
 public:
  void see(std::string_view id, uint64_t line_no) {
    const ValueLike v = value_like(id);
    // Once a single ID is a plain word this stays false, whatever follows.
    all_values_ = all_values_ && v.value;
    if (v.fraction && example_.empty()) {
      example_ = std::string(id);
      line_ = line_no;
    }
  }
  // Whole-number IDs such as 1001 and 1002 never trigger this, since no example was recorded. IDs
  // 12, NA and 0.53 do, with 0.53 as the example. Having seen no IDs also gives false.
  bool found() const { return all_values_ && !example_.empty(); }
  const std::string& example() const { return example_; }
  uint64_t line() const { return line_; }

 private:
  bool all_values_ = true;
  std::string example_;
  uint64_t line_ = 0;
};

// A token of the first value column (efile) or row (tefile) that is no
// value, read with --no-fid: there an individual ID stands in the layout
// with family IDs. Ends the run with the value's message and the layouts'.
[[noreturn]] void refuse_id_among_values(std::string_view token, uint64_t line_no, const char* path,
                                         const char* where, const char* layout) {
  // A string_view carries no terminator, so %s needs this copy.
  const std::string text(token);
  fatal("ERROR: Invalid value \"%s\" found in line %llu of %s.\nError: with --no-fid %s, and "
        "\"%s\" is no value; if the file has %s, read it without --no-fid.\n",
        text.c_str(), static_cast<unsigned long long>(line_no), path, where, text.c_str(), layout);
}

// Lets the messages about a wrong token count name the row's IDs even when the row is too short to
// hold them.
std::string token_or_empty(const std::vector<std::string_view>& tokens, std::size_t i) {
  return i < tokens.size() ? std::string(tokens[i]) : std::string();
}

// Composes text output in the reserved write buffer and writes it out
// whenever the buffer would overflow; a failed write ends the run.
class TextWriter {
 public:
  TextWriter(OutputFile& f, char* buffer, std::size_t capacity) : f_(f), buf_(buffer), cap_(capacity) {}
  void put(std::string_view text) {
    // used_ never exceeds cap_, so the unsigned subtraction cannot wrap.
    if (text.size() > cap_ - used_) {
      flush();
      // Text larger than the whole buffer goes straight to the file. The flush before it keeps the
      // output in order.
      if (text.size() > cap_) {
        f_.write(text.data(), text.size());
        return;
      }
    }
    std::memcpy(buf_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == cap_) flush();
    buf_[used_++] = c;
  }
  void put_value(double v) {
    // Reserves the longest possible result, not the actual one. The largest double has 309 digits
    // before the point; with sign, point and eight decimals that is 319 characters, within the 330
    // reserved. The buffer must therefore hold at least that many.
    if (cap_ - used_ < tl::FIXED8_MAX_CHARS) flush();
    used_ = tl::format_fixed8(v, buf_ + used_) - buf_;
  }
  void flush() {
    if (used_ > 0) f_.write(buf_, used_);
    used_ = 0;
  }

 private:
  OutputFile& f_;
  char* buf_;
  std::size_t cap_;
  std::size_t used_ = 0;
};

// The text of one cell: its value, or the probe mean / "NA" when missing.
void put_cell(TextWriter& out, const eInfo* info, uint64_t p, uint64_t i, bool impute_mean) {
  // p and i are table rows taken from the keep lists, not positions within those lists. The stride
  // is the full indi_count, even when some individuals are excluded.
  const double v = info->values[p * info->indi_count + i];
  if (is_present(v)) {
    out.put_value(v);
  } else if (impute_mean && is_present(info->probe_mean[p])) {
    // The mean is tested too, because it can itself be missing; the cell is then written as "NA"
    // even with imputation.
    out.put_value(info->probe_mean[p]);
  } else {
    out.put("NA");
  }
}

// Shared frame of the two writers: means, buffer, messages, checked close.
template <typename Body>
void write_text_layout(const char* path, eInfo* info, bool impute_mean, Body body) {
  // Means already held are reused as they are, so they must belong to the current values. put_cell
  // looks them up by table row.
  if (impute_mean && info->probe_mean.empty()) cal_var_mean(info, true, false);
  OutputFile f(path, {err_fopen, "ERROR: in writing text file %s .\n"});
  ReservedBuffer buffer(kLineBufferBytes, "Writing Buffer");
  logprintf("Writing %s data to %s ...\n", getFileType(info->file_type), path);
  TextWriter out(f, buffer.data(), buffer.size());
  body(out);
  // The writer has no destructor that flushes, so the tail of the text must be pushed out here,
  // before the commit.
  out.flush();
  f.commit();
  logprintf("%s of %s data for %ld probes of %ld individuals have been save in the file %s.\n",
            getValType(info->file_type, info->value_type), getFileType(info->file_type),
            static_cast<long>(info->probe_keep.size()), static_cast<long>(info->indi_keep.size()),
            path);
}

}  // namespace

namespace text_layout {

// The match is exact and case-sensitive: "Na" or "nan" is not a missing token.
bool is_missing_token(std::string_view t) {
  return t == "NA" || t == "na" || t == "." || t == "-" || t == "-9";
}

// `value` may be written even when the result is false: "1.5x" leaves 1.5 in it. Use it only after
// true.
bool parse_number(std::string_view token, double& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  // from_chars takes a leading minus but not a plus.
  if (first != last && *first == '+') {
    ++first;
    // Without this "+-5" would be read as -5, since from_chars accepts the minus left after the
    // plus is skipped.
    if (first != last && (*first == '-' || *first == '+')) return false;
  }
  // Catches the empty token as well as a lone "+".
  if (first == last) return false;
  auto result = std::from_chars(first, last, value, std::chars_format::general);
  // The end check rejects trailing text as in "1.5x", the error code rejects numbers out of range
  // such as 1e400, and isfinite rejects "inf" and "nan", which from_chars accepts.
  return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

char* format_fixed8(double value, char* out) {
  // No terminator is written; the caller works from the returned end. 0.5 becomes "0.50000000".
  auto result = std::to_chars(out, out + FIXED8_MAX_CHARS, value, std::chars_format::fixed, 8);
  return result.ptr;
}

}  // namespace text_layout

void read_efile(const char* path, eInfo* info, unsigned file_type, bool no_fid, int value_type) {
  info->file_type = static_cast<int32_t>(file_type);
  info->value_type = value_type;
  ReservedBuffer buffer(kLineBufferBytes, "Reading Buffer");
  FILE* f = open_or_terminate(path, "r");
  logprintf("Reading %s data from %s ...\n", getFileType(file_type), path);
  LineReader lines(f, buffer.data(), buffer.size(), path);
  // The number of ID columns before the values, in the header as well as in each row.
  const unsigned lead = no_fid ? 1 : 2;

  std::vector<std::string> ids;
  // An empty file leaves ids empty and is caught by the check for zero probes below. The header
  // "FID IID p1 p2" with lead 2 gives two probes, so each row must have four tokens.
  if (lines.next()) split_str(lines.line(), ids, lead);
  charge_or_die(85ull * ids.size(), "probe infomation");
  clear_probe_table(info);
  for (const std::string& id : ids) add_text_probe(info, id);
  const uint64_t m = ids.size();
  logprintf("%ld probes are included from the transposed file %s ...\n", static_cast<long>(m), path);
  if (m == 0) fatal("Error: no probe is found in the header of %s.\n", path);

  // The count leaves the rows to be read again by the loop below; it is needed first because the
  // matrix is allocated in one piece.
  const uint64_t n = lines.count_remaining();
  logprintf("%d individuals are scanned from the transposed file %s ...\n", static_cast<int>(n), path);
  if (n == 0) fatal("Error: no individual is found in %s.\n", path);
  info->pheno_count = 1;
  info->indi_count = n;
  info->probe_count = m;
  // Covers the matrix, eight bytes per value, together with the individual table filled during the
  // loop.
  charge_or_die((m * 8 + 180) * n, "Expression Values");
  info->values.assign(m * n, 0.0);
  clear_indi_table(info);

  std::vector<std::string_view> tokens;
  double* values = info->values.data();
  IdsThatAreValues id_values;
  for (uint64_t F = 0; F < n; ++F) {
    if (!lines.next()) fatal("ERROR: File %s read failed!\n", path);
    progress_printf("\t%d\r", static_cast<int>(F));
    split_views(lines.line(), lines.length(), tokens);
    // Also guards the indexing below: m is at least 1, so tokens[1] exists in both layouts.
    if (tokens.size() != m + lead) {
      if (no_fid)
        fatal("ERROR: Inconsistent element number found in line %u with IID %s .\n",
              static_cast<unsigned>(F + 1), token_or_empty(tokens, 0).c_str());
      fatal("ERROR: Inconsistent element number found in line %u with FID: %s and IID %s .\n",
            static_cast<unsigned>(F + 1), token_or_empty(tokens, 0).c_str(),
            token_or_empty(tokens, 1).c_str());
    }
    const std::string fid(tokens[0]);
    const std::string iid(no_fid ? tokens[0] : tokens[1]);
    add_text_individual(info, fid, iid);
    // The token count cannot reveal a wrong layout. If the header is "IID p1 p2 p3" and two ID
    // columns are assumed, p1 is dropped as an ID heading, m is 2, and rows of four tokens still
    // fit. Only the IDs themselves, here the values of p1, give it away.
    if (!no_fid) id_values.see(tokens[1], lines.lines_read());
    // The reverse mistake: "FID IID p1 p2" read with one ID column makes IID a probe, and its
    // column holds names. Testing before the values are converted gives the message that points to
    // the layout.
    if (no_fid && !value_like(tokens[1]).value)
      refuse_id_among_values(tokens[1], lines.lines_read(), path,
                             "an efile has one ID column and column 2 holds the first probe's values",
                             "two ID columns, family and individual ID");
    // A text row is one individual, so its values are spread through the matrix n apart: with n =
    // 3, probe 1 of individual 2 goes to index 5.
    for (uint64_t j = 0; j < m; ++j)
      values[j * n + F] = read_value(tokens[lead + j], info, info->probe_id[j], lines.lines_read(), path);
  }
  std::fclose(f);
  // The verdict has to wait for the last row, since one word among the IDs clears the suspicion.
  if (id_values.found())
    fatal("Error: the individual IDs in column 2 of %s read as values (\"%s\" in line %llu, say): "
          "the file seems to hold one ID column before its values, not the two (family ID, "
          "individual ID) of the layout without --no-fid. Read it with --no-fid.\n",
          path, id_values.example().c_str(), static_cast<unsigned long long>(id_values.line()));
  logprintf("%s data for %u probes of %llu individuals have been included from the file %s.\n",
            getFileType(file_type), static_cast<unsigned>(m), static_cast<unsigned long long>(n), path);
}

void read_efile_t(const char* path, eInfo* info, unsigned file_type, bool no_fid, int value_type) {
  info->file_type = static_cast<int32_t>(file_type);
  info->value_type = value_type;
  ReservedBuffer buffer(kLineBufferBytes, "Reading Buffer");
  FILE* f = open_or_terminate(path, "r");
  logprintf("Reading %s data from transposed file %s ...\n", getFileType(file_type), path);
  LineReader lines(f, buffer.data(), buffer.size(), path);

  std::vector<std::string> fids, iids;
  // Must leave fids as long as iids in both layouts, because the two are indexed together below.
  read_transposed_header(lines, no_fid, path, fids, iids);
  const uint64_t n = iids.size();
  if (!no_fid) {
    IdsThatAreValues id_values;
    // All individual IDs stand in the second header line, so the layout can be judged before any
    // probe row is read. In a file with one header line, that line is the first probe's row and
    // its values land here.
    for (const std::string& id : iids) id_values.see(id, 2);
    if (id_values.found())
      fatal("Error: the individual IDs in line 2 of %s read as values (\"%s\", say): the file "
            "seems to have one header line (the individual IDs) before its probe rows, not the two "
            "(family IDs, individual IDs) of the layout without --no-fid. Read it with "
            "--no-fid.\n",
            path, id_values.example().c_str());
  }
  charge_or_die(116ull * n, "individual information");
  clear_indi_table(info);
  for (uint64_t k = 0; k < n; ++k) add_text_individual(info, fids[k], iids[k]);
  logprintf("%ld individuals are included from the transposed file %s ...\n", static_cast<long>(n), path);
  if (n == 0) fatal("Error: no individual is found in the header of %s.\n", path);

  const uint64_t m = lines.count_remaining();
  logprintf("%d probes are scanned from the transposed file %s ...\n", static_cast<int>(m), path);
  if (m == 0) fatal("Error: no probe is found in %s.\n", path);
  info->probe_count = m;
  info->pheno_count = 1;
  info->indi_count = n;
  // Covers the probe table, which grows in the loop, and eight bytes for each value.
  charge_or_die(m * 117 + m * n * 8, "Expression Values");
  info->values.assign(m * n, 0.0);
  clear_probe_table(info);

  std::vector<std::string_view> tokens;
  double* values = info->values.data();
  for (uint64_t I = 0; I < m; ++I) {
    if (!lines.next()) fatal("ERROR: File %s read failed!\n", path);
    split_views(lines.line(), lines.length(), tokens);
    // One probe ID plus one value per individual; the check makes tokens[k + 1] valid for every k
    // below n.
    if (tokens.size() != n + 1)
      fatal("ERROR: Inconsistent element number found in line %u with probe ID %s .\n",
            static_cast<unsigned>(I + 1), token_or_empty(tokens, 0).c_str());
    add_text_probe(info, std::string(tokens[0]));
    // The reference stays valid through this iteration because probe_id next grows in the
    // following one.
    const std::string& probe = info->probe_id[I];
    // Only the first row is tested: a second header line, taken for a probe, can stand nowhere
    // else. One token that is no value is enough to refuse the file.
    if (no_fid && I == 0)
      for (uint64_t k = 0; k < n; ++k)
        if (!value_like(tokens[k + 1]).value)
          refuse_id_among_values(tokens[k + 1], lines.lines_read(), path,
                                 "a tefile has one header line and line 2 holds the first probe's "
                                 "values",
                                 "two header lines, family and individual IDs");
    // A text row is one probe here, so it fills a contiguous stretch of the matrix.
    double* row = values + I * n;
    for (uint64_t k = 0; k < n; ++k) row[k] = read_value(tokens[k + 1], info, probe, lines.lines_read(), path);
  }
  std::fclose(f);
  logprintf("%s data for %llu probes of %llu individuals have been included from the file %s.\n",
            getFileType(file_type), static_cast<unsigned long long>(m),
            static_cast<unsigned long long>(n), path);
}

void write_efile(const char* path, eInfo* info, bool impute_mean) {
  write_text_layout(path, info, impute_mean, [info, impute_mean](TextWriter& out) {
    // Two ID headings match the two ID columns of each row, so the result is the layout that
    // read_efile takes without --no-fid.
    out.put("FID IID");
    for (int32_t p : info->probe_keep) {
      out.put(' ');
      out.put(info->probe_id[p]);
    }
    out.put('\n');
    // Rows and columns follow the order of the keep lists, and the header loop above uses the same
    // probe list, which keeps headings and values aligned.
    for (int32_t i : info->indi_keep) {
      out.put(info->indi_fid[i]);
      out.put(' ');
      out.put(info->indi_iid[i]);
      for (int32_t p : info->probe_keep) {
        out.put(' ');
        put_cell(out, info, p, i, impute_mean);
      }
      out.put('\n');
    }
  });
}

void write_tefile(const char* path, eInfo* info, bool impute_mean) {
  write_text_layout(path, info, impute_mean, [info, impute_mean](TextWriter& out) {
    // A single header line with individual IDs only: family IDs are not written, and the file is
    // in the layout read with --no-fid. Individuals who share an ID across families get identical
    // headings.
    out.put("ID");
    for (int32_t i : info->indi_keep) {
      out.put('\t');
      out.put(info->indi_iid[i]);
    }
    out.put('\n');
    for (int32_t p : info->probe_keep) {
      out.put(info->probe_id[p]);
      for (int32_t i : info->indi_keep) {
        out.put('\t');
        put_cell(out, info, p, i, impute_mean);
      }
      out.put('\n');
    }
  });
}

}  // namespace EFILE
