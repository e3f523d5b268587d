#include "app/settings.h"

GenotypeFilters genotype_filters(const Settings& s) {
  return {s.autosome_num, s.maf, s.extract_snp, s.exclude_snp};
}

SummaryQuery summary_query(const Settings& s, const char* out) {
  SummaryQuery q;
  q.out = out;
  q.beqtl_summary = s.beqtl_summary;
  q.extract_snp = s.extract_snp;
  q.exclude_snp = s.exclude_snp;
  q.extract_probe = s.extract_probe;
  q.exclude_probe = s.exclude_probe;
  q.genes = s.genes;
  q.pthresh = s.query_pthresh;
  q.chr = s.chr;
  q.probe_chr = s.probe_chr;
  q.snp_chr = s.snp_chr;
  q.snp = s.snp;
  q.from_snp = s.from_snp;
  q.to_snp = s.to_snp;
  q.probe = s.probe;
  q.from_probe = s.from_probe;
  q.to_probe = s.to_probe;
  q.snp_wind = s.snp_wind;
  q.probe_wind = s.probe_wind;
  q.gene = s.gene;
  q.from_snp_kb = s.from_snp_kb;
  q.to_snp_kb = s.to_snp_kb;
  q.from_probe_kb = s.from_probe_kb;
  q.to_probe_kb = s.to_probe_kb;
  q.snp_wind_switch = s.snp_wind_switch;
  q.probe_wind_switch = s.probe_wind_switch;
  q.cis = s.cis;
  q.cis_wind = s.cis_wind;
  q.probe_rm = s.probe_rm;
  q.snp_rm = s.snp_rm;
  return q;
}
