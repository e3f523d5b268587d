#include "app/settings.h"

ProbeSelection probe_selection(const Settings& s) {
  return {s.extract_probe,     s.exclude_probe, s.genes,      s.chr,           s.probe,
          s.from_probe,        s.to_probe,      s.probe_wind, s.from_probe_kb, s.to_probe_kb,
          s.probe_wind_switch, s.gene,          s.probe_rm};
}

IndividualLists individual_lists(const Settings& s) { return {s.keep, s.remove}; }

PhenotypeArgs phenotype(const Settings& s) { return {s.pheno, s.mpheno}; }

CovariateArgs covariates(const Settings& s) { return {s.covar, s.qcovar}; }

DataTypeSwitches data_type_switches(const Settings& s) {
  return {s.no_fid, s.value_type, s.beta2m, s.m2beta};
}

ValueFilters value_filters(const Settings& s) { return {s.sd_min, s.upper_beta, s.lower_beta}; }

DetectionFilters detection_filters(const Settings& s) {
  return {s.dpval_file,   s.dpval_thresh, s.ratio_probe,
          s.ratio_sample, s.dpval_mth,    s.missing_ratio_probe};
}

RemlSettings reml_settings(const Settings& s) {
  return {s.reml_priors, s.reml_priors_var,     s.reml_no_constrain,
          s.reml_alg,    s.reml_maxit,          s.reml_fixed_var,
          s.reml_bendV,  s.reml_force_converge, s.reml_allow_no_converge};
}

SnpSelection snp_selection(const Settings& s) {
  return {s.extract_snp, s.exclude_snp, s.snp_chr,     s.snp,       s.from_snp,
          s.to_snp,      s.snp_wind,    s.from_snp_kb, s.to_snp_kb, s.snp_wind_switch};
}

OmicsInput omics_input(const Settings& s) { return {s.efile, s.befile, s.tefile, s.data_type}; }

GenotypeFilters genotype_filters(const Settings& s) {
  return {s.autosome_num, s.maf, s.extract_snp, s.exclude_snp};
}

TaskSplit task_split(const Settings& s) { return {s.task_num, s.task_id}; }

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
