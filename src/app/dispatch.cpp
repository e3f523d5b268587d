// The priority order of the analyses. The first step whose condition holds
// calls its driver with the settings it needs; every other action option has
// been parsed and echoed and has no further effect.
#include "app/dispatch.h"

#include <cstdio>

#include "base/log.h"

namespace {

// Shorthands for the two halves of a step: its condition and its call. The
// call sees the settings `s`, the drivers `d` and the untouched command line.
#define WHEN(condition) [](const Settings& s) -> bool { return condition; }
#define CALL [](const Settings& s, const AnalysisDrivers& d, int argc, char** argv)

// A module entry that reports a failure ends the run with status 1.
void run_module(int (*entry)(int, char**), int argc, char** argv) {
  if (entry(argc, argv) != 0) TERMINATE();
}

// ZUR and the quantitative scan test every probe in one run: the tasks of a
// split would all write the same file, so a split is refused.
void refuse_task_split(const Settings& s, const char* option) {
  if (s.task_num > 1)
    fatal("Error: %s tests all probes in one run and does not split into tasks; --task-num %d "
          "--task-id %d would have every task write the same file.\n",
          option, s.task_num, s.task_id);
}

bool moment_requested(const Settings& s) { return s.moment || s.moment2_beta; }
const char* moment_option(const Settings& s) { return s.moment2_beta ? "--moment2-beta" : "--moment"; }
bool simulation_requested(const Settings& s) { return s.simu_qt || s.simu_cc; }
bool meta_requested(const Settings& s) { return s.meta || s.mecs; }

std::vector<DispatchStep> build_steps() {
  // clang-format off
  return {
      {"1", WHEN(s.drm && s.svlm),
       CALL {
         std::fputs("Error: --drm and --svlm cannot be used at the same time.\n", stderr);
         TERMINATE();
       }},
      {"2", WHEN(s.svlm),
       CALL {
         run_module(d.module_vqtl_svlm, argc, argv);
       }},
      {"3", WHEN(s.drm),
       CALL {
         run_module(d.module_vqtl_drm, argc, argv);
       }},
      {"4", WHEN(s.befile_flist != nullptr),
       CALL {
         d.merge_beed(outfileName, s.befile_flist, probe_selection(s), individual_lists(s),
             s.beta2m, s.m2beta);
       }},
      {"5", WHEN(s.make_bod),
       CALL {
         d.make_beed(outfileName, omics_input(s), probe_selection(s), individual_lists(s),
             data_type_switches(s), value_filters(s), detection_filters(s), s.missing_ratio_indi,
             s.adj_probe, covariates(s), s.add_eff, s.eff_probe, s.eff_file, s.std_probe,
             s.rint_probe, static_cast<int>(s.simu_seed));
       }},
      {"6", WHEN(s.make_bld),
       CALL {
         d.make_bld(outfileName, omics_input(s), probe_selection(s), individual_lists(s),
             data_type_switches(s), value_filters(s), detection_filters(s), s.missing_ratio_indi,
             task_split(s), s.save_r2, s.r2_thresh, s.hist_break_num);
       }},
      {"7", WHEN(s.make_efile),
       CALL {
         d.make_efile(outfileName, omics_input(s), probe_selection(s), individual_lists(s),
             data_type_switches(s), value_filters(s), s.make_tefile, s.impute_mean);
       }},
      {"8", WHEN(s.make_orm),
       CALL {
         d.make_erm(outfileName, s.efile, s.befile, s.orm, probe_selection(s), individual_lists(s),
             phenotype(s), s.orm_bin, s.orm_alg, s.beta2m, s.m2beta, value_filters(s), s.tefile,
             s.data_type, s.no_fid, s.value_type, s.orm_cutoff, s.orm_cutoff_2sides, s.multi_orm);
       }},
      {"9", WHEN(s.zur_exact),
       CALL {
         d.zur(outfileName, s.befile, probe_selection(s), individual_lists(s), phenotype(s),
             s.orm_bin, s.orm_alg, covariates(s), s.orm, s.subtract_orm, s.multi_orm,
             reml_settings(s), s.force_mlm, task_split(s));
       }},
      {"10", WHEN(s.moment_exact),
       CALL {
         d.moment_exact(outfileName, s.befile, probe_selection(s), individual_lists(s),
             phenotype(s), covariates(s), s.reml_wfam, reml_settings(s), s.lambda_range,
             s.fast_linear, s.force_mlm, s.pthresh, s.moment_wind_omics, s.moment_alt_pcs,
             s.num_rand_comp, s.feature_slct_mtd, s.moment_r2, s.moment_percent, s.stepwise,
             s.orm_alg, s.pstep, task_split(s), s.stepwise_fdr, s.stepwise_forward,
             s.stepwise_rsq);
       }},
      {"11a", WHEN(moment_requested(s) && s.befile),
       CALL {
         refuse_task_split(s, moment_option(s));
         d.moment(outfileName, s.befile, probe_selection(s), individual_lists(s), phenotype(s),
             covariates(s), s.reml_wfam, reml_settings(s), s.no_preadj_covar, s.lambda_range,
             s.fast_linear, s.force_mlm, s.pthresh, s.moment_wind_omics, s.moment_num,
             s.moment_alt_pcs, s.num_rand_comp, s.feature_slct_mtd, s.moment_r2, s.moment_percent,
             s.moment_prior, s.stepwise, s.orm_alg, s.pstep, s.stepwise_fdr, s.stepwise_logistic,
             s.stepwise_forward, s.moment_cor, s.stepwise_rsq, s.cor_r2, s.orm, s.orm_bin,
             s.moment_force);
       }},
      {"11b", WHEN(moment_requested(s)),
       CALL {
         refuse_task_split(s, moment_option(s));
         d.moment_gwas(outfileName, s.bfile, s.maf, s.extract_snp, s.exclude_snp, s.chr,
             individual_lists(s), phenotype(s), covariates(s), s.reml_wfam, reml_settings(s),
             s.no_preadj_covar, s.lambda_range, s.fast_linear, s.force_mlm, s.pthresh,
             s.moment_wind_geno, s.moment_num, s.moment_alt_pcs, s.num_rand_comp,
             s.feature_slct_mtd, s.moment_r2, s.moment_percent, s.moment_prior, s.stepwise,
             s.orm_alg, s.pstep, s.stepwise_fdr, s.stepwise_logistic, s.stepwise_forward,
             s.stepwise_rsq, s.grm, true);
       }},
      {"12", WHEN(s.zur),
       CALL {
         refuse_task_split(s, "--zur");
         d.mlma(outfileName, s.befile, probe_selection(s), individual_lists(s), phenotype(s),
             s.orm_bin, s.orm_alg, covariates(s), s.orm, s.subtract_orm, s.multi_orm, s.reml_wfam,
             reml_settings(s), s.no_preadj_covar, s.lxpo, s.lambda_range, s.fast_linear,
             s.force_mlm, s.std_probe);
       }},
      {"13", WHEN(s.pca),
       CALL {
         d.pca(outfileName, s.efile, s.befile, s.orm, probe_selection(s), individual_lists(s),
             phenotype(s), s.orm_bin, s.orm_alg, s.beta2m, s.m2beta, value_filters(s), s.tefile,
             s.data_type, s.no_fid, s.value_type, s.orm_cutoff, s.orm_cutoff_2sides, s.multi_orm,
             s.n_components);
       }},
      {"14", WHEN(s.diff),
       CALL {
         d.diff(s.befile, s.befile2);
       }},
      {"15", WHEN(s.update_opi != nullptr),
       CALL {
         d.update_epifile(s.befile, s.update_opi);
       }},
      {"16", WHEN(s.refactor),
       CALL {
         d.getRefactor(outfileName, s.befile, probe_selection(s), individual_lists(s),
             covariates(s), s.celltype_num, s.dmr_num, s.n_components);
       }},
      {"17", WHEN(s.assoc),
       CALL {
         refuse_task_split(s, "--assoc");
         d.assoc(outfileName, s.befile, probe_selection(s), individual_lists(s), phenotype(s),
             covariates(s), value_filters(s), s.eff_n);
       }},
      {"18", WHEN(s.linear),
       CALL {
         d.linear(outfileName, s.befile, probe_selection(s), individual_lists(s), phenotype(s),
             covariates(s), value_filters(s), task_split(s), s.fast_linear, s.std_probe,
             s.reverse_assoc, s.fdr);
       }},
      {"19", WHEN(s.logistic),
       CALL {
         d.logistic(outfileName, s.befile, probe_selection(s), individual_lists(s), phenotype(s),
             covariates(s), value_filters(s), task_split(s));
       }},
      {"20a", WHEN(simulation_requested(s) && s.simu_causal_loci2),
       CALL {
         d.EWAS_simu2(outfileName, s.befile, 1, s.simu_causal_loci, s.simu_causal_loci2,
             s.simu_case_num, s.simu_control_num, s.simu_rsq, s.simu_rsq2, s.simu_k,
             static_cast<int>(s.simu_seed), s.simu_eff_mod, s.simu_residual);
       }},
      {"20b", WHEN(simulation_requested(s)),
       CALL {
         d.EWAS_simu(outfileName, s.befile, 1, s.simu_causal_loci, s.simu_case_num,
             s.simu_control_num, s.simu_rsq, s.simu_k, static_cast<int>(s.simu_seed),
             s.simu_eff_mod, s.simu_residual);
       }},
      {"21", WHEN(s.simu_reverse),
       CALL {
         d.reverse_causal_simu(outfileName, s.befile, phenotype(s), s.simu_causal_loci, s.simu_rsq,
             s.simu_eff_mod);
       }},
      {"22", WHEN(s.reml),
       CALL {
         d.fit_reml(outfileName, s.befile, probe_selection(s), phenotype(s), s.orm_bin, true,
             s.orm_alg, covariates(s), s.orm, s.grm, s.multi_orm, s.reml_wfam, reml_settings(s),
             s.reml_pred_rand, s.reml_est_fix, s.no_lrt, s.prevalence, false, std::vector<int>{1},
             individual_lists(s), nullptr, s.orm_cutoff, s.orm_cutoff_2sides, -2.0, -2,
             s.output_residual, s.efile, s.tefile, s.data_type, s.no_fid, s.value_type);
       }},
      {"23", WHEN(s.probes_independent),
       CALL {
         d.extract_inden_probes(outfileName, s.befile, s.probes_independent_num, s.ld_rsq,
             static_cast<int>(s.simu_seed), probe_selection(s), individual_lists(s), false);
       }},
      {"24", WHEN(s.get_mean || s.get_variance),
       CALL {
         d.getPrbVarianceMean(outfileName, omics_input(s), probe_selection(s), individual_lists(s),
             s.no_fid, s.value_type, s.get_variance, s.get_mean);
       }},
      {"25", WHEN(s.blup_probe != nullptr),
       CALL {
         d.blup_probe(outfileName, omics_input(s), probe_selection(s), individual_lists(s),
             s.no_fid, s.value_type, value_filters(s), s.blup_probe);
       }},
      {"26", WHEN(s.score != nullptr),
       CALL {
         d.scoreIndividuals(outfileName, s.befile, s.score, s.score_probe_col, s.score_effect_col,
             s.score_has_header, phenotype(s), probe_selection(s), individual_lists(s), s.sd_min,
             s.impute_mean);
       }},
      {"27", WHEN(s.vqtl),
       CALL {
         d.V_QTL(outfileName, s.efile, s.befile, s.pheno, s.bfile, s.tefile, s.data_type,
             probe_selection(s), individual_lists(s), data_type_switches(s), value_filters(s),
             detection_filters(s), genotype_filters(s), task_split(s), s.vqtl_mtd, covariates(s),
             s.to_qpx, s.cis, s.cis_wind);
       }},
      {"28", WHEN(s.mlm),
       CALL {
         d.eQTL_MLM(outfileName, s.efile, s.befile, s.bfile, s.tefile, s.data_type,
             probe_selection(s), individual_lists(s), data_type_switches(s), value_filters(s),
             detection_filters(s), genotype_filters(s), task_split(s), covariates(s), s.to_qpx,
             s.cis, s.cis_wind, s.grm, true, s.no_constrain, s.alg, s.maxit,
             s.no_preadj_covar);
       }},
      {"29", WHEN(s.eqtl),
       CALL {
         d.eQTL(outfileName, s.efile, s.befile, s.bfile, s.tefile, s.data_type, probe_selection(s),
             individual_lists(s), data_type_switches(s), value_filters(s), detection_filters(s),
             genotype_filters(s), task_split(s), covariates(s), s.to_qpx, s.no_fast_linear, s.cis,
             s.cis_wind);
       }},
      {"30a", WHEN(s.sqtl && s.beqtl_summary),
       CALL {
         d.ssQTL(summary_query(s, outfileName), s.autosome_num, s.maf, task_split(s), s.to_qpx,
             s.no_fast_linear, s.bed, s.pmecs, s.nmecs, s.use_top, s.trans, s.trans_wind,
             s.no_isoform_eqtl, s.not_use_top);
       }},
      {"30b", WHEN(s.sqtl && s.permutation),
       CALL {
         d.permu_sqtl(outfileName, s.efile, s.befile, s.bfile, s.tefile, s.data_type,
             probe_selection(s), individual_lists(s), data_type_switches(s), value_filters(s),
             detection_filters(s), genotype_filters(s), task_split(s), covariates(s),
             s.no_fast_linear, s.cis, s.cis_wind, s.zero_ratio_probe, s.call, s.bed, s.covar_bod,
             s.covar_efile, s.covar_tefile, s.use_top, s.not_use_top, s.trans, s.trans_wind,
             static_cast<unsigned int>(s.permu_times), static_cast<int>(s.simu_seed));
       }},
      {"30c", WHEN(s.sqtl),
       CALL {
         d.sQTL(outfileName, s.efile, s.befile, s.bfile, s.tefile, s.data_type, probe_selection(s),
             individual_lists(s), data_type_switches(s), value_filters(s), detection_filters(s),
             genotype_filters(s), task_split(s), covariates(s), s.to_qpx, s.no_fast_linear, s.cis,
             s.cis_wind, s.zero_ratio_probe, s.call, s.bed, s.covar_bod, s.covar_efile,
             s.covar_tefile, s.use_top, s.trans, s.trans_wind, s.no_isoform_eqtl, s.not_use_top);
       }},
      {"31", WHEN(s.query),
       CALL {
         d.query_besd(summary_query(s, outfileName));
       }},
      {"32a", WHEN(meta_requested(s) && s.besd_flist),
       CALL {
         d.meta(s.besd_flist, summary_query(s, outfileName), s.mecs ? 1 : 0, s.pmecs, s.nmecs,
             s.trans_meta);
       }},
      {"32b", WHEN(meta_requested(s) && (s.gwas_flist || s.ewas_flist)),
       CALL {
         d.meta_gwas(s.gwas_flist, s.ewas_flist, outfileName, s.mecs ? 1 : 0, s.pmecs, s.mecs_mth,
             s.cor_mat, s.extract_snp, s.extract_probe, s.pcc_z, s.pairwise_common, s.all_common);
       }},
      {"32c", WHEN(meta_requested(s)),
       CALL {
         fatal("ERROR: please input a file list using --besd-flist or --gwas-flist.\n");
       }},
      {"33", WHEN(s.make_besd || s.to_qpx || s.make_besd_dense || s.besd_shrink),
       CALL {
         d.make_besd(summary_query(s, outfileName), s.make_besd_dense, s.to_qpx, s.besd_shrink,
             s.std_probe, s.freq_file, s.var_file);
       }},
      {"34", WHEN(s.gc),
       CALL {
         d.gc_ewas(outfileName, s.ewas_summary);
       }},
  };
  // clang-format on
}

#undef WHEN
#undef CALL

}  // namespace

const std::vector<DispatchStep>& dispatch_steps() {
  static const std::vector<DispatchStep> steps = build_steps();
  return steps;
}

const DispatchStep* chosen_step(const Settings& s) {
  for (const DispatchStep& step : dispatch_steps())
    if (step.applies(s)) return &step;
  return nullptr;
}

void dispatch(const Settings& s, const AnalysisDrivers& drivers, int argc, char** argv) {
  if (const DispatchStep* step = chosen_step(s)) step->run(s, drivers, argc, argv);
}
