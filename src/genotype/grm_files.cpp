#include "genotype/grm_files.h"

#include <set>

#include "base/list_files.h"
#include "base/log.h"
#include "tables/matrix_file_layout.h"

namespace BFILE {

namespace {

// The messages of the GRM readers go to standard output only.
const EFILE::MatrixFileKind kGrmFiles = {
    ".grm",
    EFILE::MessageChannel::screen,
    /* open_failed */ "Error: can not open the file [%s] to read.\n",
    /* id_line_one_word */
    "Error: line %llu of the file [%s] holds only one ID; each line needs the family ID and the "
    "individual ID.\n",
    /* reading_ids */ nullptr,
    /* ids_read */ nullptr,
    /* incomplete */ "Error: the size of the [%s] file is incomplete?\n",
    /* reading_matrix */ "Reading the GRM from [%s].\n",
    /* reading_n */ "Reading the number of SNPs for the GRM from [%s].\n",
    /* included */ "GRM for %d individuals are included from [%s].\n",
    /* matrix_name */ "GRM",
    /* line_too_long */ "%s%.200s...\n",
    /* zero_n_warning */ "Warning: %s\n",
    /* strip_every_line_end */ true,
    /* check_stream_error */ true,
};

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
  const int n = read_grm_id(info, prefix, ids);
  if (ids_only) return;
  EFILE::read_text_matrix(kGrmFiles, prefix, n, info->within_family, info->grm, info->grm_n);
}

void read_grm(bInfo* info, bool binary, std::string prefix, std::vector<std::string>& ids,
              bool ids_only, bool skip_n) {
  if (binary)
    read_grm_bin(info, prefix, ids, ids_only, skip_n);
  else
    read_grm_gz(info, prefix, ids, ids_only);
}

}  // namespace BFILE
