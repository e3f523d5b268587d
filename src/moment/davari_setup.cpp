/*
 * Derives the settings a DAVARI run relies on and holds the small outputs its drivers share. The
 * window and the trait type come from the arguments alone, while the marginal scan and
 * set_kept_trait change the data set they are given. Trait vectors follow indi_keep order, so y
 * needs an entry for each kept individual. A trait that cannot be used ends the run through fatal
 * instead of returning a code.
 */
#include "moment/davari_setup.h"

#include <cmath>
#include <vector>

#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/output_files.h"
#include "omics/analyses/association_scans.h"
#include "omics/analyses/zur_scan.h"
#include "reml/reml_outcome.h"

namespace EFILE {

int davari_half_window(int moment_wind, int file_type) {
  int half = moment_wind >> 1;
  // On file type 0 a moment_wind of 100 or 101 ends as 100, while 102 gives 51 and is kept.
  if (file_type == 0 && half == 50) half = 100;
  return half;
}

bool davari_binary_trait(Eigen::VectorXd& y, bool stepwise_logistic) {
  std::vector<double> seen;
  double sum = 0;
  // A third distinct value already settles that the trait is not binary, so the scan stops there.
  // The sum takes each distinct value once, whatever its frequency, which lets it tell the codings
  // apart: 0/1 gives 1, 0/2 gives 2 and 1/2 gives 3.
  for (Eigen::Index i = 0; i < y.size() && seen.size() < 3; ++i) {
    bool known = false;
    for (double v : seen) known = known || v == y[i];
    if (known) continue;
    seen.push_back(y[i]);
    sum += std::trunc(y[i]);
  }
  if (seen.size() == 1) fatal("Error: invalid phenotype. Please check the phenotype file.\n");
  if (seen.size() > 2 || !stepwise_logistic) return false;
  for (Eigen::Index i = 0; i < y.size(); ++i) {
    if (sum == 2 && y[i] == 2) y[i] = 1;
    if (sum == 3) y[i] -= 1;
  }
  // Truncation lets other pairs reach the same sums: 1.5 and 2.5 also give 3 and become 0.5 and
  // 1.5, so the recoded values themselves are checked.
  for (Eigen::Index i = 0; i < y.size(); ++i)
    if (y[i] != 0 && y[i] != 1)
      fatal("Error: a two-valued trait analysed with --stepwise-logistic must be coded 0/1, 1/2 or "
            "0/2.\n");
  return true;
}

bool all_probes_placed(const eInfo& info) {
  for (std::size_t row = 0; row < info.probe_id.size(); ++row)
    if (info.probe_chr[row] == -9 || info.probe_bp[row] == -9) return false;
  return true;
}

void set_kept_trait(eInfo* info, const Eigen::VectorXd& y) {
  for (std::size_t i = 0; i < info->indi_keep.size(); ++i)
    info->indi_pheno[static_cast<std::size_t>(info->indi_keep[i])] = y[static_cast<Eigen::Index>(i)];
}

void davari_marginal_scan(std::vector<ASSOCRLT>& results, eInfo* info, int feature_slct_mtd,
                          int orm_alg, bool binary, PendingRemlFiles* summaries) {
  const Eigen::MatrixXd none;
  auto by_trait_type = [&] {
    if (binary)
      testLogit(results, nullptr, *info, none);
    else
      testLinear(results, nullptr, *info, none, false, false);
  };
  if (feature_slct_mtd == 0) {
    by_trait_type();
    return;
  }
  const ValueMatrix values = info->values;
  // The values must be set aside before this call, which changes them in place. The fallback scan
  // runs before they are put back, so it reads the probes as testZUR left them.
  if (!testZUR(results, info, orm_alg, summaries)) by_trait_type();
  info->values = values;
  release_storage(info->orm);
  release_storage(info->orm_n);
}

void log_stepwise_threshold(double p_thresh, double fdr_thresh) {
  if (!loud) return;
  if (p_thresh > 0)
    logprintf("Using p-value threshod = %6.2e as the criterion for the stepwise selection.\n", p_thresh);
  else
    logprintf("Using FDR threshod = %6.2e as the criterion for the stepwise selection.\n", fdr_thresh);
}

void log_davari_start(int half_window) {
  logprintf("\nPerforming the DAVARI analysis ...\n");
  logprintf("For each probe, the analysis will exclude probes in %d Kb region of centered at the "
            "probe to be tested.\n",
            half_window);
}

void write_id_list(const std::string& path, const std::vector<std::string>& ids) {
  TableWriter list(path, "", {"error open file %s.\n", "ERROR: in writing file %s .\n"});
  for (const std::string& id : ids) list.write_line(id + '\n');
  list.commit();
}

void no_usable_fit(int status) {
  if (!reml_accepted(status)) zur_steps::require_accepted_fit(status);
  fatal("ERROR: no variance-component fit is left to test the remaining probes.\n");
}

}  // namespace EFILE
