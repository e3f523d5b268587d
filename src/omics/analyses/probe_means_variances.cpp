// --get-mean and --get-variance: the mean and the sample variance (divisor
// n - 1) of every included probe over the present values of the included
// individuals, in <out>.mean.txt and <out>.var.txt (probe ID, a tab, the
// number; no header). What cannot be computed (a mean without values, a
// variance with fewer than two) is written "NA".
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "omics/analyses/drivers.h"
#include "omics/data/einfo.h"
#include "omics/data/loading.h"
#include "omics/data/qc_filters.h"

namespace EFILE {

namespace {

constexpr OutputErrors kSummaryErrors{"Open error %s\n", "ERROR: in writing file %s .\n"};
const std::string kNA = "NA";

// Ends the run when the selection leaves no individual or no probe.
void require_included(const eInfo* info) {
  if (info->indi_keep.empty()) fatal("Error: no individual is included.\n");
  if (info->probe_keep.empty()) fatal("Error: no probe is included.\n");
}

}  // namespace

void getPrbVarianceMean(const char* out, OmicsInput input, ProbeSelection probes,
                        IndividualLists indi, bool no_fid, int value_type, bool get_variance,
                        bool get_mean) {
  eInfo info;
  init_einfo(&info);
  DataTypeSwitches types;
  types.no_fid = no_fid;
  types.value_type = value_type;
  load_omics_data(&info, input, probes, indi, types, require_included);
  logprintf("Calculating variance of probes ...\n");

  const std::string prefix(out);
  // Tables without a header line.
  std::unique_ptr<TableWriter> var_file, mean_file;
  if (get_variance) var_file = std::make_unique<TableWriter>(prefix + ".var.txt", "", kSummaryErrors);
  if (get_mean) mean_file = std::make_unique<TableWriter>(prefix + ".mean.txt", "", kSummaryErrors);

  const std::size_t count = info.probe_keep.size();
  std::vector<ProbeStats> stats(count);
#pragma omp parallel for schedule(static)
  for (std::size_t j = 0; j < count; ++j)
    stats[j] = probe_stats(&info, static_cast<uint64_t>(info.probe_keep[j]));

  for (std::size_t j = 0; j < count; ++j) {
    const std::string& id = info.probe_id[info.probe_keep[j]];
    const ProbeStats& s = stats[j];
    if (var_file)
      var_file->write_line(id + "\t" +
                           (s.present > 1 ? atos(s.ss / static_cast<double>(s.present - 1)) : kNA) +
                           "\n");
    if (mean_file) mean_file->write_line(id + "\t" + (s.present > 0 ? atos(s.mean) : kNA) + "\n");
  }

  if (var_file && mean_file)
    commit_together({&var_file->file(), &mean_file->file()});
  else if (var_file)
    var_file->commit();
  else if (mean_file)
    mean_file->commit();
  if (var_file)
    logprintf("Variances of %ld probes have been save in file %s.\n", var_file->rows(),
              var_file->path().c_str());
  if (mean_file)
    logprintf("Mean values of %ld probes have been save in file %s.\n", mean_file->rows(),
              mean_file->path().c_str());
}

}  // namespace EFILE
