/*
 * Reads a stored relationship matrix: its list of individuals, then the matrix and its counts,
 * from either packed binary floats or gzipped text. Both forms hold only the lower triangle, and
 * the readers mirror each entry so that callers get full symmetric matrices. `MatrixFileKind`
 * supplies the suffix, the messages, the output channel and some parsing choices, so one set of
 * readers serves several kinds of file. The ID file comes first in practice, because the matrix
 * readers need the number of individuals as `n`. Malformed input closes the file and ends the run.
 */
#include "omics/data/matrix_file_layout.h"

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "omics/data/einfo.h"
#include "omics/data/text_lines.h"

namespace EFILE {

namespace {

// A relationship matrix holds finite numbers only: a NaN or an infinity
// would end the fit far from its cause, or be copied into a rewritten file.
[[noreturn]] void not_finite(const std::string& path, long long i, long long j, double value) {
  // Both indices count from 1, so callers with 0-based loops add 1 before calling.
  fatal("Error: the entry of the individuals %lld and %lld (lines of the ID file) in %s is %g, not "
        "a finite number.\n",
        i, j, path.c_str(), value);
}

// The log branch formats into the shared `logbuf`, overwriting its contents and cutting text that
// exceeds MAX_LINE_BUF.
void say(MessageChannel channel, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  if (channel == MessageChannel::log) {
    std::vsnprintf(logbuf, MAX_LINE_BUF, format, ap);
    logprintb();
  } else {
    std::vprintf(format, ap);
  }
  va_end(ap);
}

// Opens `path`, reports `reading` with it, reads n(n+1)/2 floats row by row
// into both triangles of M and closes the file.
template <typename Matrix>
void read_lower_triangle(const MatrixFileKind& kind, const std::string& path, int64_t n,
                         const char* reading, Matrix& M) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fatal(kind.open_failed, path.c_str());
  say(kind.channel, reading, path.c_str());
  M.resize(n, n);
  std::vector<float> row(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    // Row i holds i + 1 floats, diagonal last: for n = 3 the reads take 1, 2 and 3 floats, 6 in
    // all. A short read means the file ends too early for this n.
    if (std::fread(row.data(), sizeof(float), static_cast<std::size_t>(i + 1), f) !=
        static_cast<std::size_t>(i + 1)) {
      std::fclose(f);
      fatal(kind.incomplete, path.c_str());
    }
    for (int64_t j = 0; j <= i; ++j) {
      if (!std::isfinite(row[j])) {
        std::fclose(f);
        not_finite(path, i + 1, j + 1, row[j]);
      }
      M(i, j) = row[j];
      M(j, i) = row[j];
    }
  }
  std::fclose(f);
}

// Accepts a token only if the whole of it is a number, so "12x" and an empty token fail. The copy
// gives strtoll the terminating null that a view lacks, and errno catches values out of range,
// which strtoll would otherwise return clamped.
bool parse_index(std::string_view token, long long& value) {
  const std::string text(token);
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end == text.c_str() + text.size() && errno == 0;
}

// Unlike parse_index, this leaves range errors alone: "1e999" becomes infinity and "nan" parses,
// and read_text_matrix then refuses both with the message for non-finite entries.
bool parse_real(std::string_view token, double& value) {
  const std::string text(token);
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

}  // namespace

// Only `ids` is emptied first; `fids` and `iids` are appended to, so the three match index by
// index when the caller passes those two empty.
void read_id_file(const MatrixFileKind& kind, const std::string& prefix, bool report,
                  std::vector<std::string>& fids, std::vector<std::string>& iids,
                  std::vector<std::string>& ids) {
  const std::string path = prefix + kind.suffix + ".id";
  if (report && kind.reading_ids) say(kind.channel, kind.reading_ids, path.c_str());
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) fatal(kind.open_failed, path.c_str());
  ids.clear();
  LineReader lines(f, Tbuf, MAX_LINE_BUF, path.c_str());
  std::vector<std::string_view> words;
  while (lines.next()) {
    split_views(lines.line(), lines.length(), words);
    if (words.empty()) continue;
    if (words.size() < 2) {
      std::fclose(f);
      fatal(kind.id_line_one_word, static_cast<unsigned long long>(lines.lines_read()), path.c_str());
    }
    // The words are views into the line buffer that the next line reuses, so they are copied into
    // strings here.
    fids.emplace_back(words[0]);
    iids.emplace_back(words[1]);
    ids.push_back(indi_key(fids.back(), iids.back()));
  }
  std::fclose(f);
  if (report && kind.ids_read) say(kind.channel, kind.ids_read, static_cast<int>(ids.size()), path.c_str());
}

void read_binary_matrix(const MatrixFileKind& kind, const std::string& prefix, int n, bool skip_n,
                        Eigen::MatrixXd& A, Eigen::MatrixXf& N) {
  const std::string path = prefix + kind.suffix + ".bin";
  read_lower_triangle(kind, path, n, kind.reading_matrix, A);
  // With `skip_n` set, N is left exactly as the caller passed it and the .N.bin file is not
  // opened.
  if (!skip_n) read_lower_triangle(kind, prefix + kind.suffix + ".N.bin", n, kind.reading_n, N);
  say(kind.channel, kind.included, n, path.c_str());
}

void read_text_matrix(const MatrixFileKind& kind, const std::string& prefix, int n,
                      bool within_family, Eigen::MatrixXd& A, Eigen::MatrixXf& N) {
  const std::string path = prefix + kind.suffix + ".gz";
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) fatal("ERROR: Couldn't open file %s\n", path.c_str());
  const std::string error_prefix = "Error: failed to read [" + path + "]. The format of the " +
                                   kind.matrix_name +
                                   " file has been changed?\nError occurs in line:\n";
  say(kind.channel, kind.reading_matrix, path.c_str());
  A.setZero(n, n);
  N.setZero(n, n);

  std::vector<char> buffer(MAX_LINE_BUF);
  char* line = buffer.data();
  std::vector<std::string_view> tokens;
  long long lines = 0;
  while (gzgets(gz, line, static_cast<int>(buffer.size()))) {
    std::size_t len = std::strlen(line);
    const bool complete = len > 0 && line[len - 1] == '\n';
    // gzgets stops at a newline, at a full buffer or at the end of the file. No newline before the
    // end therefore means the line did not fit, while a last line without one is accepted.
    if (!complete && !gzeof(gz)) {
      gzclose(gz);
      fatal(kind.line_too_long, error_prefix.c_str(), line);
    }
    if (kind.strip_every_line_end) {
      while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
    } else {
      if (complete) --len;
      if (len > 0 && line[len - 1] == '\r') --len;
    }
    line[len] = '\0';
    split_views(line, len, tokens);
    long long i = 0, j = 0;
    double count = 0, value = 0;
    const bool parsed = tokens.size() == 4 && parse_index(tokens[0], i) &&
                        parse_index(tokens[1], j) && parse_real(tokens[2], count) &&
                        parse_real(tokens[3], value);
    // Together these tests keep 1 <= j <= i <= n, so the 0-based writes below stay inside the
    // matrices. With n = 3, "3 2" passes, while "2 3" and "4 1" are refused.
    if (!parsed || j < 1 || j > i || i > n) {
      gzclose(gz);
      fatal("%s%s\n", error_prefix.c_str(), line);
    }
    if (!std::isfinite(count) || !std::isfinite(value)) {
      gzclose(gz);
      not_finite(path, i, j, std::isfinite(value) ? count : value);
    }
    // A pair with no shared count is reported but still stored, and reading goes on.
    if (count == 0) say(kind.channel, kind.zero_n_warning, line);
    N(i - 1, j - 1) = N(j - 1, i - 1) = static_cast<float>(count);
    A(i - 1, j - 1) = A(j - 1, i - 1) = value;
    ++lines;
  }
  // gzgets returns null both at the end of the data and on a failure, so the stream is asked which
  // of the two ended the loop.
  if (kind.check_stream_error) {
    int error = Z_OK;
    const char* message = gzerror(gz, &error);
    if (error != Z_OK && error != Z_STREAM_END) {
      // The message belongs to the stream and is gone after gzclose, so it is copied first.
      const std::string text = message ? message : "";
      gzclose(gz);
      fatal("%s(read error: %s)\n", error_prefix.c_str(), text.c_str());
    }
  }
  gzclose(gz);

  // A file cut short would leave pairs at 0; only family-block matrices
  // leave pairs out on purpose.
  const long long expected = static_cast<long long>(n) * (n + 1) / 2;
  // For n = 3 the full count is 3 * 4 / 2 = 6 lines. The product is taken in long long because n =
  // 50000 already gives 2500050000 before halving, too large for a 32-bit int.
  if (!within_family && lines != expected)
    fatal("Error: there are %lld lines in the %s file. The expected number of lines is %lld.\n",
          lines, path.c_str(), expected);
  say(kind.channel, kind.included, n, path.c_str());
}

}  // namespace EFILE
