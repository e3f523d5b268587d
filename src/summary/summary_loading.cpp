/*
 * Prepares a query for the BESD analyses: it settles clashing chromosome options, then loads and
 * narrows the probe and SNP tables.
 */
#include "summary/summary_loading.h"

#include "base/log.h"
#include "summary/esi_epi_files.h"
#include "summary/summary_selection.h"

namespace QPX {

SummaryQuery without_conflicting_chr(SummaryQuery q) {
  if (q.chr > 0 && (q.probe_chr > 0 || q.snp_chr > 0)) {
    logprintf(
        "WARNING: --chr is not surpposed to use together with --probe-chr or --snp-chr. --chr "
        "will be disabled.\n");
    q.chr = -9;
  }
  return q;
}

void load_selected_tables(eqtlInfo* info, const SummaryQuery& q) {
  read_qpx_epifile(info, input_file(q, ".epi").c_str());
  qpx_epi_man(info, q);
  // SNPs come second because a cis window around --probe depends on the probe table.
  read_qpx_esifile(info, input_file(q, ".esi").c_str());
  qpx_esi_man(info, q);
  if (info->probe_keep.empty()) fatal("Error: no probe included.\n");
  if (info->snp_keep.empty()) fatal("Error: no SNP included.\n");
}

}  // namespace QPX
