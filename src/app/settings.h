// The settings of one run: one field per command-line setting, named after
// the option that sets it and initialised to the option's default, plus the
// switches that several options share. The option walk fills it; the
// dispatch reads it and hands the drivers their argument blocks.
//
// The argument blocks of base/analysis_args.h that are plain runs of
// settings are the record's bases, so each setting is held once, under its
// block's name and with its block's default (s.keep is the keep list of
// s's IndividualLists, s.priors the --reml-priors text of its RemlSettings),
// and an option row still points at it as a member of the record. The two
// blocks that gather settings of several kinds (GenotypeFilters,
// SummaryQuery) are built from the record; the settings only they hold take
// their defaults from them.
#pragma once

#include "base/analysis_args.h"

struct Settings : OmicsInput,
                  DataTypeSwitches,
                  ProbeSelection,
                  IndividualLists,
                  PhenotypeArgs,
                  CovariateArgs,
                  ValueFilters,
                  DetectionFilters,
                  RemlSettings,
                  SnpSelection,
                  TaskSplit {
  // ---- input data, data kinds and data-making ----
  bool make_bod = false;
  bool make_bld = false;
  bool save_r2 = false;
  double r2_thresh = -9;
  bool make_efile = false;        // --make-efile or --make-tefile
  bool make_tefile = false;       // the tefile-output switch
  const char* befile2 = nullptr;  // a later --befile (only --diff reads it)
  const char* befile_flist = nullptr;
  double mem_gb = 0;  // --mem: the memory budget in gigabytes (0: the default)

  // ---- individual, SNP and probe selection ----
  double maf = GenotypeFilters{}.maf;
  double call = 0;

  // ---- phenotypes, covariates and relationship matrices ----
  bool make_orm = false;  // --make-orm, --make-orm-bin or --make-orm-gz
  bool orm_bin = true;    // ORM files in binary (not gzip) form
  int orm_alg = 0;        // --orm-alg value minus one
  double orm_cutoff = -2;
  bool orm_cutoff_2sides = false;
  bool zur = false;
  bool zur_exact = false;
  const char* covar_bod = nullptr;
  const char* covar_efile = nullptr;  // --covar-efile or --covar-tefile file
  bool covar_tefile = false;
  const char* orm = nullptr;  // --orm, --orm-bin or --multi-orm
  bool multi_orm = false;     // `orm` names a list of ORM prefixes
  const char* grm = nullptr;  // --grm or --grm-bin
  const char* subtract_orm = nullptr;

  // ---- REML settings ----
  bool reml_wfam = false;
  bool no_preadj_covar = false;

  // ---- data transforms and analysis requests ----
  bool diff = false;
  bool refactor = false;
  int n_components = 20;  // --pca or --refactor
  int celltype_num = -9;
  int dmr_num = -9;
  int autosome_num = GenotypeFilters{}.autosome_num;
  const char* update_opi = nullptr;
  bool pca = false;
  bool assoc = false;
  bool linear = false;

  // ---- simulation and data tools ----
  bool simu_qt = false;
  bool simu_cc = false;
  int simu_case_num = 0;
  int simu_control_num = 0;
  const char* simu_causal_loci = nullptr;
  double simu_rsq = 0.1;
  double simu_k = 0.1;
  double simu_seed = 0;  // the walk starts it at minus the clock seed
  int simu_eff_mod = 0;
  bool probes_independent = false;
  int probes_independent_num = 0;
  double ld_rsq = 1.0;
  bool get_variance = false;
  bool get_mean = false;
  const char* blup_probe = nullptr;
  const char* score = nullptr;
  int score_probe_col = 1;
  int score_effect_col = 2;
  bool impute_mean = false;
  bool score_has_header = false;
  bool adj_probe = false;
  bool simu_residual = false;
  bool add_eff = false;
  const char* eff_file = nullptr;
  const char* eff_probe = nullptr;
  bool std_probe = false;
  bool rint_probe = false;
  const char* simu_causal_loci2 = nullptr;
  double simu_rsq2 = 0;
  int hist_break_num = 100;
  bool simu_reverse = false;

  // ---- quality control, REML runs and association ----
  bool reml = false;
  bool reml_pred_rand = false;
  bool reml_est_fix = false;
  bool no_lrt = false;  // --reml-no-lrt, or --reml after --multi-orm
  double prevalence = -2.0;
  double lxpo = 0;  // a fraction: the --lxpo percentage divided by 100
  bool eff_n = false;
  double zero_ratio_probe = 0.8;
  double missing_ratio_indi = 1.0;
  bool output_residual = false;
  bool fast_linear = false;
  bool logistic = false;
  bool reverse_assoc = false;
  bool fdr = false;

  // ---- QTL mapping and SNP selection ----
  bool vqtl = false;
  const char* bfile = nullptr;
  int vqtl_mtd = 0;  // 0 Bartlett, 1 Levene mean, 2 Levene median, 3 Fligner-Killeen
  bool drm = false;
  bool svlm = false;
  bool eqtl = false;
  bool sqtl = false;
  bool mlm = false;
  const char* snp_rm = nullptr;
  bool cis = false;  // --cis or --cis-wind
  int cis_wind = SummaryQuery{}.cis_wind;
  bool no_fast_linear = false;
  const char* bed = nullptr;
  bool use_top = false;
  bool trans = false;  // --trans or --trans-wind
  int trans_wind = 5000;
  bool permutation = false;  // --permutation or --permu-times
  int permu_times = 100;     // never negative after the parse
  bool not_use_top = false;
  bool no_isoform_eqtl = false;

  // ---- summary data ----
  bool query = false;
  double query_pthresh = SummaryQuery{}.pthresh;
  const char* beqtl_summary = nullptr;  // the first --beqtl-summary
  int probe_chr = SummaryQuery{}.probe_chr;
  const char* besd_flist = nullptr;
  const char* gwas_flist = nullptr;
  const char* ewas_flist = nullptr;
  const char* ewas_summary = nullptr;
  bool gc = false;
  bool meta = false;
  bool mecs = false;
  double pmecs = 0.01;
  int nmecs = 100;
  int mecs_mth = 0;
  bool make_besd = false;
  bool to_qpx = false;
  bool make_besd_dense = false;
  bool besd_shrink = false;
  const char* cor_mat = nullptr;
  bool pcc_z = false;
  const char* freq_file = nullptr;
  const char* var_file = nullptr;
  bool pairwise_common = false;
  bool all_common = false;
  bool trans_meta = false;

  // ---- DAVARI and stepwise selection ----
  double lambda_range = 0.01;
  bool force_mlm = false;
  double pthresh = -9;
  double pstep = -9;
  double stepwise_fdr = -9;
  double stepwise_rsq = 0.5;
  bool stepwise_logistic = false;
  bool stepwise_forward = false;
  double moment_r2 = -9;
  double cor_r2 = 0.6;
  bool moment = false;
  bool moment2_beta = false;
  bool moment_exact = false;
  int moment_wind_omics = 100;  // DAVARI window on omics data, Kb
  int moment_wind_geno = 2000;  // DAVARI window on genotypes, Kb
  int moment_num = -9;
  int moment_alt_pcs = 32;
  int num_rand_comp = 2;
  int feature_slct_mtd = 0;
  double moment_percent = -9;
  bool moment_prior = false;
  bool moment_force = false;
  bool stepwise = false;  // --moment2-beta or --stepwise-slct
  bool moment_cor = false;
};

// The argument blocks of the drivers: the record's own, and one built from
// it (the dispatch builds the genotype filters from its own list).
inline const ProbeSelection& probe_selection(const Settings& s) { return s; }
inline const IndividualLists& individual_lists(const Settings& s) { return s; }
inline const PhenotypeArgs& phenotype(const Settings& s) { return s; }
inline const CovariateArgs& covariates(const Settings& s) { return s; }
inline const DataTypeSwitches& data_type_switches(const Settings& s) { return s; }
inline const ValueFilters& value_filters(const Settings& s) { return s; }
inline const DetectionFilters& detection_filters(const Settings& s) { return s; }
inline const RemlSettings& reml_settings(const Settings& s) { return s; }
inline const SnpSelection& snp_selection(const Settings& s) { return s; }
inline const OmicsInput& omics_input(const Settings& s) { return s; }
inline const TaskSplit& task_split(const Settings& s) { return s; }
// The summary-query list; `out` is the output prefix.
SummaryQuery summary_query(const Settings& s, const char* out);
