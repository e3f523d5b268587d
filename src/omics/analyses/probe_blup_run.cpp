// --blup-probe: BLUP effects of the probes of an omics data set from the
// individual BLUP file of an earlier REML run: <out>.probe.blp.
#include "base/log.h"
#include "omics/analyses/drivers.h"
#include "omics/data/einfo.h"
#include "omics/data/loading.h"
#include "reml/blup_files.h"

namespace EFILE {

void blup_probe(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
                bool no_fid, int value_type, ValueFilters filters, const char* blup_file) {
  eInfo info;
  init_einfo(&info);
  if (!input.efile && !input.befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --efile or "
          "--befile.\n");
  DataTypeSwitches types;
  types.no_fid = no_fid;
  types.value_type = value_type;
  load_omics_data(&info, input, probes, indi, types);
  // Only the spread and mean-beta filters apply; no conversion, no transform.
  filter_by_values(&info, filters);
  blup_probe_geno(&info, out, blup_file);
}

}  // namespace EFILE
