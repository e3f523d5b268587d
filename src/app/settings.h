// The settings of one run: one field per command-line setting, named after
// the option that sets it and initialised to the option's default, plus the
// switches that several options share. The option walk fills it; the
// dispatch reads it and builds the drivers' argument blocks from it.
#pragma once

#include "base/analysis_args.h"

struct Settings {
  // ---- input data, data kinds and data-making ----
  const char* efile = nullptr;  // omics text input (--efile or --tefile)
  bool tefile = false;          // the text input has probes in rows
  int data_type = 0;            // 0 gene expression, 1 methylation
  int value_type = 2;           // 0 TPM/beta, 1 M values, 2 not given
  bool make_bod = false;
  bool make_bld = false;
  bool save_r2 = false;
  double r2_thresh = -9;
  bool make_efile = false;        // --make-efile or --make-tefile
  bool make_tefile = false;       // the tefile-output switch
  const char* befile = nullptr;   // the first --befile
  const char* befile2 = nullptr;  // a later --befile (only --diff reads it)
  const char* befile_flist = nullptr;

  // ---- individual, SNP and probe selection ----
  const char* keep = nullptr;
  const char* remove = nullptr;
  const char* extract_snp = nullptr;
  const char* exclude_snp = nullptr;
  const char* extract_probe = nullptr;
  const char* exclude_probe = nullptr;
  double maf = 0;
  double call = 0;
  const char* genes = nullptr;
  int chr = -9;
  const char* probe = nullptr;
  const char* from_probe = nullptr;
  const char* to_probe = nullptr;
  int probe_wind = 1000;
  bool probe_wind_switch = false;
  const char* gene = nullptr;
  int from_probe_kb = -9;
  int to_probe_kb = -9;
  const char* probe_rm = nullptr;

  // ---- phenotypes, covariates and relationship matrices ----
  const char* pheno = nullptr;
  const char* mpheno = nullptr;
  bool make_orm = false;  // --make-orm, --make-orm-bin or --make-orm-gz
  bool orm_bin = true;    // ORM files in binary (not gzip) form
  int orm_alg = 0;        // --orm-alg value minus one
  double orm_cutoff = -2;
  bool orm_cutoff_2sides = false;
  bool zur = false;
  bool zur_exact = false;
  bool no_fid = false;
  const char* covar = nullptr;
  const char* qcovar = nullptr;
  const char* covar_bod = nullptr;
  const char* covar_efile = nullptr;  // --covar-efile or --covar-tefile file
  bool covar_tefile = false;
  const char* orm = nullptr;  // --orm, --orm-bin or --multi-orm
  bool multi_orm = false;     // `orm` names a list of ORM prefixes
  const char* grm = nullptr;  // --grm or --grm-bin
  const char* subtract_orm = nullptr;

  // ---- REML settings ----
  bool reml_wfam = false;
  const char* reml_priors = nullptr;
  const char* reml_priors_var = nullptr;  // --reml-priors-var or --reml-fixed-var
  bool reml_fixed_var = false;
  int reml_alg = 0;
  bool reml_no_constrain = false;
  int reml_maxit = 100;
  bool reml_bendV = false;
  bool reml_force_converge = false;
  bool reml_allow_no_converge = false;
  bool no_preadj_covar = false;

  // ---- data transforms and analysis requests ----
  bool m2beta = false;
  bool beta2m = false;
  bool diff = false;
  bool refactor = false;
  int n_components = 20;  // --pca or --refactor
  int celltype_num = -9;
  int dmr_num = -9;
  int autosome_num = 22;
  const char* update_opi = nullptr;
  bool pca = false;
  bool assoc = false;
  bool linear = false;
  double sd_min = 0;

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
  double upper_beta = 1.0;
  double lower_beta = 0;
  const char* dpval_file = nullptr;
  double dpval_thresh = 0.05;
  double ratio_probe = 0.01;
  double ratio_sample = 0.01;
  int dpval_mth = 0;
  bool eff_n = false;
  double missing_ratio_probe = 1.0;
  double zero_ratio_probe = 0.8;
  double missing_ratio_indi = 1.0;
  int task_num = 1;
  int task_id = 1;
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
  int snp_chr = -9;
  const char* snp = nullptr;
  const char* from_snp = nullptr;
  const char* to_snp = nullptr;
  int snp_wind = 50;
  bool snp_wind_switch = false;
  int from_snp_kb = -9;
  int to_snp_kb = -9;
  const char* snp_rm = nullptr;
  bool cis = false;  // --cis or --cis-wind
  int cis_wind = 2000;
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
  double query_pthresh = 5e-8;
  const char* beqtl_summary = nullptr;  // the first --beqtl-summary
  int probe_chr = -9;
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

// The argument blocks of the drivers, built from the settings.
ProbeSelection probe_selection(const Settings& s);
IndividualLists individual_lists(const Settings& s);
PhenotypeArgs phenotype(const Settings& s);
CovariateArgs covariates(const Settings& s);
DataTypeSwitches data_type_switches(const Settings& s);
ValueFilters value_filters(const Settings& s);
DetectionFilters detection_filters(const Settings& s);
RemlSettings reml_settings(const Settings& s);
SnpSelection snp_selection(const Settings& s);
OmicsInput omics_input(const Settings& s);
GenotypeFilters genotype_filters(const Settings& s);
TaskSplit task_split(const Settings& s);
// The summary-query list; `out` is the output prefix.
SummaryQuery summary_query(const Settings& s, const char* out);
