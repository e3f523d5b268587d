// Drivers of the omics association analyses, the data tools and the phenotype
// simulations. Each reads its own data sets, writes its outputs under the
// output prefix and ends the run through the fatal exit on an error.
#pragma once

#include <vector>

#include "base/analysis_args.h"

namespace EFILE {

// ---- association analyses ----

// Simple regression of the trait on every probe: <out>.qassoc.
void assoc(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
           PhenotypeArgs pheno, CovariateArgs covar, ValueFilters filters, bool eff_n);

// Per-probe linear regression on the task's slice of probes: <out>.linear.
void linear(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
            PhenotypeArgs pheno, CovariateArgs covar, ValueFilters filters, TaskSplit task,
            bool fast_linear, bool std_probe, bool reverse_assoc, bool fdr);

// Per-probe logistic regression of a case-control trait: <out>.logistic.
void logistic(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
              PhenotypeArgs pheno, CovariateArgs covar, ValueFilters filters, TaskSplit task);

// The ZUR scan: ORM, REML fit (<out>.rsq) and the mixed-model statistic of
// every probe (<out>.zur). `lxpo` is a fraction; lambda_range, fast_linear
// and force_mlm are received and not read.
void mlma(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
          PhenotypeArgs pheno, bool orm_bin, int orm_alg, CovariateArgs covar, const char* orm,
          const char* subtract_orm, bool multi_orm, bool reml_wfam, RemlSettings reml,
          bool no_preadj_covar, double lxpo, double lambda_range, bool fast_linear, bool force_mlm,
          bool std_probe);

// Leave-one-chromosome-out ZUR (loco_zur.h; no option selects it): one REML
// fit per autosome on the ORM of the other autosomes, that autosome's probes
// tested under it: <out>.loco.zur. When a fit does not converge: linear
// scans with principal components as covariates (<out>.<k>PC.eigenvec,
// <out>_PC<k>.linear), the best of them as <out>.linear. `lxpo` is the
// fraction of probes most associated with the trait left out of the ORMs;
// chromosome codes above `autosome_num` are left out; `lambda_range` is the
// half-width of the window around 1 that the fallback seeks for the
// genomic inflation factor, `fast_linear` its choice of scan.
void mlma_loco(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
               PhenotypeArgs pheno, CovariateArgs covar, RemlSettings reml, bool no_preadj_covar,
               int autosome_num, double lxpo, double lambda_range, bool fast_linear);

// ZUR-exact: a full REML fit per probe of the task's slice: <out>.zur. The
// priors files of `reml` and force_mlm are not read.
void zur(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
         PhenotypeArgs pheno, bool orm_bin, int orm_alg, CovariateArgs covar, const char* orm,
         const char* subtract_orm, bool multi_orm, RemlSettings reml, bool force_mlm,
         TaskSplit task);

// The REML analysis run. `orm_bin_unused` is not read; `lrt_drop` lists the
// components dropped for the likelihood-ratio test; an ORM cut-off or
// adjustment above -1 and a dosage-compensation mode of 0 or more apply.
void fit_reml(const char* out, const char* befile, ProbeSelection probes, PhenotypeArgs pheno,
              bool orm_bin, bool orm_bin_unused, int orm_alg, CovariateArgs covar, const char* orm,
              const char* grm, bool multi_orm, bool reml_wfam, RemlSettings reml, bool pred_rand,
              bool est_fix, bool no_lrt, double prevalence, bool reml_forwarded,
              std::vector<int> lrt_drop, IndividualLists indi, const char* sex_update_file,
              double orm_cutoff, bool orm_cutoff_2sides, double orm_adj_factor, int dosage_comp,
              bool output_residual, const char* efile, bool tefile, int data_type, bool no_fid,
              int value_type);

// ---- data tools ----

// Writes the filtered omics data as text to `out` itself (transposed with
// make_tefile; missing values replaced by the probe mean with impute_mean).
void make_efile(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
                DataTypeSwitches types, ValueFilters filters, bool make_tefile, bool impute_mean);

// Reads, filters and transforms omics data and writes the BOD set
// <out>.bod, <out>.oii, <out>.opi. `seed` (--simu-seed, or minus the clock
// seed) starts the noise of --add-eff.
void make_beed(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
               DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
               double missing_ratio_indi, bool adj_probe, CovariateArgs covar, bool add_eff,
               const char* eff_probe, const char* eff_file, bool std_probe, bool rint_probe,
               int seed);

// Probe-correlation file <out>.bld for the task's share of probe pairs.
void make_bld(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
              DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
              double missing_ratio_indi, TaskSplit task, bool save_r2, double r2_thresh,
              int hist_break_num);

// Builds the ORM from omics data (or edits the ORM `orm`) and writes its files.
void make_erm(const char* out, const char* efile, const char* befile, const char* orm,
              ProbeSelection probes, IndividualLists indi, PhenotypeArgs pheno, bool orm_bin,
              int orm_alg, bool beta2m, bool m2beta, ValueFilters filters, bool tefile,
              int data_type, bool no_fid, int value_type, double orm_cutoff, bool orm_cutoff_2sides,
              bool multi_orm);

// Principal components of the ORM: <out>.eigenval, <out>.eigenvec.
void pca(const char* out, const char* efile, const char* befile, const char* orm,
         ProbeSelection probes, IndividualLists indi, PhenotypeArgs pheno, bool orm_bin,
         int orm_alg, bool beta2m, bool m2beta, ValueFilters filters, bool tefile, int data_type,
         bool no_fid, int value_type, double orm_cutoff, bool orm_cutoff_2sides, bool multi_orm,
         int n_components);

// ReFACTor components of methylation data: <out>.eigenval, <out>.eigenvec.
void getRefactor(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
                 CovariateArgs covar, int celltype_num, int dmr_num, int n_components);

// Compares two BOD sets probe by probe and individual by individual.
void diff(const char* befile1, const char* befile2);

// Merges the BOD sets listed in `befile_flist` into <out>.bod/.oii/.opi. The
// selections and conversion switches are received and not read.
void merge_beed(const char* out, const char* befile_flist, ProbeSelection probes,
                IndividualLists indi, bool beta2m, bool m2beta);

// Per-probe variances (<out>.var.txt) and means (<out>.mean.txt).
void getPrbVarianceMean(const char* out, OmicsInput input, ProbeSelection probes,
                        IndividualLists indi, bool no_fid, int value_type, bool get_variance,
                        bool get_mean);

// BLUP effects of the probes from an individual BLUP file: <out>.probe.blp.
void blup_probe(const char* out, OmicsInput input, ProbeSelection probes, IndividualLists indi,
                bool no_fid, int value_type, ValueFilters filters, const char* blup_file);

// Effect-weighted probe scores of every individual: <out>.profile.
void scoreIndividuals(const char* out, const char* befile, const char* score_file, int probe_col,
                      int effect_col, bool has_header, PhenotypeArgs pheno, ProbeSelection probes,
                      IndividualLists indi, double sd_min, bool impute_mean);

// Chooses `n_probes` probes at random with pairwise r2 of at most `ld_rsq`
// and writes their list to `out` itself. A seed given by --simu-seed
// repeats the draw; see simulation_seed.h.
void extract_inden_probes(const char* out, const char* befile, int n_probes, double ld_rsq,
                          int seed, ProbeSelection probes, IndividualLists indi, bool add_effects);

// ---- simulation ----

// Simulates a phenotype from the causal probes (quantitative when both counts
// are below 1): <out>.par, <out>.phen. A seed given by --simu-seed repeats
// the run exactly; see simulation_seed.h.
void EWAS_simu(const char* out, const char* befile, int n_replicates, const char* causal_loci,
               int n_cases, int n_controls, double rsq, double prevalence, int seed, int eff_mod,
               bool simu_residual);

// As EWAS_simu with a second causal set.
void EWAS_simu2(const char* out, const char* befile, int n_replicates, const char* causal_loci,
                const char* causal_loci2, int n_cases, int n_controls, double rsq, double rsq2,
                double prevalence, int seed, int eff_mod, bool simu_residual);

// Simulates probes caused by the phenotype: the BOD set <out> and <out>.par.
void reverse_causal_simu(const char* out, const char* befile, PhenotypeArgs pheno,
                         const char* causal_loci, double rsq, int eff_mod);

}  // namespace EFILE
