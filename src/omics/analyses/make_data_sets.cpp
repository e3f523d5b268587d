// --make-bod, --make-efile and --make-tefile: read a data set in any of the
// three layouts, select, filter and convert it, and write it in another.
#include <cstdio>

#include "base/log.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/probe_transforms.h"
#include "omics/data/bod_files.h"
#include "omics/data/covariates.h"
#include "omics/data/einfo.h"
#include "omics/data/loading.h"
#include "omics/data/probe_adjustment.h"
#include "omics/data/standardisation.h"
#include "omics/data/text_layouts.h"

namespace EFILE {

namespace {

void require_input(const OmicsInput& input) {
  if (!input.efile && !input.befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --efile or "
          "--befile.\n");
}

// The probe transforms of --make-bod, in their order: standardise, rank
// transform, adjust for covariates, add effects.
void transform_probes(eInfo* info, bool std_probe, bool rint_probe, bool adj_probe, bool add_eff,
                      const char* eff_probe, const char* eff_file, int seed) {
  if (std_probe) stdprobe(info);
  if (rint_probe) rintprobe(info);
  if (adj_probe) adjprobe(info);
  if (add_eff) addEnvEff(info, eff_probe, eff_file, seed);
}

}  // namespace

void make_beed(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
               DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
               double missing_ratio_indi, bool adj_probe, CovariateArgs covar, bool add_eff,
               const char* eff_probe, const char* eff_file, bool std_probe, bool rint_probe,
               int seed) {
  eInfo info;
  init_einfo(&info);
  require_input(input);
  if (adj_probe && !covar.covar && !covar.qcovar)
    fatal("Error: due to --adj-probe is specified. please input the discrete / Continuous "
          "covariates by the option --covar or --qcovar.\n");

  // With --adj-probe the covariates are read after the selection and, for a
  // BOD set, before its values, so that individuals they drop are never
  // loaded.
  load_omics_data(&info, input, probes, indi, types, [&](eInfo* data) {
    if (!adj_probe) return;
    if (covar.covar) read_cov(data, covar.covar, false);
    if (covar.qcovar) read_cov(data, covar.qcovar, true);
  });
  filter_by_detection(&info, detection, types.no_fid);
  filter_by_values(&info, filters);
  filter_by_missingness(&info, detection.missing_ratio_probe, missing_ratio_indi);
  convert_methylation_values(&info, types.beta2m, types.m2beta);
  transform_probes(&info, std_probe, rint_probe, adj_probe, add_eff, eff_probe, eff_file, seed);

  logprintf("Saving %s data ...\n", getFileType(info.file_type));
  write_bod_set(out, &info);
}

void make_efile(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
                DataTypeSwitches types, ValueFilters filters, bool make_tefile, bool impute_mean) {
  eInfo info;
  init_einfo(&info);
  require_input(input);
  load_omics_data(&info, input, probes, indi, types);
  filter_by_values(&info, filters);
  convert_methylation_values(&info, types.beta2m, types.m2beta);
  if (make_tefile)
    write_tefile(out, &info, impute_mean);
  else
    write_efile(out, &info, impute_mean);
}

}  // namespace EFILE
