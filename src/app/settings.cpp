/*
 * Builds the summary-data drivers' query block by copying the record's probe and SNP selection
 * bases, then the single settings.
 */
#include "app/settings.h"

SummaryQuery summary_query(const Settings& s, const char* out) {
  SummaryQuery q;
  static_cast<ProbeSelection&>(q) = probe_selection(s);
  static_cast<SnpSelection&>(q) = snp_selection(s);
  q.out = out;
  q.beqtl_summary = s.beqtl_summary;
  q.pthresh = s.query_pthresh;
  q.probe_chr = s.probe_chr;
  q.cis = s.cis;
  q.cis_wind = s.cis_wind;
  q.snp_rm = s.snp_rm;
  return q;
}
