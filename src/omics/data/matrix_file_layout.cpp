#include "omics/data/matrix_file_layout.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "omics/data/einfo.h"
#include "omics/data/text_lines.h"

namespace EFILE {

namespace {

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
    if (std::fread(row.data(), sizeof(float), static_cast<std::size_t>(i + 1), f) !=
        static_cast<std::size_t>(i + 1)) {
      std::fclose(f);
      fatal(kind.incomplete, path.c_str());
    }
    for (int64_t j = 0; j <= i; ++j) {
      M(i, j) = row[j];
      M(j, i) = row[j];
    }
  }
  std::fclose(f);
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
}

void read_binary_matrix(const MatrixFileKind& kind, const std::string& prefix, int n, bool skip_n,
                        Eigen::MatrixXd& A, Eigen::MatrixXf& N) {
  const std::string path = prefix + kind.suffix + ".bin";
  read_lower_triangle(kind, path, n, kind.reading_matrix, A);
  if (!skip_n) read_lower_triangle(kind, prefix + kind.suffix + ".N.bin", n, kind.reading_n, N);
  say(kind.channel, kind.included, n, path.c_str());
}

}  // namespace EFILE
