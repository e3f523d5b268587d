/*
 * Turns the input options into a filled data set in two stages: the tables and selection come
 * first, then the values. A text file brings both at once, while a BOD set hands back the path of
 * its values so that only the selected cells need reading. The filters and the methylation
 * conversion work in place on the same `info` and assume that the values are already there. Each
 * one checks its own thresholds or switches, so the full sequence can call them unconditionally.
 */
#include "omics/data/loading.h"

#include <string>

#include "base/log.h"
#include "omics/data/bod_files.h"
#include "omics/data/qc_filters.h"
#include "omics/data/selection.h"
#include "omics/data/text_layouts.h"

namespace EFILE {

void load_omics_data(eInfo* info, const OmicsInput& input, const ProbeSelection& probes,
                     const IndividualLists& indi, const DataTypeSwitches& types,
                     const std::function<void(eInfo*)>& before_values) {
  const std::string bod = load_omics_tables(info, input, probes, indi, types, before_values);
  // An empty path means a text file has already supplied the values, so there is nothing left to
  // read.
  if (!bod.empty()) read_beed(bod.c_str(), info);
}

std::string load_omics_tables(eInfo* info, const OmicsInput& input, const ProbeSelection& probes,
                              const IndividualLists& indi, const DataTypeSwitches& types,
                              const std::function<void(eInfo*)>& before_values) {
  if (!input.efile && !input.befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --efile or "
          "--befile.\n");
  // When both inputs are given the text file wins, and `befile` is not looked at.
  if (input.efile) {
    if (input.tefile)
      read_efile_t(input.efile, info, static_cast<unsigned>(input.data_type), types.no_fid,
                   types.value_type);
    else
      read_efile(input.efile, info, static_cast<unsigned>(input.data_type), types.no_fid,
                 types.value_type);
    epi_man(info, probes);
    eii_man(info, indi);
    if (before_values) before_values(info);
    return std::string();
  }
  const std::string prefix(input.befile);
  read_eii((prefix + ".oii").c_str(), info);
  require_individual_rows(info, prefix + ".oii");
  eii_man(info, indi);
  read_epi((prefix + ".opi").c_str(), info);
  require_probe_rows(info, prefix + ".opi");
  epi_man(info, probes);
  if (before_values) before_values(info);
  return prefix + ".bod";
}

void filter_by_detection(eInfo* info, const DetectionFilters& detection, bool no_fid) {
  if (detection.dpval_file)
    filtering_with_detpval(info, detection.dpval_file, detection.dpval_thresh, detection.ratio_probe,
                           detection.ratio_sample, detection.dpval_mth, no_fid);
}

bool value_filters_set(const ValueFilters& filters) {
  // The neutral settings are 0, 1 and 0, which give false; lowering upper_beta to 0.95 alone gives
  // true.
  return filters.sd_min > 0 || filters.upper_beta < 1 || filters.lower_beta > 0;
}

void filter_by_values(eInfo* info, const ValueFilters& filters) {
  if (filters.sd_min > 0) std_probe_filtering(info, filters.sd_min);
  // One changed bound is enough, and the other is passed at its neutral value: lower_beta 0.05
  // alone calls the filter with 1 and 0.05.
  if (filters.upper_beta < 1 || filters.lower_beta > 0)
    filtering_constitutive_probes(info, filters.upper_beta, filters.lower_beta);
}

void filter_by_missingness(eInfo* info, double missing_ratio_probe, double missing_ratio_indi) {
  if (missing_ratio_probe < 1) filtering_with_missingratio(info, missing_ratio_probe);
  if (missing_ratio_indi < 1) filtering_indi_missingratio(info, missing_ratio_indi);
}

void convert_methylation_values(eInfo* info, bool beta2m, bool m2beta) {
  // For other file types both switches are ignored, even when given together.
  if (info->file_type != 1) return;
  if (beta2m) {
    if (m2beta) fatal("Error: --m2beta should not be with --beta2m.\n");
    if (info->value_type == 0) beta_2_m(info);
  } else if (m2beta && info->value_type == 1) {
    m_2_beta(info);
  }
}

void load_workspace(eInfo* info, const OmicsInput& input, const ProbeSelection& probes,
                    const IndividualLists& indi, const DataTypeSwitches& types,
                    const ValueFilters& filters, const DetectionFilters& detection, int autosome_num) {
  load_omics_data(info, input, probes, indi, types);
  filter_by_detection(info, detection, types.no_fid);
  // The value filters run before the conversion, so their thresholds apply to the values as
  // loaded, not to converted ones.
  filter_by_values(info, filters);
  // The 1.0 fails the "below 1" test, so individuals are not filtered by missing ratio here.
  filter_by_missingness(info, detection.missing_ratio_probe, 1.0);
  convert_methylation_values(info, types.beta2m, types.m2beta);
  info->autosome_num = autosome_num;
}

}  // namespace EFILE
