// The --assoc, --linear and --logistic runs: load the BOD set with its trait
// and covariates, keep this task's probes, filter, scan, and write the table.
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "omics/analyses/association_scans.h"
#include "omics/analyses/drivers.h"
#include "omics/data/bod_files.h"
#include "omics/data/covariates.h"
#include "omics/data/loading.h"
#include "omics/data/phenotypes.h"
#include "omics/data/probe_stream.h"
#include "omics/data/selection.h"
#include "omics/data/standardisation.h"

namespace EFILE {

namespace {

enum class TraitKind { kQuantitative, kCaseControl };

// Individuals, keep/remove lists, probes and their selection, the task's
// slice of probes (when split), the trait, the covariates, then the values
// of what is left, and the value filters. Values that do not fit the memory
// budget stay in the .bod file and are read block by block where the
// filters and the scan use them (the returned stream).
std::unique_ptr<ProbeStream> load_scan_data(eInfo* info, const char* befile, const ProbeSelection& probes,
                                            const IndividualLists& indi, const PhenotypeArgs& pheno,
                                            const CovariateArgs& covar, const ValueFilters& filters,
                                            const TaskSplit& task, TraitKind trait) {
  init_einfo(info);
  if (!befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --befile.\n");
  if (!pheno.pheno) fatal("Error: please input the phenotype data by the option --pheno.\n");
  OmicsInput input;
  input.befile = befile;
  const std::string bod = load_omics_tables(info, input, probes, indi, DataTypeSwitches{}, [&](eInfo* e) {
    if (task.task_num > 1) extract_probe(e, task.task_num, task.task_id);
    if (trait == TraitKind::kCaseControl)
      read_cc(e, pheno.pheno, pheno.mpheno, false);
    else
      read_phen(e, pheno.pheno, pheno.mpheno, false);
    if (covar.covar) read_cov(e, covar.covar, false);
    if (covar.qcovar) read_cov(e, covar.qcovar, true);
  });
  std::unique_ptr<ProbeStream> stream = stream_if_beyond_budget(info, bod, true);
  if (!stream) read_beed(bod.c_str(), info);
  filter_by_values(info, filters);
  return stream;
}

// The trait must vary and be held by more individuals than the columns of
// the fit: the mean, the covariates (with `covariates`) and the probe. A
// scan that cannot fit any probe ends the run instead of writing a table of
// untested probes.
void require_scannable_trait(const eInfo& info, const PhenotypeArgs& pheno, bool covariates,
                             TraitKind trait) {
  const Eigen::VectorXd y = kept_trait(info);
  std::vector<double> present;
  for (Eigen::Index i = 0; i < y.size(); ++i)
    if (trait_present(y(i))) present.push_back(y(i));
  const long columns = covariates ? static_cast<long>(scan_design(info, Eigen::MatrixXd()).cols()) : 1;
  require_fittable_trait(Eigen::Map<const Eigen::VectorXd>(present.data(), static_cast<Eigen::Index>(present.size())),
                         columns + 2, pheno.pheno, trait == TraitKind::kCaseControl);
}

}  // namespace

void assoc(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
           PhenotypeArgs pheno, CovariateArgs covar, ValueFilters filters, bool eff_n) {
  eInfo info;
  const std::unique_ptr<ProbeStream> stream = load_scan_data(&info, befile, probes, indi, pheno, covar, filters, TaskSplit{},
                 TraitKind::kQuantitative);
  require_scannable_trait(info, pheno, false, TraitKind::kQuantitative);
  std::vector<ASSOCRLT> rows;
  testQAssoc(rows, out, info, eff_n);
}

void linear(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
            PhenotypeArgs pheno, CovariateArgs covar, ValueFilters filters, TaskSplit task,
            bool fast_linear, bool std_probe, bool reverse_assoc, bool fdr) {
  eInfo info;
  const std::unique_ptr<ProbeStream> stream = load_scan_data(&info, befile, probes, indi, pheno, covar, filters, task,
                 TraitKind::kQuantitative);
  require_scannable_trait(info, pheno, true, TraitKind::kQuantitative);
  if (std_probe) stdprobe(&info);
  const std::string prefix = task_file_prefix(out, task);
  std::vector<ASSOCRLT> rows;
  if (fast_linear)
    testLinear_fast(rows, prefix.c_str(), info, Eigen::MatrixXd(), reverse_assoc, fdr);
  else
    testLinear(rows, prefix.c_str(), info, Eigen::MatrixXd(), reverse_assoc, fdr);
  free_assoclist(rows);
}

void logistic(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
              PhenotypeArgs pheno, CovariateArgs covar, ValueFilters filters, TaskSplit task) {
  eInfo info;
  const std::unique_ptr<ProbeStream> stream = load_scan_data(&info, befile, probes, indi, pheno, covar, filters, task,
                 TraitKind::kCaseControl);
  require_scannable_trait(info, pheno, true, TraitKind::kCaseControl);
  const std::string prefix = task_file_prefix(out, task);
  std::vector<ASSOCRLT> rows;
  testLogit(rows, prefix.c_str(), info, Eigen::MatrixXd());
  free_assoclist(rows);
}

}  // namespace EFILE
