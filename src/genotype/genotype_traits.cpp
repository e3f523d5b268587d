#include "genotype/genotype_traits.h"

#include <set>

#include "base/list_files.h"
#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/memory_budget.h"
#include "omics/data/covariates.h"
#include "omics/data/phenotypes.h"
#include "omics/data/side_file_reading.h"

namespace BFILE {

namespace {

constexpr double kNoValue = -1e10;

bool is_na(const std::string& text) { return text == "NA" || text == "na"; }

// Removes the keys of the rows for which `missing(row)` holds from the
// included individuals.
template <typename Missing>
void drop_missing(bInfo* info, Missing missing) {
  std::set<std::string> removal;
  for (uint64_t r = 0; r < info->indi_count; ++r)
    if (missing(r)) removal.insert(indi_key(info->indi_fid[r], info->indi_iid[r]));
  update_map_rm(std::vector<std::string>(removal.begin(), removal.end()), info->indi_index,
                info->indi_keep);
}

}  // namespace

void read_phen(bInfo* info, std::string path, const char* mpheno, bool allow_multiple) {
  if (info->indi_keep.empty()) fatal("Error: no individual found in genotype data.\n");
  EFILE::SideFileReader reader(path);
  logprintf("Reading phenotypes from %s ...\n", path.c_str());
  const long traits = reader.first_line_value_count();
  if (traits < 1) fatal("Error: no phenotype data is found.\n");
  const std::vector<int> chosen =
      EFILE::choose_traits(mpheno, allow_multiple, static_cast<int>(traits), path);
  info->pheno_count = static_cast<int32_t>(chosen.size());
  const uint64_t n = info->indi_count;
  if (!sudoAllocReserved((8 * static_cast<std::size_t>(info->pheno_count) - 8) * n, "phenotype"))
    TERMINATE();
  info->indi_pheno.assign(static_cast<std::size_t>(info->pheno_count) * n, kNoValue);

  reader.rewind();
  EFILE::SideFileLine line;
  while (reader.next(line)) {
    const unsigned long long line_no = line.number;
    if (static_cast<long>(line.fields.size()) != traits)
      fatal("Error: %ld phenotype values are missing in line #%llu in the file %s.\n",
            traits - static_cast<long>(line.fields.size()), line_no, path.c_str());
    auto it = info->indi_index.find(indi_key(line.fid, line.iid));
    if (it == info->indi_index.end()) continue;
    for (std::size_t j = 0; j < chosen.size(); ++j) {
      const std::string& value = line.fields[chosen[j]];
      if (is_na(value)) continue;
      double v;
      if (!EFILE::parse_finite_number(value, v))
        fatal("Error: invalid phenotype value \"%s\" in line #%llu in the file %s.\n",
              value.c_str(), line_no, path.c_str());
      info->indi_pheno[j * n + static_cast<uint64_t>(it->second)] = v;
    }
  }

  drop_missing(info, [&](uint64_t r) {
    for (std::size_t j = 0; j < chosen.size(); ++j)
      if (info->indi_pheno[j * n + r] == kNoValue) return true;
    return false;
  });
  if (info->indi_keep.empty()) fatal("Error: no individual is included.\n");
  logprintf("Non-missing phenotypes of %ld individuals are included from %s. \n",
            static_cast<long>(info->indi_keep.size()), path.c_str());
}

void read_cov(bInfo* info, std::string path, bool quantitative) {
  EFILE::read_covariates(info, path, quantitative, "Error: no individual found in genotype data.\n");
}

int construct_X(bInfo* info, std::vector<Eigen::MatrixXd>& extra_list, Eigen::MatrixXd& extra,
                Eigen::MatrixXd& X) {
  return static_cast<int>(
      EFILE::design_matrix(EFILE::covariate_columns(*info), extra_list, extra, {true, true}, X));
}

}  // namespace BFILE
