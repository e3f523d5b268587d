#include "genotype/grm_files.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/list_files.h"
#include "base/log.h"
#include "omics/data/matrix_file_layout.h"
#include "omics/data/text_lines.h"

namespace BFILE {

namespace {

const EFILE::MatrixFileKind kGrmFiles = {
    ".grm",
    EFILE::MessageChannel::screen,
    "Error: can not open the file [%s] to read.\n",
    "Error: line %llu of the file [%s] holds only one ID; each line needs the family ID and the "
    "individual ID.\n",
    nullptr,
    nullptr,
    "Error: the size of the [%s] file is incomplete?\n",
    "Reading the GRM from [%s].\n",
    "Reading the number of SNPs for the GRM from [%s].\n",
    "GRM for %d individuals are included from [%s].\n",
};

bool whole_integer(const char* s, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(s, &end, 10);
  return end != s && *end == '\0' && errno != ERANGE;
}

bool whole_number(const char* s, double& out) {
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && *end == '\0';
}

// One text line: exactly the four tokens i, j (integers), N and A (numbers).
bool parse_pair_line(const char* line, long long& i, long long& j, double& count, double& value) {
  std::vector<std::string_view> tokens;
  EFILE::split_views(line, std::strlen(line), tokens);
  if (tokens.size() != 4) return false;
  const std::string t0(tokens[0]), t1(tokens[1]), t2(tokens[2]), t3(tokens[3]);
  return whole_integer(t0.c_str(), i) && whole_integer(t1.c_str(), j) &&
         whole_number(t2.c_str(), count) && whole_number(t3.c_str(), value);
}

}  // namespace

int read_grm_id(bInfo* info, std::string prefix, std::vector<std::string>& ids) {
  std::vector<std::string> fids, iids;
  EFILE::read_id_file(kGrmFiles, prefix, false, fids, iids, ids);

  if (!info->indi_index.empty()) {
    // The matrix rows follow the file, so a repeated ID would give one
    // individual two rows: refused as when the file defines the table.
    std::set<std::string> seen;
    for (std::size_t r = 0; r < ids.size(); ++r)
      if (!seen.insert(ids[r]).second)
        fatal("Error: Duplicate individual ID found: \"%s\t%s\".\n", fids[r].c_str(),
              iids[r].c_str());
    update_map_kp(ids, info->indi_index, info->indi_keep);
  } else {
    info->indi_fid = fids;
    info->indi_iid = iids;
    info->indi_count = ids.size();
    info->indi_sex.resize(info->indi_count, 0);
    init_keep(info);
  }
  return static_cast<int>(ids.size());
}

void read_grm_bin(bInfo* info, std::string prefix, std::vector<std::string>& ids, bool ids_only,
                  bool skip_n) {
  const int n = read_grm_id(info, prefix, ids);
  if (ids_only) return;
  EFILE::read_binary_matrix(kGrmFiles, prefix, n, skip_n, info->grm, info->grm_n);
}

void read_grm_gz(bInfo* info, std::string prefix, std::vector<std::string>& ids, bool ids_only) {
  const uint64_t n = static_cast<uint64_t>(read_grm_id(info, prefix, ids));
  if (ids_only) return;
  const std::string path = prefix + ".grm.gz";
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) fatal("ERROR: Couldn't open file %s\n", path.c_str());
  const std::string error_prefix = "Error: failed to read [" + path +
                                   "]. The format of the GRM file has been changed?\n"
                                   "Error occurs in line:\n";
  std::printf("Reading the GRM from [%s].\n", path.c_str());
  const Eigen::Index en = static_cast<Eigen::Index>(n);
  info->grm.setZero(en, en);
  info->grm_n.setZero(en, en);

  uint64_t counted = 0;
  while (gzgets(in, Tbuf, static_cast<int>(MAX_LINE_BUF)) != nullptr) {
    std::size_t len = std::strlen(Tbuf);
    const bool complete = len > 0 && Tbuf[len - 1] == '\n';
    if (!complete && !gzeof(in)) {
      gzclose(in);
      fatal("%s%.200s...\n", error_prefix.c_str(), Tbuf);
    }
    while (len > 0 && (Tbuf[len - 1] == '\n' || Tbuf[len - 1] == '\r')) Tbuf[--len] = '\0';
    long long i = 0, j = 0;
    double count = 0, value = 0;
    if (!parse_pair_line(Tbuf, i, j, count, value) || j < 1 || j > i ||
        static_cast<unsigned long long>(i) > n) {
      gzclose(in);
      fatal("%s%s\n", error_prefix.c_str(), Tbuf);
    }
    if (count == 0) std::printf("Warning: %s\n", Tbuf);
    info->grm_n(i - 1, j - 1) = info->grm_n(j - 1, i - 1) = static_cast<float>(count);
    info->grm(i - 1, j - 1) = info->grm(j - 1, i - 1) = value;
    ++counted;
  }
  int error = Z_OK;
  const char* message = gzerror(in, &error);
  if (error != Z_OK && error != Z_STREAM_END) {
    std::string text = message ? message : "";
    gzclose(in);
    fatal("%s(read error: %s)\n", error_prefix.c_str(), text.c_str());
  }
  gzclose(in);

  // A file cut short would leave pairs at 0; only family-block matrices
  // leave pairs out on purpose.
  const uint64_t expected = n * (n + 1) / 2;
  if (!info->within_family && counted != expected)
    fatal("Error: there are %llu lines in the %s file. The expected number of lines is %llu.\n",
          static_cast<unsigned long long>(counted), path.c_str(),
          static_cast<unsigned long long>(expected));
  std::printf("GRM for %llu individuals are included from [%s].\n",
              static_cast<unsigned long long>(n), path.c_str());
}

void read_grm(bInfo* info, bool binary, std::string prefix, std::vector<std::string>& ids,
              bool ids_only, bool skip_n) {
  if (binary)
    read_grm_bin(info, prefix, ids, ids_only, skip_n);
  else
    read_grm_gz(info, prefix, ids, ids_only);
}

}  // namespace BFILE
