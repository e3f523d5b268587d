/*
 * Genotype-side wrappers over the shared EFILE table code: the readers fill the trait and
 * covariate columns and narrow the kept individuals, and construct_X builds its rows from those
 * still kept, so it must run after them.
 */
#include "genotype/genotype_traits.h"

#include "base/log.h"
#include "tables/design_matrix.h"
#include "tables/side_file_reading.h"
#include "tables/side_files.h"

namespace BFILE {

namespace {

// Case matters: "Na" is not missing and ends the run as an invalid value.
bool is_na(const std::string& text) { return text == "NA" || text == "na"; }

}  // namespace

void read_phen(bInfo* info, std::string path, const char* mpheno, bool allow_multiple) {
  const EFILE::SideFileMatch file = EFILE::read_trait_values(
      info, path, mpheno, allow_multiple, "Error: no individual found in genotype data.\n",
      // Unlike the omics reader's, every number is stored, the no-value
      // marker too, so a later line of an individual overwrites an earlier one.
      [&](std::size_t, const std::string& field, uint64_t number, double& v) {
        if (is_na(field)) return false;
        // -9 passes as an ordinary number here, unlike in the covariate files.
        if (!EFILE::parse_finite_number(field, v))
          fatal("Error: invalid phenotype value \"%s\" in line #%llu in the file %s.\n",
                field.c_str(), static_cast<unsigned long long>(number), path.c_str());
        return true;
      });
  // Runs before the message below, which counts indi_keep after the drop.
  EFILE::drop_individuals_without_traits(info, file);
  logprintf("Non-missing phenotypes of %ld individuals are included from %s. \n",
            static_cast<long>(info->indi_keep.size()), path.c_str());
}

void read_cov(bInfo* info, std::string path, bool quantitative) {
  EFILE::read_covariates(info, path, quantitative, "Error: no individual found in genotype data.\n");
}

// One quantitative covariate, a three-level discrete one and a two-column `extra` give 1 + 1 + 2 +
// 2 = 6 columns.
int construct_X(bInfo* info, std::vector<Eigen::MatrixXd>& extra_list, Eigen::MatrixXd& extra,
                Eigen::MatrixXd& X) {
  return static_cast<int>(
      EFILE::design_matrix(EFILE::covariate_columns(*info), extra_list, extra, {true, true}, X));
}

}  // namespace BFILE
