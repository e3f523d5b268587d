// --simu-reverse: a measured trait made to drive chosen probes. Each causal
// probe becomes its standardised (or mean-imputed raw) values plus c times
// the trait, with c chosen so that the trait explains the share R of the
// probe's variance; the whole data set is written as a new BOD set with the
// factors in <out>.par.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "base/vector_utils.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/phenotype_simulation.h"
#include "omics/data/bod_files.h"
#include "omics/data/phenotypes.h"

namespace EFILE {

namespace {

// The values of a probe over the included individuals, made ready for the
// trait term: standardised (mode 0; missing values become 0) or with every
// missing value replaced by the mean of the present ones (mode 1).
void prepare_probe(std::vector<double>& x, int eff_mod) {
  if (eff_mod == 0) {
    standardise(x, true);
    return;
  }
  double sum = 0;
  std::size_t present = 0;
  for (double v : x)
    if (is_present(v)) {
      sum += v;
      ++present;
    }
  const double mean = present > 0 ? sum / static_cast<double>(present) : 0.0;
  for (double& v : x)
    if (!is_present(v)) v = mean;
}

}  // namespace

void reverse_causal_simu(const char* out, const char* befile, PhenotypeArgs pheno,
                         const char* causal_loci, double rsq, int eff_mod) {
  if (pheno.mpheno) fatal("Error: --mphen isn't supported.\n");
  std::printf("Simulation parameters:\n");
  std::printf("R-squared %s (Default = 0.1)\n", atos(rsq).c_str());
  std::printf("\n");
  // The factor's denominator is 1 - R: at R = 1 no finite multiple of the
  // trait explains all of a probe's variance.
  if (rsq >= 1)
    fatal("Error: --simu-rsq should be below 1 with --simu-reverse (the trait cannot explain all "
          "of a probe's variance).\n");

  eInfo info;
  init_einfo(&info);
  if (!befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --befile.\n");
  if (!pheno.pheno) fatal("Error: please input the phenotype file by the option --pheno.\n");
  if (!causal_loci)
    fatal("Error: please input the causal probes by the option --simu-causal-loci.\n");
  const std::string prefix(befile);
  read_eii((prefix + ".oii").c_str(), &info);
  read_epi((prefix + ".opi").c_str(), &info);
  read_beed((prefix + ".bod").c_str(), &info);
  read_phen(&info, pheno.pheno, nullptr, false);

  std::vector<std::string> ids;
  std::vector<double> given_effects;
  std::vector<int> given;
  read_QTL_file(&info, causal_loci, ids, given_effects, given);
  if (ids.empty())
    fatal("Error: none of the probes listed in [%s] is in the data set.\n", causal_loci);
  const std::vector<int32_t> all_keep = info.probe_keep;
  const std::map<std::string, int32_t> all_index = info.probe_index;
  update_map_kp(ids, info.probe_index, info.probe_keep);

  const std::size_t n = info.indi_keep.size();
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = info.indi_pheno[info.indi_keep[i]];
  const double var_y = var(y);
  if (!(var_y > 0))
    fatal("Error: the phenotype in [%s] does not vary over the %ld individuals with a value, so it "
          "cannot explain a share of a probe's variance.\n",
          pheno.pheno, static_cast<long>(n));

  std::vector<std::string> causal_ids;
  std::vector<double> factors;
  std::vector<double> x(n);
  for (int32_t row : info.probe_keep) {
    double* values = info.values.data() + static_cast<uint64_t>(row) * info.indi_count;
    for (std::size_t i = 0; i < n; ++i) x[i] = values[info.indi_keep[i]];
    prepare_probe(x, eff_mod);
    const double c = std::sqrt(var(x) * rsq / ((1 - rsq) * var_y));
    for (std::size_t i = 0; i < n; ++i) values[info.indi_keep[i]] = x[i] + c * y[i];
    causal_ids.push_back(info.probe_id[row]);
    factors.push_back(c);
  }

  TableWriter par(std::string(out) + ".par", "Causal\tEffect\n", kParErrors);
  output_simu_par(par, causal_ids, factors);
  info.probe_keep = all_keep;
  info.probe_index = all_index;
  write_bod_set(out, &info, &par.file());
  logprintf("Simulated Causal effect(s) have been saved in %s.\n", par.path().c_str());
  std::printf("Simulated probes along with the rest probes of %ld individuals have been saved in "
              "[%s].\n",
              static_cast<long>(n), out);
}

}  // namespace EFILE
