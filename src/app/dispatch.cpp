// The priority order of the analyses. The first step whose condition holds
// calls its driver with the settings it needs; every other action option has
// been parsed and echoed and has no further effect.
//
// A driver step names its arguments once, as a list of settings (&S::x),
// whole argument blocks (block<B>), converted settings (as<T>(&S::x)),
// values built from settings and constants: the same list makes the call
// and tells which settings the analysis reads.
#include "app/dispatch.h"

#include <cstdio>
#include <tuple>

#include "base/log.h"

namespace {

using S = Settings;

// ---- the arguments of a driver call ----

// A whole argument block of the settings record.
template <typename B>
struct Block {};
// An empty tag value, so that a list can write block<TaskSplit> like any other argument. The type
// alone tells arg_value and note_read which part of the settings is meant.
template <typename B>
constexpr Block<B> block{};

// A setting converted to the type the driver takes.
template <typename To, typename T, typename C>
struct Converted {
  // Says which field to read, not what it holds; the value is fetched only when the driver is
  // called. C is deduced separately because a pointer to an inherited member names the base class
  // that declares it, not Settings.
  T C::*member;
};
// Only To is spelled out at the call; T and C are deduced from the member pointer.
// as<int>(&S::simu_seed) thus passes the seed as an int and still records simu_seed as the setting
// read.
template <typename To, typename T, typename C>
Converted<To, T, C> as(T C::*member) {
  return {member};
}

// A block built from settings in the order of its fields.
template <typename R, typename... Parts>
struct Built {
  // Descriptors of the fields, in the field order of R, each resolved on its own when the block is
  // made. A part can be a member pointer, a constant or another descriptor.
  std::tuple<Parts...> parts;
};
// R is given by the caller and the part types are deduced. Of the double braces in the return, the
// outer pair initialises Built and the inner one its tuple.
template <typename R, typename... Parts>
Built<R, Parts...> built(Parts... parts) {
  return {{parts...}};
}

// The output prefix (every run has one).
struct OutputPrefix {};
// Stands for the global outfileName, which is not a field of Settings and so has no member pointer
// to put in a list.
constexpr OutputPrefix prefix{};

// The summary-query list (summary_query in settings.cpp).
struct SummaryQueryArgs {};
// Stands for a SummaryQuery that is put together from several settings and the output prefix at
// the moment of the call.
constexpr SummaryQueryArgs summary_query_args{};

// Fallback for plain constants such as 1, true or -2.0. Member pointers and the descriptor types
// match the overloads below better. A null pointer argument has to be written as nullptr: a
// literal 0 would be deduced as int here and no longer convert to a pointer. The reference stays
// valid during the driver call, since temporaries in the list live until that full expression
// ends.
template <typename T>
const T& arg_value(const T& constant, const Settings&) {
  return constant;
}
// Chosen over the constant overload for a member pointer because it is the more specialised
// template. The field's value is returned as a copy.
template <typename T, typename C>
T arg_value(T C::*member, const Settings& s) {
  return s.*member;
}
// Hands over the B part of the settings record by reference, without a copy, so the driver sees
// the fields of the same object that dispatch received.
template <typename B>
const B& arg_value(Block<B>, const Settings& s) {
  return s;
}
// The cast is explicit, so a conversion that could lose range, such as the seed to int, is visible
// in the step's list instead of happening silently at the call.
template <typename To, typename T, typename C>
To arg_value(Converted<To, T, C> c, const Settings& s) {
  return static_cast<To>(s.*c.member);
}
// Resolves the parts from left to right and brace-initialises R with them. The braces reject
// narrowing conversions at compile time, but two neighbouring fields of the same type in the wrong
// order would still compile, so the order in the list has to follow the fields of R.
template <typename R, typename... Parts>
R arg_value(const Built<R, Parts...>& b, const Settings& s) {
  return std::apply([&s](const auto&... p) { return R{arg_value(p, s)...}; }, b.parts);
}
// Reads the global at call time, so the prefix must be set before dispatch runs.
const char* arg_value(OutputPrefix, const Settings&) { return outfileName; }
// Builds a fresh object for each call; it is a temporary that lives until the driver returns.
SummaryQuery arg_value(SummaryQueryArgs, const Settings& s) {
  return summary_query(s, outfileName);
}

// Declared ahead because the two functions recurse into each other: note_read for a Built block
// walks its parts with note_reads, which in turn calls note_read for each part.
template <typename... A>
void note_reads(SettingReads& r, const A&... args);

// Also catches every type that has no overload of its own. A new kind of descriptor therefore
// needs its own note_read; without one it compiles as a constant and the settings behind it go
// unreported.
template <typename T>
void note_read(SettingReads&, const T&) {}  // a constant
// Records the identity of the field only. No Settings object is involved, so the reads of a step
// can be listed without running it or having parsed values.
template <typename T, typename C>
void note_read(SettingReads& r, T C::*member) {
  r.add(setting_ref(member));
}
// A block counts as read as a whole, since the driver receives all of its fields and this code
// cannot tell which ones it uses.
template <typename B>
void note_read(SettingReads& r, Block<B>) {
  r.add(block_ref<B>());
}
// The target type plays no part here: a converted setting is recorded as the same setting as an
// unconverted one.
template <typename To, typename T, typename C>
void note_read(SettingReads& r, Converted<To, T, C> c) {
  r.add(setting_ref(c.member));
}
// Reports the single fields that go into the block, not the block type R. For genotype_filter_args
// that means autosome_num, maf, extract_snp and exclude_snp.
template <typename R, typename... Parts>
void note_read(SettingReads& r, const Built<R, Parts...>& b) {
  std::apply([&r](const auto&... p) { note_reads(r, p...); }, b.parts);
}
// The prefix is not a setting, so there is nothing to add.
void note_read(SettingReads&, OutputPrefix) {}
// The settings summary_query copies: the probe and SNP selections, the
// BESD prefix, the --query threshold, --probe-chr, the cis window and the
// two single-name exclusions.
void note_read(SettingReads& r, SummaryQueryArgs) {
  // This list is kept by hand. For ordinary driver arguments one list yields both the call and the
  // reads, but here the copying is done inside summary_query, so a field added there must be added
  // here too; the compiler does not notice a difference.
  note_reads(r, block<ProbeSelection>, block<SnpSelection>, &S::beqtl_summary, &S::query_pthresh,
             &S::probe_chr, &S::cis, &S::cis_wind, &S::snp_rm);
}

// Folds over the comma operator, so the settings are added in list order, and an empty list adds
// nothing. The definition has to come after the note_read overloads: a member pointer gives the
// compiler no way to find a later overload in this unnamed namespace.
template <typename... A>
void note_reads(SettingReads& r, const A&... args) {
  (note_read(r, args), ...);
}

// Turns each descriptor into its value and passes the values by position. The list must match the
// driver's parameters in number and order; a wrong count fails to compile, but two swapped
// settings of compatible types do not.
template <typename F, typename... A>
void call_driver(F driver, const Settings& s, const A&... args) {
  driver(arg_value(args, s)...);
}

// Shared by the vqtl, mlm, eqtl and two of the sqtl steps, so these drivers get the same four
// genotype filters. The lambdas of the steps can use it without a capture because it has namespace
// scope.
const auto genotype_filter_args =
    built<GenotypeFilters>(&S::autosome_num, &S::maf, &S::extract_snp, &S::exclude_snp);

// Shorthands for the parts of a step: its condition, a call of its own, a
// driver call with the settings it reads, and a check before the call.
// A call sees the settings `s`, the drivers `d` and the untouched command
// line.
#define WHEN(condition) [](const Settings& s) -> bool { return condition; }
// Expands to the head of a lambda only; the braces written after it in the table become its body.
// A step made this way supplies no list of reads, so step_reads reports just its asks and picks.
#define CALL [](const Settings& s, const AnalysisDrivers& d, int argc, char** argv)
// Expands to two initialisers separated by a comma, the call and the report of its reads, which
// fill two neighbouring fields of the step. That is why a CHECK can follow directly as the next
// field. The arguments appear in both lambdas, so they must be expressions without side effects,
// and at least one is needed after the driver name.
#define DRIVER(driver, ...)                                                \
  [](const Settings& s, const AnalysisDrivers& d, int, char**) {           \
    call_driver(d.driver, s, __VA_ARGS__);                                 \
  },                                                                       \
      [](SettingReads& r) { note_reads(r, __VA_ARGS__); }
// The result of the statement is discarded, so a check that wants to stop the run has to end it
// itself, as refuse_task_split does through fatal.
#define CHECK(statement) [](const Settings& s) { statement; }

// A module entry that reports a failure ends the run with status 1.
void run_module(int (*entry)(int, char**), int argc, char** argv) {
  // An entry that returns 0 falls through, and control goes back to the caller of dispatch as
  // after any other analysis.
  if (entry(argc, argv) != 0) TERMINATE();
}

// ZUR and the quantitative scan test every probe in one run: the tasks of a
// split would all write the same file, so a split is refused.
void refuse_task_split(const Settings& s, const char* option) {
  // A split into one task is the whole run and passes; with --task-num 4 each of the four runs
  // would stop here. The moment and assoc steps use the same check, and the option name goes into
  // the message.
  if (s.task_num > 1)
    fatal("Error: %s tests all probes in one run and does not split into tasks; --task-num %d "
          "--task-id %d would have every task write the same file.\n",
          option, s.task_num, s.task_id);
}

// Either setting alone selects the moment steps, so moment2_beta does not need moment beside it.
bool moment_requested(const Settings& s) { return s.moment || s.moment2_beta; }
// Used for the refusal message only. With both settings on, it names --moment2-beta.
const char* moment_option(const Settings& s) { return s.moment2_beta ? "--moment2-beta" : "--moment"; }
// Both kinds of simulation share steps 20a and 20b. These drivers get the case and control counts
// in either case, while simu_qt and simu_cc themselves are not passed on.
bool simulation_requested(const Settings& s) { return s.simu_qt || s.simu_cc; }
// A mecs request takes the same steps as meta; the drivers tell the two apart by the mecs value
// passed as an int.
bool meta_requested(const Settings& s) { return s.meta || s.mecs; }

// Each entry gives a name, the settings that ask for the step, the settings that pick among
// variants of it, the condition, the call, its reads and an optional check. Order decides: with
// eqtl and to_qpx both set, step 29 runs and step 33 is not reached. Variants go from narrow to
// general, so 30a and 30b must precede 30c, whose condition is just sqtl and would hide them.
// Likewise step 1 must precede 2 and 3 to catch drm and svlm together, and 32c reports a missing
// list only after 32a and 32b have failed to apply.
std::vector<DispatchStep> build_steps() {
  // clang-format off
  return {
      {"1", setting_refs(&S::drm, &S::svlm), {}, WHEN(s.drm && s.svlm),
       CALL {
         std::fputs("Error: --drm and --svlm cannot be used at the same time.\n", stderr);
         TERMINATE();
       }},
      {"2", setting_refs(&S::svlm), {}, WHEN(s.svlm),
       CALL {
         run_module(d.module_vqtl_svlm, argc, argv);
       }},
      {"3", setting_refs(&S::drm), {}, WHEN(s.drm),
       CALL {
         run_module(d.module_vqtl_drm, argc, argv);
       }},
      {"4", setting_refs(&S::befile_flist), {}, WHEN(s.befile_flist != nullptr),
       DRIVER(merge_beed, prefix, &S::befile_flist, block<ProbeSelection>, block<IndividualLists>,
           &S::beta2m, &S::m2beta)},
      {"5", setting_refs(&S::make_bod), {}, WHEN(s.make_bod),
       DRIVER(make_beed, prefix, block<OmicsInput>, block<ProbeSelection>, block<IndividualLists>,
           block<DataTypeSwitches>, block<ValueFilters>, block<DetectionFilters>,
           &S::missing_ratio_indi, &S::adj_probe, block<CovariateArgs>, &S::add_eff, &S::eff_probe,
           &S::eff_file, &S::std_probe, &S::rint_probe, as<int>(&S::simu_seed))},
      {"6", setting_refs(&S::make_bld), {}, WHEN(s.make_bld),
       DRIVER(make_bld, prefix, block<OmicsInput>, block<ProbeSelection>, block<IndividualLists>,
           block<DataTypeSwitches>, block<ValueFilters>, block<DetectionFilters>,
           &S::missing_ratio_indi, block<TaskSplit>, &S::save_r2, &S::r2_thresh,
           &S::hist_break_num)},
      {"7", setting_refs(&S::make_efile), {}, WHEN(s.make_efile),
       DRIVER(make_efile, prefix, block<OmicsInput>, block<ProbeSelection>, block<IndividualLists>,
           block<DataTypeSwitches>, block<ValueFilters>, &S::make_tefile, &S::impute_mean)},
      {"8", setting_refs(&S::make_orm), {}, WHEN(s.make_orm),
       DRIVER(make_erm, prefix, &S::efile, &S::befile, &S::orm, block<ProbeSelection>,
           block<IndividualLists>, block<PhenotypeArgs>, &S::orm_bin, &S::orm_alg, &S::beta2m,
           &S::m2beta, block<ValueFilters>, &S::tefile, &S::data_type, &S::no_fid, &S::value_type,
           &S::orm_cutoff, &S::orm_cutoff_2sides, &S::multi_orm)},
      {"9", setting_refs(&S::zur_exact), {}, WHEN(s.zur_exact),
       DRIVER(zur, prefix, &S::befile, block<ProbeSelection>, block<IndividualLists>,
           block<PhenotypeArgs>, &S::orm_bin, &S::orm_alg, block<CovariateArgs>, &S::orm,
           &S::subtract_orm, &S::multi_orm, block<RemlSettings>, &S::force_mlm, block<TaskSplit>)},
      {"10", setting_refs(&S::moment_exact), {}, WHEN(s.moment_exact),
       DRIVER(moment_exact, prefix, &S::befile, block<ProbeSelection>, block<IndividualLists>,
           block<PhenotypeArgs>, block<CovariateArgs>, &S::reml_wfam, block<RemlSettings>,
           &S::lambda_range, &S::fast_linear, &S::force_mlm, &S::pthresh, &S::moment_wind_omics,
           &S::moment_alt_pcs, &S::num_rand_comp, &S::feature_slct_mtd, &S::moment_r2,
           &S::moment_percent, &S::stepwise, &S::orm_alg, &S::pstep, block<TaskSplit>,
           &S::stepwise_fdr, &S::stepwise_forward, &S::stepwise_rsq)},
      {"11a", setting_refs(&S::moment, &S::moment2_beta), setting_refs(&S::befile),
       WHEN(moment_requested(s) && s.befile),
       DRIVER(moment, prefix, &S::befile, block<ProbeSelection>, block<IndividualLists>,
           block<PhenotypeArgs>, block<CovariateArgs>, &S::reml_wfam, block<RemlSettings>,
           &S::no_preadj_covar, &S::lambda_range, &S::fast_linear, &S::force_mlm, &S::pthresh,
           &S::moment_wind_omics, &S::moment_num, &S::moment_alt_pcs, &S::num_rand_comp,
           &S::feature_slct_mtd, &S::moment_r2, &S::moment_percent, &S::moment_prior, &S::stepwise,
           &S::orm_alg, &S::pstep, &S::stepwise_fdr, &S::stepwise_logistic, &S::stepwise_forward,
           &S::moment_cor, &S::stepwise_rsq, &S::cor_r2, &S::orm, &S::orm_bin, &S::moment_force),
       CHECK(refuse_task_split(s, moment_option(s)))},
      {"11b", setting_refs(&S::moment, &S::moment2_beta), {}, WHEN(moment_requested(s)),
       DRIVER(moment_gwas, prefix, &S::bfile, &S::maf, &S::extract_snp, &S::exclude_snp, &S::chr,
           block<IndividualLists>, block<PhenotypeArgs>, block<CovariateArgs>, &S::reml_wfam,
           block<RemlSettings>, &S::no_preadj_covar, &S::lambda_range, &S::fast_linear,
           &S::force_mlm, &S::pthresh, &S::moment_wind_geno, &S::moment_num, &S::moment_alt_pcs,
           &S::num_rand_comp, &S::feature_slct_mtd, &S::moment_r2, &S::moment_percent,
           &S::moment_prior, &S::stepwise, &S::orm_alg, &S::pstep, &S::stepwise_fdr,
           &S::stepwise_logistic, &S::stepwise_forward, &S::stepwise_rsq, &S::grm, true),
       CHECK(refuse_task_split(s, moment_option(s)))},
      {"12", setting_refs(&S::zur), {}, WHEN(s.zur),
       DRIVER(mlma, prefix, &S::befile, block<ProbeSelection>, block<IndividualLists>,
           block<PhenotypeArgs>, &S::orm_bin, &S::orm_alg, block<CovariateArgs>, &S::orm,
           &S::subtract_orm, &S::multi_orm, &S::reml_wfam, block<RemlSettings>, &S::no_preadj_covar,
           &S::lxpo, &S::lambda_range, &S::fast_linear, &S::force_mlm, &S::std_probe),
       CHECK(refuse_task_split(s, "--zur"))},
      {"13", setting_refs(&S::pca), {}, WHEN(s.pca),
       DRIVER(pca, prefix, &S::efile, &S::befile, &S::orm, block<ProbeSelection>,
           block<IndividualLists>, block<PhenotypeArgs>, &S::orm_bin, &S::orm_alg, &S::beta2m,
           &S::m2beta, block<ValueFilters>, &S::tefile, &S::data_type, &S::no_fid, &S::value_type,
           &S::orm_cutoff, &S::orm_cutoff_2sides, &S::multi_orm, &S::n_components)},
      {"14", setting_refs(&S::diff), {}, WHEN(s.diff),
       DRIVER(diff, &S::befile, &S::befile2)},
      {"15", setting_refs(&S::update_opi), {}, WHEN(s.update_opi != nullptr),
       DRIVER(update_epifile, &S::befile, &S::update_opi)},
      {"16", setting_refs(&S::refactor), {}, WHEN(s.refactor),
       DRIVER(getRefactor, prefix, &S::befile, block<ProbeSelection>, block<IndividualLists>,
           block<CovariateArgs>, &S::celltype_num, &S::dmr_num, &S::n_components)},
      {"17", setting_refs(&S::assoc), {}, WHEN(s.assoc),
       DRIVER(assoc, prefix, &S::befile, block<ProbeSelection>, block<IndividualLists>,
           block<PhenotypeArgs>, block<CovariateArgs>, block<ValueFilters>, &S::eff_n),
       CHECK(refuse_task_split(s, "--assoc"))},
      {"18", setting_refs(&S::linear), {}, WHEN(s.linear),
       DRIVER(linear, prefix, &S::befile, block<ProbeSelection>, block<IndividualLists>,
           block<PhenotypeArgs>, block<CovariateArgs>, block<ValueFilters>, block<TaskSplit>,
           &S::fast_linear, &S::std_probe, &S::reverse_assoc, &S::fdr)},
      {"19", setting_refs(&S::logistic), {}, WHEN(s.logistic),
       DRIVER(logistic, prefix, &S::befile, block<ProbeSelection>, block<IndividualLists>,
           block<PhenotypeArgs>, block<CovariateArgs>, block<ValueFilters>, block<TaskSplit>)},
      {"20a", setting_refs(&S::simu_qt, &S::simu_cc), setting_refs(&S::simu_causal_loci2),
        WHEN(simulation_requested(s) && s.simu_causal_loci2),
       DRIVER(EWAS_simu2, prefix, &S::befile, 1, &S::simu_causal_loci, &S::simu_causal_loci2,
           &S::simu_case_num, &S::simu_control_num, &S::simu_rsq, &S::simu_rsq2, &S::simu_k,
           as<int>(&S::simu_seed), &S::simu_eff_mod, &S::simu_residual)},
      {"20b", setting_refs(&S::simu_qt, &S::simu_cc), {}, WHEN(simulation_requested(s)),
       DRIVER(EWAS_simu, prefix, &S::befile, 1, &S::simu_causal_loci, &S::simu_case_num,
           &S::simu_control_num, &S::simu_rsq, &S::simu_k, as<int>(&S::simu_seed), &S::simu_eff_mod,
           &S::simu_residual)},
      {"21", setting_refs(&S::simu_reverse), {}, WHEN(s.simu_reverse),
       DRIVER(reverse_causal_simu, prefix, &S::befile, block<PhenotypeArgs>, &S::simu_causal_loci,
           &S::simu_rsq, &S::simu_eff_mod)},
      {"22", setting_refs(&S::reml), {}, WHEN(s.reml),
       DRIVER(fit_reml, prefix, &S::befile, block<ProbeSelection>, block<PhenotypeArgs>,
           &S::orm_bin, true, &S::orm_alg, block<CovariateArgs>, &S::orm, &S::grm, &S::multi_orm,
           &S::reml_wfam, block<RemlSettings>, &S::reml_pred_rand, &S::reml_est_fix, &S::no_lrt,
           &S::prevalence, false, std::vector<int>{1}, block<IndividualLists>, nullptr,
           &S::orm_cutoff, &S::orm_cutoff_2sides, -2.0, -2, &S::output_residual, &S::efile,
           &S::tefile, &S::data_type, &S::no_fid, &S::value_type)},
      {"23", setting_refs(&S::probes_independent), {}, WHEN(s.probes_independent),
       DRIVER(extract_inden_probes, prefix, &S::befile, &S::probes_independent_num, &S::ld_rsq,
           as<int>(&S::simu_seed), block<ProbeSelection>, block<IndividualLists>, false)},
      {"24", setting_refs(&S::get_mean, &S::get_variance), {}, WHEN(s.get_mean || s.get_variance),
       DRIVER(getPrbVarianceMean, prefix, block<OmicsInput>, block<ProbeSelection>,
           block<IndividualLists>, &S::no_fid, &S::value_type, &S::get_variance, &S::get_mean)},
      {"25", setting_refs(&S::blup_probe), {}, WHEN(s.blup_probe != nullptr),
       DRIVER(blup_probe, prefix, block<OmicsInput>, block<ProbeSelection>, block<IndividualLists>,
           &S::no_fid, &S::value_type, block<ValueFilters>, &S::blup_probe)},
      {"26", setting_refs(&S::score), {}, WHEN(s.score != nullptr),
       DRIVER(scoreIndividuals, prefix, &S::befile, &S::score, &S::score_probe_col,
           &S::score_effect_col, &S::score_has_header, block<PhenotypeArgs>, block<ProbeSelection>,
           block<IndividualLists>, &S::sd_min, &S::impute_mean)},
      {"27", setting_refs(&S::vqtl), {}, WHEN(s.vqtl),
       DRIVER(V_QTL, prefix, &S::efile, &S::befile, &S::pheno, &S::bfile, &S::tefile, &S::data_type,
           block<ProbeSelection>, block<IndividualLists>, block<DataTypeSwitches>,
           block<ValueFilters>, block<DetectionFilters>, genotype_filter_args, block<TaskSplit>,
           &S::vqtl_mtd, block<CovariateArgs>, &S::to_qpx, &S::cis, &S::cis_wind)},
      {"28", setting_refs(&S::mlm), {}, WHEN(s.mlm),
       DRIVER(eQTL_MLM, prefix, &S::efile, &S::befile, &S::bfile, &S::tefile, &S::data_type,
           block<ProbeSelection>, block<IndividualLists>, block<DataTypeSwitches>,
           block<ValueFilters>, block<DetectionFilters>, genotype_filter_args, block<TaskSplit>,
           block<CovariateArgs>, &S::to_qpx, &S::cis, &S::cis_wind, &S::grm, true, &S::no_constrain,
           &S::alg, &S::maxit, &S::no_preadj_covar)},
      {"29", setting_refs(&S::eqtl), {}, WHEN(s.eqtl),
       DRIVER(eQTL, prefix, &S::efile, &S::befile, &S::bfile, &S::tefile, &S::data_type,
           block<ProbeSelection>, block<IndividualLists>, block<DataTypeSwitches>,
           block<ValueFilters>, block<DetectionFilters>, genotype_filter_args, block<TaskSplit>,
           block<CovariateArgs>, &S::to_qpx, &S::no_fast_linear, &S::cis, &S::cis_wind)},
      {"30a", setting_refs(&S::sqtl), setting_refs(&S::beqtl_summary),
       WHEN(s.sqtl && s.beqtl_summary),
       DRIVER(ssQTL, summary_query_args, &S::autosome_num, &S::maf, block<TaskSplit>, &S::to_qpx,
           &S::no_fast_linear, &S::bed, &S::pmecs, &S::nmecs, &S::use_top, &S::trans,
           &S::trans_wind, &S::no_isoform_eqtl, &S::not_use_top)},
      {"30b", setting_refs(&S::sqtl), setting_refs(&S::permutation), WHEN(s.sqtl && s.permutation),
       DRIVER(permu_sqtl, prefix, &S::efile, &S::befile, &S::bfile, &S::tefile, &S::data_type,
           block<ProbeSelection>, block<IndividualLists>, block<DataTypeSwitches>,
           block<ValueFilters>, block<DetectionFilters>, genotype_filter_args, block<TaskSplit>,
           block<CovariateArgs>, &S::no_fast_linear, &S::cis, &S::cis_wind, &S::zero_ratio_probe,
           &S::call, &S::bed, &S::covar_bod, &S::covar_efile, &S::covar_tefile, &S::use_top,
           &S::not_use_top, &S::trans, &S::trans_wind, as<unsigned int>(&S::permu_times),
           as<int>(&S::simu_seed))},
      {"30c", setting_refs(&S::sqtl), {}, WHEN(s.sqtl),
       DRIVER(sQTL, prefix, &S::efile, &S::befile, &S::bfile, &S::tefile, &S::data_type,
           block<ProbeSelection>, block<IndividualLists>, block<DataTypeSwitches>,
           block<ValueFilters>, block<DetectionFilters>, genotype_filter_args, block<TaskSplit>,
           block<CovariateArgs>, &S::to_qpx, &S::no_fast_linear, &S::cis, &S::cis_wind,
           &S::zero_ratio_probe, &S::call, &S::bed, &S::covar_bod, &S::covar_efile,
           &S::covar_tefile, &S::use_top, &S::trans, &S::trans_wind, &S::no_isoform_eqtl,
           &S::not_use_top)},
      {"31", setting_refs(&S::query), {}, WHEN(s.query),
       DRIVER(query_besd, summary_query_args)},
      {"32a", setting_refs(&S::meta, &S::mecs), setting_refs(&S::besd_flist),
       WHEN(meta_requested(s) && s.besd_flist),
       DRIVER(meta, &S::besd_flist, summary_query_args, as<int>(&S::mecs), &S::pmecs, &S::nmecs,
           &S::trans_meta)},
      {"32b", setting_refs(&S::meta, &S::mecs), setting_refs(&S::gwas_flist, &S::ewas_flist),
       WHEN(meta_requested(s) && (s.gwas_flist || s.ewas_flist)),
       DRIVER(meta_gwas, &S::gwas_flist, &S::ewas_flist, prefix, as<int>(&S::mecs), &S::pmecs,
           &S::mecs_mth, &S::cor_mat, &S::extract_snp, &S::extract_probe, &S::pcc_z,
           &S::pairwise_common, &S::all_common)},
      {"32c", setting_refs(&S::meta, &S::mecs), {}, WHEN(meta_requested(s)),
       CALL {
         fatal("ERROR: please input a file list using --besd-flist or --gwas-flist.\n");
       }},
      {"33", setting_refs(&S::make_besd, &S::to_qpx, &S::make_besd_dense, &S::besd_shrink), {},
        WHEN(s.make_besd || s.to_qpx || s.make_besd_dense || s.besd_shrink),
       DRIVER(make_besd, summary_query_args, &S::make_besd_dense, &S::to_qpx, &S::besd_shrink,
           &S::std_probe, &S::freq_file, &S::var_file)},
      {"34", setting_refs(&S::gc), {}, WHEN(s.gc),
       DRIVER(gc_ewas, prefix, &S::ewas_summary)},

  };
  // clang-format on
}

#undef WHEN
#undef CALL
#undef DRIVER
#undef CHECK

}  // namespace

// Gives every caller the same table, so a step pointer obtained from one call can be compared with
// or used beside those from another.
const std::vector<DispatchStep>& dispatch_steps() {
  // Built on the first call and kept until the program ends. As the vector is const and never
  // grows, references and pointers to its steps stay valid.
  static const std::vector<DispatchStep> steps = build_steps();
  return steps;
}

// Tests the conditions in table order and returns the first step that holds, or null when none
// does. It runs no check and no driver, so it can be asked ahead of dispatch. The pointer refers
// into the static table and must not be deleted.
const DispatchStep* chosen_step(const Settings& s) {
  for (const DispatchStep& step : dispatch_steps())
    if (step.applies(s)) return &step;
  return nullptr;
}

// Combines what selects a step with what its driver receives, without calling the driver. A
// setting can be added more than once: in step 11a, befile is both a pick and a driver argument.
SettingReads step_reads(const DispatchStep& step) {
  SettingReads reads;
  for (const SettingRef& r : step.asks) reads.add(r);
  for (const SettingRef& r : step.picks) reads.add(r);
  // Empty for steps written with CALL. Steps 2 and 3 pass the command line on to a module, and
  // whatever the module takes from there does not appear in the result.
  if (step.reads) step.reads(reads);
  return reads;
}

// Runs at most one analysis per call, with the settings already parsed and the output prefix
// already set. The drivers come in as a record, so this code decides which one to call without
// naming a concrete function.
void dispatch(const Settings& s, const AnalysisDrivers& drivers, int argc, char** argv) {
  const DispatchStep* step = chosen_step(s);
  // No analysis was requested, for instance when only filters were given. This is not treated as
  // an error here, and the caller gets no sign of it.
  if (!step) return;
  // Has to come before the run, so that a refused combination ends the program before the driver
  // starts any work. Most steps have no check.
  if (step->check) step->check(s);
  // Every step gets the same four arguments. Driver steps ignore argc and argv, while steps 2 and
  // 3 use them in place of the parsed settings.
  step->run(s, drivers, argc, argv);
}
