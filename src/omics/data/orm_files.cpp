#include "omics/data/orm_files.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/list_files.h"
#include "base/log.h"
#include "base/text_utils.h"
#include "omics/data/matrix_file_layout.h"
#include "omics/data/text_lines.h"

namespace EFILE {

namespace {

constexpr const char* kWriteFailed = "Error: Fail to write file %s.\n";

const MatrixFileKind kOrmFiles = {
    ".orm",
    MessageChannel::log,
    "Error: can not open the file %s to read.\n",
    "Error: line %llu of %s holds a family ID without an individual ID.\n",
    "Reading IDs of the ORM from %s.\n",
    "%d  IDs read from %s.\n",
    "Error: the size of the %s file is incomplete?\n",
    "Reading the ORM from %s.\n",
    "Reading the number of SNPs for the ORM from %s.\n",
    "ORM for %d individuals are included from %s.\n",
};

FILE* open_for_writing(const std::string& path, const char* message) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fatal(message, path.c_str());
  return f;
}

void close_written(FILE* f, const std::string& path, bool failed) {
  failed = std::ferror(f) != 0 || failed;
  if (std::fclose(f) != 0 || failed) fatal(kWriteFailed, path.c_str());
}

// Writes the lower triangle of M (rows and columns 0..n-1) as 32-bit floats,
// row by row. Rows are gathered a tile at a time, walking down the columns
// of the column-major matrix.
template <typename Matrix>
void write_lower_triangle(const Matrix& M, int64_t n, const std::string& path) {
  FILE* f = open_for_writing(path, "Error: can not open the file [%s] to write.\n");
  constexpr int64_t kTile = 64;
  std::vector<float> rows(static_cast<std::size_t>(kTile * n));
  bool failed = false;
  for (int64_t i0 = 0; i0 < n && !failed; i0 += kTile) {
    const int64_t i1 = std::min(n, i0 + kTile);
    for (int64_t j = 0; j < i1; ++j)
      for (int64_t i = std::max(i0, j); i < i1; ++i) rows[(i - i0) * n + j] = static_cast<float>(M(i, j));
    for (int64_t i = i0; i < i1 && !failed; ++i)
      failed = std::fwrite(rows.data() + (i - i0) * n, sizeof(float), static_cast<std::size_t>(i + 1), f) !=
               static_cast<std::size_t>(i + 1);
  }
  close_written(f, path, failed);
}

void write_gz_text(const eInfo* info, int64_t n, const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "wb");
  if (!gz) fatal("Error: Couldn't open file %s to write.\n", path.c_str());
  logprintf("Saving the omics relationship matrix to the file [%s] (in compressed text format).\n",
            path.c_str());
  const bool has_n = info->orm_n.rows() > 0;
  std::string line;
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = 0; j <= i; ++j) {
      line = std::to_string(i + 1);
      line += '\t';
      line += std::to_string(j + 1);
      line += '\t';
      line += has_n ? dtos(info->orm_n(i, j)) : std::string("0");
      line += '\t';
      line += dtos(info->orm(i, j));
      line += '\n';
      if (gzputs(gz, line.c_str()) < 0) {
        gzclose(gz);
        fatal(kWriteFailed, path.c_str());
      }
    }
  }
  if (gzclose(gz) != Z_OK) fatal(kWriteFailed, path.c_str());
  logprintf("The omics relationship matrix has been saved in the file [ %s ] (in compressed text "
            "format).\n",
            path.c_str());
}

void write_ids(const eInfo* info, const std::string& matrix_path, const std::string& path) {
  FILE* f = open_for_writing(path, "Error: can not open the file %s to write.\n");
  bool failed = false;
  for (int32_t r : info->indi_keep)
    failed = failed || std::fprintf(f, "%s\t%s\n", info->indi_fid[r].c_str(), info->indi_iid[r].c_str()) < 0;
  close_written(f, path, failed);
  logprintf("IDs for the ORM file %s have been saved in the file %s.\n", matrix_path.c_str(),
            path.c_str());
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

void output_grm(eInfo* info, std::string prefix, bool binary) {
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());
  if (info->orm.rows() < n || info->orm.cols() < n)
    fatal("Error: the ORM holds %ld individuals, fewer than the %ld to be saved.\n",
          static_cast<long>(info->orm.rows()), static_cast<long>(n));
  std::string matrix_path;
  if (binary) {
    // Without its N the binary ORM could not be read back or merged: refuse
    // before any file is touched.
    if (info->orm_n.rows() < n || info->orm_n.cols() < n)
      fatal("Error: the ORM has no numbers of probes per pair of individuals (it was read "
            "without its .orm.N.bin file); it can not be saved in binary format.\n");
    matrix_path = prefix + ".orm.bin";
    write_lower_triangle(info->orm, n, matrix_path);
    logprintf("ORM of %ld individuals has been saved in the file [%s] (in binary format).\n",
              static_cast<long>(n), matrix_path.c_str());
    const std::string n_path = prefix + ".orm.N.bin";
    write_lower_triangle(info->orm_n, n, n_path);
    logprintf("Number of SNPs to calcuate the genetic relationship between each pair of "
              "individuals has been saved in the file [ %s ] (in binary format).\n",
              n_path.c_str());
  } else {
    matrix_path = prefix + ".orm.gz";
    write_gz_text(info, n, matrix_path);
  }
  write_ids(info, matrix_path, prefix + ".orm.id");
}

int read_grm_id(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report) {
  std::vector<std::string> fids, iids;
  read_id_file(kOrmFiles, prefix, report, fids, iids, ids);
  const int count = static_cast<int>(ids.size());

  if (!info->indi_index.empty()) {
    update_map_kp(ids, info->indi_index, info->indi_keep);
    return count;
  }
  info->indi_fid = fids;
  info->indi_iid = iids;
  info->indi_count = static_cast<uint64_t>(count);
  info->indi_father.assign(info->indi_count, "0");
  info->indi_mother.assign(info->indi_count, "0");
  info->indi_sex.resize(info->indi_count, 0);
  info->indi_keep.resize(info->indi_count);
  info->indi_index.clear();
  for (int k = 0; k < count; ++k) {
    info->indi_keep[k] = k;
    if (!info->indi_index.emplace(ids[k], k).second)
      fatal("Error: Duplicate individual ID found: %s\t%s.\n", fids[k].c_str(), iids[k].c_str());
  }
  return count;
}

void read_grm_bin(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report,
                  bool ids_only, bool skip_n) {
  const int n = read_grm_id(info, prefix, ids, report);
  if (ids_only) return;
  read_binary_matrix(kOrmFiles, prefix, n, skip_n, info->orm, info->orm_n);
}

void read_grm_gz(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report,
                 bool ids_only) {
  const int64_t n = read_grm_id(info, prefix, ids, report);
  if (ids_only) return;
  const std::string path = prefix + ".orm.gz";
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) fatal("ERROR: Couldn't open file %s\n", path.c_str());
  const std::string prefix_text = "Error: failed to read [" + path +
                                  "]. The format of the ORM file has been changed?\nError occurs "
                                  "in line:\n";
  logprintf("Reading the ORM from %s.\n", path.c_str());
  info->orm.setZero(n, n);
  info->orm_n.setZero(n, n);

  std::vector<char> buffer(MAX_LINE_BUF);
  std::vector<std::string_view> tokens;
  int64_t lines = 0;
  while (gzgets(gz, buffer.data(), static_cast<int>(buffer.size()))) {
    std::size_t len = std::strlen(buffer.data());
    const bool complete = len > 0 && buffer[len - 1] == '\n';
    if (!complete && !gzeof(gz)) {
      gzclose(gz);
      fatal("%s%s\n", prefix_text.c_str(), buffer.data());
    }
    if (complete) --len;
    if (len > 0 && buffer[len - 1] == '\r') --len;
    buffer[len] = '\0';
    split_views(buffer.data(), len, tokens);
    long long i = 0, j = 0;
    double N = 0, A = 0;
    const bool parsed = tokens.size() == 4 && parse_index(tokens[0], i) && parse_index(tokens[1], j) &&
                        parse_real(tokens[2], N) && parse_real(tokens[3], A);
    if (!parsed || j < 1 || j > i || i > n) {
      gzclose(gz);
      fatal("%s%s\n", prefix_text.c_str(), buffer.data());
    }
    if (N == 0) logprintf("Warning: %s.\n", buffer.data());
    info->orm_n(i - 1, j - 1) = info->orm_n(j - 1, i - 1) = static_cast<float>(N);
    info->orm(i - 1, j - 1) = info->orm(j - 1, i - 1) = A;
    ++lines;
  }
  gzclose(gz);
  const int64_t expected = n * (n + 1) / 2;
  if (!info->within_family && lines != expected)
    fatal("Error: there are %lld lines in the %s file. The expected number of lines is %lld.\n",
          static_cast<long long>(lines), path.c_str(), static_cast<long long>(expected));
  logprintf("ORM for %d individuals are included from %s.\n", static_cast<int>(n), path.c_str());
}

void read_grm(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report,
              bool ids_only, bool skip_n, bool binary) {
  if (binary)
    read_grm_bin(info, prefix, ids, report, ids_only, skip_n);
  else
    read_grm_gz(info, prefix, ids, report, ids_only);
}

}  // namespace EFILE
