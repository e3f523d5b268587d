#include "omics/data/orm_files.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "tables/matrix_file_layout.h"

namespace EFILE {

namespace {

constexpr const char* kWriteFailed = "Error: Fail to write file %s.\n";

// The messages of the ORM readers go to the log.
const MatrixFileKind kOrmFiles = {
    ".orm",
    MessageChannel::log,
    /* open_failed */ "Error: can not open the file %s to read.\n",
    /* id_line_one_word */ "Error: line %llu of %s holds a family ID without an individual ID.\n",
    /* reading_ids */ "Reading IDs of the ORM from %s.\n",
    /* ids_read */ "%d  IDs read from %s.\n",
    /* incomplete */ "Error: the size of the %s file is incomplete?\n",
    /* reading_matrix */ "Reading the ORM from %s.\n",
    /* reading_n */ "Reading the number of SNPs for the ORM from %s.\n",
    /* included */ "ORM for %d individuals are included from %s.\n",
    /* matrix_name */ "ORM",
    /* line_too_long */ "%s%s\n",
    /* zero_n_warning */ "Warning: %s.\n",
    /* strip_every_line_end */ false,
    /* check_stream_error */ false,
};

constexpr OutputErrors kMatrixFileErrors{"Error: can not open the file [%s] to write.\n", kWriteFailed};
constexpr OutputErrors kIdFileErrors{"Error: can not open the file %s to write.\n", kWriteFailed};
constexpr OutputErrors kGzFileErrors{"Error: Couldn't open file %s to write.\n", kWriteFailed};

// Writes the lower triangle of M (rows and columns 0..n-1) as 32-bit floats,
// row by row. Runs of whole rows (some 2 MiB of floats, at least 16 rows)
// are gathered back to back on the team into one buffer that is reused
// (fresh pages for every run would cost more to fault in than to fill), a
// tile of 16 rows per task walking down the columns of the column-major
// matrix, and each run is written with one call.
template <typename Matrix>
void write_lower_triangle(const Matrix& M, int64_t n, OutputFile& f) {
  constexpr int64_t kTile = 16;
  constexpr uint64_t kRunValues = uint64_t(1) << 19;
  // Row i holds i + 1 values and starts at value i (i + 1) / 2.
  const auto row_start = [](int64_t i) { return static_cast<uint64_t>(i) * static_cast<uint64_t>(i + 1) / 2; };
  std::vector<float> rows;
  for (int64_t i0 = 0; i0 < n;) {
    int64_t i1 = std::min(n, i0 + kTile);
    while (i1 < n && row_start(std::min(n, i1 + kTile)) - row_start(i0) <= kRunValues) i1 = std::min(n, i1 + kTile);
    const uint64_t base = row_start(i0);
    rows.resize(static_cast<std::size_t>(row_start(i1) - base));
    const int64_t tiles = (i1 - i0 + kTile - 1) / kTile;
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t t = 0; t < tiles; ++t) {
      const int64_t a0 = i0 + t * kTile, a1 = std::min(i1, a0 + kTile);
      for (int64_t j = 0; j < a1; ++j)
        for (int64_t i = std::max(a0, j); i < a1; ++i)
          rows[row_start(i) - base + static_cast<uint64_t>(j)] = static_cast<float>(M(i, j));
    }
    f.write(rows.data(), sizeof(float) * rows.size());
    i0 = i1;
  }
}

// The gzip text lines, compressed into the file's temporary through a
// descriptor of its own (the stream itself stays empty until commit).
void write_gz_text(const eInfo* info, int64_t n, OutputFile& f) {
  const int fd = ::dup(fileno(f.stream()));
  gzFile gz = fd < 0 ? nullptr : gzdopen(fd, "wb");
  if (!gz) {
    if (fd >= 0) ::close(fd);
    f.fail(kGzFileErrors.open_error);
  }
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
        f.fail(kWriteFailed);
      }
    }
  }
  if (gzclose(gz) != Z_OK) f.fail(kWriteFailed);
}

void write_ids(const eInfo* info, OutputFile& f) {
  for (int32_t r : info->indi_keep) f.write(info->indi_fid[r] + "\t" + info->indi_iid[r] + "\n");
}

}  // namespace

void output_grm(eInfo* info, std::string prefix, bool binary) {
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());
  if (info->orm.rows() < n || info->orm.cols() < n)
    fatal("Error: the ORM holds %ld individuals, fewer than the %ld to be saved.\n",
          static_cast<long>(info->orm.rows()), static_cast<long>(n));
  // The matrix files and the ID file are renamed into place together, once
  // all of them are complete.
  const std::string id_path = prefix + ".orm.id";
  if (binary) {
    // Without its N the binary ORM could not be read back or merged: refuse
    // before any file is touched.
    if (info->orm_n.rows() < n || info->orm_n.cols() < n)
      fatal("Error: the ORM has no numbers of probes per pair of individuals (it was read "
            "without its .orm.N.bin file); it can not be saved in binary format.\n");
    OutputFile matrix(prefix + ".orm.bin", kMatrixFileErrors);
    OutputFile counts(prefix + ".orm.N.bin", kMatrixFileErrors);
    OutputFile ids(id_path, kIdFileErrors);
    const uint64_t triangle_bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(n + 1) / 2 * sizeof(float);
    matrix.reserve(triangle_bytes);
    counts.reserve(triangle_bytes);
    write_lower_triangle(info->orm, n, matrix);
    write_lower_triangle(info->orm_n, n, counts);
    write_ids(info, ids);
    commit_together({&matrix, &counts, &ids});
    logprintf("ORM of %ld individuals has been saved in the file [%s] (in binary format).\n",
              static_cast<long>(n), matrix.path().c_str());
    logprintf("Number of SNPs to calcuate the genetic relationship between each pair of "
              "individuals has been saved in the file [ %s ] (in binary format).\n",
              counts.path().c_str());
    logprintf("IDs for the ORM file %s have been saved in the file %s.\n", matrix.path().c_str(),
              id_path.c_str());
    return;
  }
  OutputFile matrix(prefix + ".orm.gz", kGzFileErrors);
  logprintf("Saving the omics relationship matrix to the file [%s] (in compressed text format).\n",
            matrix.path().c_str());
  OutputFile ids(id_path, kIdFileErrors);
  write_gz_text(info, n, matrix);
  write_ids(info, ids);
  commit_together({&matrix, &ids});
  logprintf("The omics relationship matrix has been saved in the file [ %s ] (in compressed text "
            "format).\n",
            matrix.path().c_str());
  logprintf("IDs for the ORM file %s have been saved in the file %s.\n", matrix.path().c_str(),
            id_path.c_str());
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
  const int n = read_grm_id(info, prefix, ids, report);
  if (ids_only) return;
  read_text_matrix(kOrmFiles, prefix, n, info->within_family, info->orm, info->orm_n);
}

void read_grm(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report,
              bool ids_only, bool skip_n, bool binary) {
  if (binary)
    read_grm_bin(info, prefix, ids, report, ids_only, skip_n);
  else
    read_grm_gz(info, prefix, ids, report, ids_only);
}

}  // namespace EFILE
