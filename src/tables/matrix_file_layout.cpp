#include "tables/matrix_file_layout.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "tables/individual_key.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

// A relationship matrix holds finite numbers only: a NaN or an infinity
// would end the fit far from its cause, or be copied into a rewritten file.
[[noreturn]] void not_finite(const std::string& path, long long i, long long j, double value) {
  fatal("Error: the entry of the individuals %lld and %lld (lines of the ID file) in %s is %g, not "
        "a finite number.\n",
        i, j, path.c_str(), value);
}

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

// "k individuals" when `values` is the triangle k(k+1)/2 of a whole k,
// else a note that it is none.
std::string triangle_of(uint64_t values) {
  const uint64_t k = static_cast<uint64_t>((std::sqrt(8.0 * static_cast<double>(values) + 1) - 1) / 2);
  for (uint64_t c = k > 0 ? k - 1 : 0; c <= k + 1; ++c)
    if (c * (c + 1) / 2 == values) return "the lower triangle of " + std::to_string(c) + " individuals";
  return "no whole lower triangle";
}

// A binary matrix file must hold exactly the triangle of the n individuals
// of its ID file: a file of another size belongs to another list of
// individuals (an ID line lost or added), and reading its first values
// would pair every entry with the wrong individuals. A short file gets the
// kind's incomplete-file message first; every mismatch then says what the
// file holds and what the IDs need.
void require_triangle_size(const MatrixFileKind& kind, FILE* f, const std::string& path,
                           const std::string& id_path, int64_t n) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return;  // a pipe: read as it comes
  const uint64_t bytes = static_cast<uint64_t>(st.st_size);
  const uint64_t needed = static_cast<uint64_t>(n) * static_cast<uint64_t>(n + 1) / 2;
  if (bytes == needed * sizeof(float)) return;
  std::fclose(f);
  if (bytes < needed * sizeof(float)) {
    std::snprintf(logbuf, MAX_LINE_BUF, kind.incomplete, path.c_str());
    logprintb();
  }
  if (bytes % sizeof(float) != 0)
    fatal("Error: %s holds %llu bytes, not a whole number of 4-byte values; the %lld individuals "
          "of %s need %llu values.\n",
          path.c_str(), static_cast<unsigned long long>(bytes), static_cast<long long>(n),
          id_path.c_str(), static_cast<unsigned long long>(needed));
  const uint64_t values = bytes / sizeof(float);
  fatal("Error: %s holds %llu values (%s), but the %lld individuals of %s need %llu: the ID file "
        "and the matrix do not belong together (has the ID file lost or gained a line?).\n",
        path.c_str(), static_cast<unsigned long long>(values), triangle_of(values).c_str(),
        static_cast<long long>(n), id_path.c_str(), static_cast<unsigned long long>(needed));
}

// Opens `path`, reports `reading` with it, checks its size against the n
// individuals of `id_path`, reads n(n+1)/2 floats row by row into both
// triangles of M and closes the file.
template <typename Matrix>
void read_lower_triangle(const MatrixFileKind& kind, const std::string& path,
                         const std::string& id_path, int64_t n, const char* reading, Matrix& M) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fatal(kind.open_failed, path.c_str());
  say(kind.channel, reading, path.c_str());
  require_triangle_size(kind, f, path, id_path, n);
  M.resize(n, n);
  std::vector<float> row(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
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

bool parse_index(std::string_view token, long long& value) {
  const std::string text(token);
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end == text.c_str() + text.size() && errno == 0;
}

bool parse_real(std::string_view token, double& value) {
  const std::string text(token);
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

}  // namespace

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
    fids.emplace_back(words[0]);
    iids.emplace_back(words[1]);
    ids.push_back(indi_key(fids.back(), iids.back()));
  }
  std::fclose(f);
  if (report && kind.ids_read) say(kind.channel, kind.ids_read, static_cast<int>(ids.size()), path.c_str());
  // A matrix of no individual leaves the analysis nothing to work on; the
  // trait reader would report it without naming the file.
  if (ids.empty())
    fatal("Error: no individual found in gene expression / methylation data.\nError: the ID file "
          "%s lists no individual (it is empty).\n",
          path.c_str());
}

void read_binary_matrix(const MatrixFileKind& kind, const std::string& prefix, int n, bool skip_n,
                        Eigen::MatrixXd& A, Eigen::MatrixXf& N) {
  const std::string path = prefix + kind.suffix + ".bin";
  const std::string id_path = prefix + kind.suffix + ".id";
  read_lower_triangle(kind, path, id_path, n, kind.reading_matrix, A);
  if (!skip_n)
    read_lower_triangle(kind, prefix + kind.suffix + ".N.bin", id_path, n, kind.reading_n, N);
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
    if (!parsed || j < 1 || j > i || i > n) {
      gzclose(gz);
      // An index beyond the ID file: the two files list different
      // individuals, which the line alone does not say.
      if (parsed && j >= 1 && j <= i)
        fatal("%s%s\nError: the line names individual %lld, but %s%s.id lists %d individuals: the "
              "ID file and the matrix do not belong together (has the ID file lost a line?).\n",
              error_prefix.c_str(), line, i, prefix.c_str(), kind.suffix, n);
      fatal("%s%s\n", error_prefix.c_str(), line);
    }
    if (!std::isfinite(count) || !std::isfinite(value)) {
      gzclose(gz);
      not_finite(path, i, j, std::isfinite(value) ? count : value);
    }
    if (count == 0) say(kind.channel, kind.zero_n_warning, line);
    N(i - 1, j - 1) = N(j - 1, i - 1) = static_cast<float>(count);
    A(i - 1, j - 1) = A(j - 1, i - 1) = value;
    ++lines;
  }
  if (kind.check_stream_error) {
    int error = Z_OK;
    const char* message = gzerror(gz, &error);
    if (error != Z_OK && error != Z_STREAM_END) {
      const std::string text = message ? message : "";
      gzclose(gz);
      fatal("%s(read error: %s)\n", error_prefix.c_str(), text.c_str());
    }
  }
  gzclose(gz);

  // A file cut short would leave pairs at 0; only family-block matrices
  // leave pairs out on purpose.
  const long long expected = static_cast<long long>(n) * (n + 1) / 2;
  if (!within_family && lines != expected)
    fatal("Error: there are %lld lines in the %s file. The expected number of lines is %lld.\n",
          lines, path.c_str(), expected);
  say(kind.channel, kind.included, n, path.c_str());
}

}  // namespace EFILE
