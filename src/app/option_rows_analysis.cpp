// Option rows, second half of the parse order: simulation and data tools,
// quality control, REML runs and association, QTL mapping and SNP selection,
// summary data, DAVARI and stepwise selection.
#include <cstring>
#include <limits>

#include "app/option_rows.h"
#include "base/log.h"
#include "base/startup.h"

namespace {

using S = Settings;
// Short names for the tables below. `before` makes a refused value end the run ahead of its echo
// line. The bespoke steps fix this order themselves by where they call check_range, so the
// CheckTime in their rows has to be kept in agreement with the code of the step.
constexpr CheckTime before = CheckTime::before_echo;
// With `after` the value is echoed first, so the log shows what was refused.
constexpr CheckTime after = CheckTime::after_echo;

// --simu-cc takes the numbers of cases and of controls.
void parse_simu_cc(Walk& w, const OptionRow& row) {
  // Each call consumes one word, so the two reads stay separate statements in this order:
  // `--simu-cc 100 200` gives 100 cases and 200 controls. As arguments of one call their order
  // would be unspecified and the counts could swap.
  int cases = integer_value(w, row);
  int controls = integer_value(w, row);
  // Storing ahead of the minimum checks does no harm, since a count that fails them ends the run.
  // These three fields are the ones the row lists in its writing() call; a field added here
  // belongs there too.
  w.s.simu_cc = true;
  w.s.simu_case_num = cases;
  w.s.simu_control_num = controls;
  // The row carries no echo format because the echo helpers print one value at most, so the format
  // for the pair is written here.
  logprintf("--simu-cc %d\t%d\n", cases, controls);
  // A row holds one range and one message, while this option has two values with a message each,
  // hence the checks by hand. Ten is accepted, nine ends the run.
  if (cases < 10) fatal("Error: --simu-cc, Invalid number of cases. Minimun number 10.\n");
  if (controls < 10) fatal("Error: --simu-cc, Invalid number of controls. Minimum number 10.\n");
}

// The seed reaches the drivers as an integer, so it must have one.
void parse_simu_seed(Walk& w, const OptionRow& row) {
  // Read as a number rather than an integer, because the settings field and the echo format (%f)
  // both take a double.
  double seed = number_value(w, row);
  w.s.simu_seed = seed;
  echo_number(row, seed);
  // The bound is open: 100 is refused, while 100.5 passes although its integer part is 100.
  check_range(row, seed);
  // Called for its refusal alone; the result is dropped and the settings keep the double. A seed
  // of 5e9 passes the check above, which has no upper limit, but does not fit a 32-bit integer and
  // ends the run here.
  truncated_integer(row, seed);
}

// --score takes the score file, then optionally its probe column and its
// effect column (which defaults to the column after the probe column).
void parse_score(Walk& w, const OptionRow& row) {
  // The file name is the one required value; the two columns after it are read only while words
  // follow that do not begin with "--".
  const char* file = w.take_value(row);
  // The row of --score requests no file check, so the step makes the call itself, before the name
  // is stored or any column is read.
  FileExist(file);
  w.s.score = file;
  // Both columns are set again on each use, so a repeated --score does not inherit the columns of
  // an earlier one: `--score a 4 5 --score b` ends with columns 1 and 2.
  w.s.score_probe_col = 1;
  w.s.score_effect_col = 2;
  // The end of the command line and a following option both land here, and the columns stay at 1
  // and 2. The echo then shows the file alone, without the defaults.
  if (!w.value_follows()) {
    logprintf("--score %s\n", file);
    return;
  }
  // A probe column given alone moves the effect column along with it: `--score f 3` gives 3 and 4,
  // not 3 and the default 2. The guard below keeps the addition from overflowing a signed int.
  w.s.score_probe_col = integer_value(w, row);
  // The column after the largest int does not exist; the file check then
  // refuses the probe column itself.
  w.s.score_effect_col = w.s.score_probe_col < std::numeric_limits<int>::max()
                             ? w.s.score_probe_col + 1
                             : w.s.score_probe_col;
  // With the probe column as the last value, the echo leaves out the derived effect column, so the
  // log shows only what was typed.
  if (!w.value_follows()) {
    logprintf("--score %s\t%d\n", file, w.s.score_probe_col);
    return;
  }
  // An explicit effect column replaces the derived one and need not come after the probe column:
  // `--score f 5 2` gives probe column 5 and effect column 2.
  w.s.score_effect_col = integer_value(w, row);
  logprintf("--score %s\t%d\t%d\n", file, w.s.score_probe_col, w.s.score_effect_col);
}

// --reml after --multi-orm also switches the likelihood-ratio test off.
void parse_reml(Walk& w, const OptionRow& row) {
  // The step exists for the line below; otherwise a plain switch row would do.
  w.s.reml = true;
  // Reads multi_orm as it stands at this point of the walk, so the order of the options on the
  // command line matters here. It sets the same switch as --reml-no-lrt and only ever turns it on,
  // which is why the row lists no_lrt among the settings it writes.
  if (w.s.multi_orm) w.s.no_lrt = true;
  echo_line(row);
}

// --lxpo is given as a percentage and kept as a fraction.
void parse_lxpo(Walk& w, const OptionRow& row) {
  // The value stays a percentage until the last line, because both the accepted range (0 to 100,
  // ends included) and the echo format are in percent.
  double percent = number_value(w, row);
  // Must come before the division: checked as a fraction, an input of 5000 would become 50 and
  // pass.
  check_range(row, percent);
  echo_number(row, percent);
  // An input of 25 is logged as 25.000000% and kept as 0.25.
  w.s.lxpo = percent / 100;
}

// Sorts the six method names into two kinds: the first four become a number in vqtl_mtd, while drm
// and svlm each turn on a switch of their own and leave vqtl_mtd as it was.
void parse_vqtl_mtd(Walk& w, const OptionRow& row) {
  // The position of a name is its code, so the order is part of the meaning. Adding or moving a
  // name changes the stored numbers, and the 4 and 6 in the tests below have to follow.
  static const char* const methods[] = {"Bartlett",        "Levene_mean", "Levene_median",
                                        "Fligner_Killeen", "drm",         "svlm"};
  // Needs no test for a leading "--", since such a word matches none of the names and gets the
  // error below.
  const char* value = w.take_value(row);
  // Linear search with an exact, case-sensitive comparison; m stops at the matching index, or at 6
  // when nothing matched.
  int m = 0;
  while (m < 6 && std::strcmp(value, methods[m]) != 0) ++m;
  // This has to precede the lines below, which would otherwise take 6 for svlm and read past the
  // end of the table in the echo.
  if (m == 6)
    fatal(
        "Error: --vqtl-mtd should be one of: Bartlett, Levene_mean, Levene_median, "
        "Fligner_Killeen, drm, or svlm.\n");
  // Levene_median, for example, is stored as 2. Index 4 sets drm, and the only index left after
  // that, 5, sets svlm.
  if (m < 4)
    w.s.vqtl_mtd = m;
  else
    (m == 4 ? w.s.drm : w.s.svlm) = true;
  // Printed from the table, which equals the typed word because the match was exact.
  logprintf("--vqtl-mtd %s\n", methods[m]);
}

// --query takes an optional threshold; without one it is 5e-8 again.
void parse_query(Walk& w, const OptionRow& row) {
  // The threshold is assigned in both cases, so `--query 1e-5 --query` ends with 5e-8 and not with
  // the earlier value. The next word counts as a threshold unless it begins with "--"; one that is
  // no number ends the run inside number_value.
  w.s.query_pthresh = w.value_follows() ? number_value(w, row) : 5e-8;
  // Echoes the threshold in force, so the log shows the default as well when none was typed.
  echo_number(row, w.s.query_pthresh);
  // Zero and one are both accepted; the default passes too, so the check needs no case of its own.
  check_range(row, w.s.query_pthresh);
  // Set last, so the switch is on only once the threshold has been accepted.
  w.s.query = true;
}

// The first --beqtl-summary is the BESD input; later ones are only echoed.
void parse_beqtl_summary(Walk& w, const OptionRow& row) {
  // The word is consumed even when an earlier one is already kept; left in place, it would be
  // walked over as if it were an option.
  const char* value = w.take_value(row);
  // Without this test `--beqtl-summary --gc` would take "--gc" as the name of the input.
  // verify_flag does not return, so nothing below sees such a word.
  if (has_prefix(value, "--")) verify_flag(row);
  // A null pointer marks the option as not yet given, so the field has to start out null for the
  // first value to be taken.
  if (!w.s.beqtl_summary) w.s.beqtl_summary = value;
  echo_text(row, value);
}

// The DAVARI window is read as a number, truncated, and replaces both the
// omics and the genotype default.
void parse_moment_wind(Walk& w, const OptionRow& row) {
  // Reading a number first lets forms such as 1e3 through as 1000. Truncation goes toward zero, so
  // 2.9 becomes 2.
  int wind = truncated_integer(row, number_value(w, row));
  // Checks the truncated value, not the typed one: -0.5 has already become 0 and passes, while -1
  // is refused.
  check_range(row, wind);
  // Shows the whole number in force, so an input of 2.9 is logged as 2.
  echo_integer(row, wind);
  // One option feeds two fields, which a generic integer row cannot do; both are named in the
  // writing() list of the row.
  w.s.moment_wind_omics = wind;
  w.s.moment_wind_geno = wind;
}

// The count goes to a global outside the settings record, which a generic integer row cannot reach
// because it writes through a pointer to a Settings member. For the same reason the row has no
// writing() list. No range is checked, so zero and negative counts are kept.
void parse_approximate_num(Walk& w, const OptionRow& row) {
  MOMENT_APPROX = integer_value(w, row);
  echo_integer(row, MOMENT_APPROX);
}

}  // namespace

// Builds the rows by chaining modifiers, each of which returns a changed copy. Generic rows name
// their target field directly, but a special row hides its writes inside its step, so it must
// declare them with writing(); a setting left out there is missing from written_settings. Rows
// with also() turn on a switch besides storing the value: `--cis-wind 500` stores 500 and sets
// cis.
std::vector<OptionRow> analysis_option_rows() {
  // The order of the rows matters. Within one pass of the walk, a step that takes a value makes
  // that value the current word, and the rows after it compare with the value instead of the
  // option name. Moving a row therefore changes which rows get to see its value.
  return {
      // ---- simulation and data tools ----
      switch_row("--simu-qt", "--simu-qt\n", &S::simu_qt),
      special_row("--simu-cc", parse_simu_cc)
          .writing(setting_refs(&S::simu_cc, &S::simu_case_num, &S::simu_control_num)),
      file_row("--simu-causal-loci", "--simu-causal-loci %s\n", &S::simu_causal_loci, before),
      number_row("--simu-rsq", "--simu-rsq %f\n", &S::simu_rsq)
          .check(after, in_range(0, 1),
                 "Error: --simu-rsq should be within the range from 0 to 1.\n"),
      number_row("--simu-k", "--simu-k %f\n", &S::simu_k)
          .check(after, in_range(0.0001, 0.5),
                 "Error: --simu-K should be within the range from 0.0001 to 0.5.\n"),
      special_row("--simu-seed", parse_simu_seed, "--simu-seed %f\n")
          .check(after, above(100), "Error: --simu-seed should be >100.\n")
          .writing(setting_refs(&S::simu_seed)),
      integer_row("--simu-eff-mod", "--simu-eff-mod %d\n", &S::simu_eff_mod)
          .check(after, in_range(0, 1), "Error: --simu-eff-mod should be 0 or 1.\n"),
      integer_row("--probes-independent", "--probes-independent %d\n", &S::probes_independent_num)
          .check(after, above(0), "\nError: --probes-independent should be over 0.\n")
          .also(&S::probes_independent),
      number_row("--ld-rsq", "--ld-rsq %f\n", &S::ld_rsq)
          .check(after, open_range(0, 1), "\nError: --ld-rsq should be between 0 to 1.\n"),
      switch_row("--get-variance", "--get-variance \n", &S::get_variance),
      switch_row("--get-mean", "--get-mean \n", &S::get_mean),
      file_row("--blup-probe", "--blup-probe %s\n", &S::blup_probe, before).without_value_check(),
      special_row("--score", parse_score)
          .writing(setting_refs(&S::score, &S::score_probe_col, &S::score_effect_col)),
      switch_row("--impute-mean", "--impute-mean \n", &S::impute_mean),
      switch_row("--score-has-header", "--score-has-header \n", &S::score_has_header),
      switch_row("--adj-probe", "--adj-probe \n", &S::adj_probe),
      switch_row("--simu-residual", "--simu-residua \n", &S::simu_residual),
      switch_row("--add-eff",
                 "--add-eff \nNOTE: Private use to add an environmental effect ( N(0,sd) ) to "
                 "each probe. \n",
                 &S::add_eff),
      file_row("--eff-file", "--eff-file %s\n", &S::eff_file, after),
      file_row("--eff-probe", "--eff-probe %s\n", &S::eff_probe, before),
      switch_row("--std-probe", "--std-probe \n", &S::std_probe),
      switch_row("--rint-probe", "--rint-probe \n", &S::rint_probe),
      file_row("--simu-causal-loci2", "--simu-causal-loci2 %s\n", &S::simu_causal_loci2, before),
      number_row("--simu-rsq2", "--simu-rsq2 %f\n", &S::simu_rsq2)
          .check(after, in_range(0, 1),
                 "Error: --simu-rsq2 should be within the range from 0 to 1.\n"),
      integer_row("--hist-break-num", nullptr, &S::hist_break_num),  // rejected by the entry
      switch_row("--simu-reverse", "--simu-reverse \n", &S::simu_reverse),

      // ---- quality control, REML runs and association ----
      special_row("--reml", parse_reml, "--reml\n").writing(setting_refs(&S::reml, &S::no_lrt)),
      switch_row("--reml-pred-rand", "--reml-pred-rand\n", &S::reml_pred_rand),
      switch_row("--reml-est-fix", "--reml-est-fix\n", &S::reml_est_fix),
      switch_row("--reml-no-lrt", "--reml-no-lrt\n", &S::no_lrt),
      number_row("--prevalence", "--prevalence %f\n", &S::prevalence)
          .check(after, open_range(0, 1), "\nError: --prevalence should be between 0 to 1.\n"),
      special_row("--lxpo", parse_lxpo, "--lxpo %f%%\n")
          .check(before, in_range(0, 100), "\nError: --lxpo should be between 0 to 100.\n")
          .writing(setting_refs(&S::lxpo)),
      number_row("--upper-beta", "--upper-beta %f\n", &S::upper_beta)
          .check(after, in_range(0, 1), "\nError: --upper-beta should be between 0 to 1.\n"),
      number_row("--lower-beta", "--lower-beta %f\n", &S::lower_beta)
          .check(after, in_range(0, 1), "\nError: --lower-beta should be between 0 to 1.\n"),
      file_row("--detection-pval-file", "--detection-pval-file %s\n", &S::dpval_file, before),
      number_row("--dpval-thresh", "--dpval-thresh %f\n", &S::dpval_thresh)
          .check(after, in_range(0, 1), "\nError: --dpval-thresh should be between 0 to 1.\n"),
      number_row("--ratio-probe", "--ratio-probe %f\n", &S::ratio_probe)
          .check(after, in_range(0, 1), "\nError: --ratio-probe should be between 0 to 1.\n"),
      number_row("--ratio-sample", "--ratio-sample %f\n", &S::ratio_sample)
          .check(after, in_range(0, 1), "\nError: --ratio-sample should be between 0 to 1.\n"),
      integer_row("--dpval-mth", "--dpval-mth %d\n", &S::dpval_mth)
          .check(after, in_range(0, 1), "\nError: --dpval-mth should be 0 or 1.\n"),
      switch_row("--eff-n", "--eff-n \n", &S::eff_n),
      number_row("--missing-ratio-probe", "--missing-ratio-probe %f\n", &S::missing_ratio_probe)
          .check(after, in_range(0, 1),
                 "\nError: --missing-ratio-probe should be between 0 to 1.\n"),
      number_row("--zero-ratio-probe", "--zero-ratio-probe %f\n", &S::zero_ratio_probe)
          .check(after, in_range(0, 1), "\nError: --zero-ratio-probe should be between 0 to 1.\n"),
      number_row("--missing-ratio-indi", "--missing-ratio-indi %f\n", &S::missing_ratio_indi)
          .check(after, in_range(0, 1),
                 "\nError: --missing-ratio-indi should be between 0 to 1.\n"),
      integer_row("--task-num", "--task-num %d\n", &S::task_num)
          .check(after, above(0), "Error: --task-num should be over 1.\n")
          .in_every_run(),
      integer_row("--task-id", "--task-id %d\n", &S::task_id)
          .check(after, above(0), "Error: --task-id should be over 1.\n")
          .in_every_run(),
      switch_row("--output-residual", "--output-residual \n", &S::output_residual),
      switch_row("--fast-linear", "--fast-linear \n", &S::fast_linear),
      special_row(
          "--no-prior-var",
          [](Walk&, const OptionRow& r) {
            // Clears a global instead of a settings field, so no list of settings can tie the
            // option to an analysis; in_every_run() on the row stands in for that. The lambda must
            // stay without captures to convert to the plain function pointer ParseStep.
            remloasi = false;
            echo_line(r);
          },
          "--no-prior-var\n")
          .in_every_run(),
      switch_row("--logistic", "--logistic \n", &S::logistic),
      special_row(
          "--loud",
          [](Walk&, const OptionRow& r) {
            // Also a global, hence a special row marked in_every_run() where a switch row would
            // otherwise do. The Walk parameter is unnamed because the option takes no value word.
            loud = true;
            echo_line(r);
          },
          "--loud \n")
          .in_every_run(),
      switch_row("--reverse-assoc", "--reverse-assoc \n", &S::reverse_assoc),
      switch_row("--fdr", "--fdr \n", &S::fdr),

      // ---- QTL mapping and SNP selection ----
      switch_row("--vqtl", "--vqtl \n", &S::vqtl),
      text_row("--bfile", "--bfile %s\n", &S::bfile),
      special_row("--vqtl-mtd", parse_vqtl_mtd)
          .writing(setting_refs(&S::vqtl_mtd, &S::drm, &S::svlm)),
      switch_row("--eqtl", "--eqtl \n", &S::eqtl),
      switch_row("--sqtl", "--sqtl \n", &S::sqtl),
      switch_row("--mlm", "--mlm \n", &S::mlm),
      chromosome_row("--snp-chr", "--snp-chr %s\n", &S::snp_chr,
                     "Error: --snp-chr should be over 0.\n"),
      text_row("--snp", "--snp %s\n", &S::snp),
      text_row("--from-snp", "--from-snp %s\n", &S::from_snp).to_screen_only(),
      text_row("--to-snp", "--to-snp %s\n", &S::to_snp).to_screen_only(),
      optional_integer_row("--snp-wind", "--snp-wind %d Kb\n", &S::snp_wind, &S::snp_wind_switch)
          .check(after, at_least(0), "Error: --snp-wind should be over 0.\n"),
      integer_row("--from-snp-kb", nullptr, &S::from_snp_kb),  // rejected by the entry
      integer_row("--to-snp-kb", nullptr, &S::to_snp_kb),      // rejected by the entry
      text_row("--snp-rm", "--snp-rm %s\n", &S::snp_rm),
      switch_row("--cis", "--cis\n", &S::cis),
      integer_row("--cis-wind", "--cis-wind %d Kb\n", &S::cis_wind)
          .in_module_echoed("--cis-wind %d bp\n")
          .check(after, above(0), "Error: --cis-wind should be over 0.\n")
          .also(&S::cis),
      switch_row("--no-fast-linear", "--no-fast-linear \n", &S::no_fast_linear),
      file_row("--bed", "--bed %s\n", &S::bed, before),
      switch_row("--use-top", "--use-top\n", &S::use_top),
      switch_row("--trans", "--trans\n", &S::trans),
      integer_row("--trans-wind", "--trans-wind %u Kb\n", &S::trans_wind)
          .in_module_echoed("--trans-wind %u bp\n")
          .as_unsigned()
          .also(&S::trans),
      switch_row("--permutation", "--permutation\n", &S::permutation),
      // A negative count would wrap to about four billion permutations.
      integer_row("--permu-times", "--permu-times %u\n", &S::permu_times)
          .as_unsigned()
          .check(before, at_least(0), "Error: --permu-times should not be negative.\n")
          .also(&S::permutation),
      switch_row("--not-use-top", nullptr, &S::not_use_top),  // rejected by the entry
      switch_row("--no-isoform-eQTL", "--no-isofrom-eQTL\n", &S::no_isoform_eqtl),

      // ---- summary data ----
      special_row("--query", parse_query, "--query %10.2e\n")
          .check(after, in_range(0, 1), "Error: --query should be within the range from 0 to 1.\n")
          .writing(setting_refs(&S::query, &S::query_pthresh)),
      special_row("--beqtl-summary", parse_beqtl_summary, "--beqtl-summary %s\n")
          .writing(setting_refs(&S::beqtl_summary)),
      chromosome_row("--probe-chr", "--probe-chr %s\n", &S::probe_chr,
                     "Error: --probe-chr should be over 0.\n"),
      file_row("--besd-flist", "--besd-flist %s\n", &S::besd_flist, after),
      file_row("--gwas-flist", "--gwas-flist %s\n", &S::gwas_flist, after),
      file_row("--ewas-flist", "--ewas-flist %s\n", &S::ewas_flist, after),
      file_row("--ewas-summary", "--ewas-summary %s\n", &S::ewas_summary, after),
      switch_row("--gc", "--gc\n", &S::gc),
      switch_row("--meta", "--meta\n", &S::meta),
      switch_row("--mecs", "--mecs\n", &S::mecs),
      number_row("--pmecs", "--pmecs %0.2e\n", &S::pmecs)
          .check(before, in_range(0, 1), "\nError: --pmecs should be between 0 to 1.\n"),
      integer_row("--nmecs", "--nmecs %d\n", &S::nmecs)
          .check(before, above(0), "\nError: --nmecs should be > 0.\n"),
      integer_row("--mecs-mth", "--mecs-mth %d\n", &S::mecs_mth)
          .check(after, in_range(0, 1), "\nError: --mecs-mth should be 0 or 1.\n"),
      switch_row("--make-besd", "--make-besd\n", &S::make_besd),
      switch_row("--to-qpx", "--to-qpx\n", &S::to_qpx),
      switch_row("--make-besd-dense", "--make-besd-dense \n", &S::make_besd_dense),
      switch_row("--besd-shrink", "--besd-shrink \n", &S::besd_shrink),
      file_row("--cor-mat", "--cor-mat %s\n", &S::cor_mat, after),
      switch_row("--pcc-z", "--pcc-z\n", &S::pcc_z),
      special_row(
          "--prt-mid",
          [](Walk&, const OptionRow& r) {
            // Held outside the settings record like --loud, so the row lists no settings to write
            // and is marked as acting on every run.
            prt_mid_rlt = true;
            echo_line(r);
          },
          "--prt-mid \n")
          .in_every_run(),
      file_row("--freq-file", "--freq-file %s\n", &S::freq_file, before),
      file_row("--var-file", "--var-file %s\n", &S::var_file, before),
      switch_row("--pairwise-common", "--pairwise-common \n", &S::pairwise_common),
      switch_row("--all-common", "--all-common \n", &S::all_common),
      switch_row("--trans-meta", "--trans-meta\n", &S::trans_meta),

      // ---- DAVARI and stepwise selection ----
      number_row("--lambda-range", "--lambda-range %0.2e\n", &S::lambda_range)
          .check(before, at_least(0), "\nError: --lambda-range should be over 0 .\n"),
      switch_row("--force-mlm", "--force-mlm \n", &S::force_mlm),
      // Checked and echoed; no analysis reads them.
      integer_row("--bin-num", "--bin-num %d\n", nullptr)
          .check(after, above(0), "\nError: --bin-num should be >0.\n"),
      integer_row("--bin-mth", "--bin-mth %d\n", nullptr)
          .check(after, in_range(0, 1), "\nError: --bin-mth should be 0 or 1.\n"),
      integer_row("--npcs", "--npcs %d\n", nullptr)
          .check(after, above(0), "\nError: --npcs should be >0.\n"),
      switch_row("--fixed-pc", "--fixed-pc \n"),
      switch_row("--slct-dom-pc", "--slct-dom-pc \n"),
      integer_row("--clustering-mth", "--clustering-mth %d\n", nullptr),
      number_row("--pthresh", "--pthresh %0.2e\n", &S::pthresh)
          .check(before, in_range(0, 1), "\nError: --pthresh should be between 0 to 1.\n"),
      number_row("--pstep", "--pstep %0.2e\n", &S::pstep)
          .check(before, in_range(0, 1), "\nError: --pstep should be between 0 to 1.\n"),
      number_row("--stepwise-fdr", "--stepwise-fdr %0.2e\n", &S::stepwise_fdr)
          .check(before, in_range(0, 1), "\nError: --stepwise-fdr should be between 0 to 1.\n"),
      number_row("--stepwise-rsq", "--stepwise-rsq %0.2e\n", &S::stepwise_rsq)
          .check(before, in_range(0, 1), "\nError: --stepwise-rsq should be between 0 to 1.\n"),
      switch_row("--stepwise-logistic", "--stepwise-logistic \n", &S::stepwise_logistic),
      switch_row("--stepwise-forward", "--stepwise-forward \n", &S::stepwise_forward),
      number_row("--moment-r2", "--moment-r2 %0.2e\n", &S::moment_r2)
          .check(before, in_range(0, 1), "\nError: --moment-r2 should be between 0 to 1.\n"),
      number_row("--cor-r2", "--cor-r2 %0.2e\n", &S::cor_r2)
          .check(before, in_range(0, 1), "\nError: --cor-r2 should be between 0 to 1.\n"),
      switch_row("--moment", "--moment \n", &S::moment),
      switch_row("--moment2-beta", "--moment2 \n", &S::moment2_beta, &S::stepwise),
      switch_row("--moment-exact", "--moment-exact\n", &S::moment_exact),
      special_row("--moment-wind", parse_moment_wind, "--moment-wind %d\n")
          .check(before, at_least(0), "\nError: --moment-wind should be over 0 .\n")
          .writing(setting_refs(&S::moment_wind_omics, &S::moment_wind_geno)),
      integer_row("--moment-num", "--moment-num %d\n", &S::moment_num)
          .check(before, at_least(0), "Error: --moment-num should >= 0.\n"),
      integer_row("--moment-alt-pcs", "--moment-alt-pcs %d\n", &S::moment_alt_pcs)
          .check(before, above(0), "Error: --moment-alt-pcs should be over 0.\n"),
      integer_row("--num-rand-comp", "--num-rand-comp %d \n", &S::num_rand_comp)
          .check(after, above(0), "Error: --num-rand-comp should be over 0.\n"),
      integer_row("--feature-slct-mtd", "--feature-slct-mtd %d\n", &S::feature_slct_mtd)
          .check(before, in_range(0, 1), "Error: --feature-slct-mtd should be 0 or 1.\n"),
      number_row("--moment-percent", "--moment-percent %f\n", &S::moment_percent)
          .check(after, in_range(0, 1),
                 "Error: --moment-percent should be within the range from 0 to 1.\n"),
      switch_row("--moment-prior", "--moment-prior \n", &S::moment_prior),
      switch_row("--moment-force", "--moment-force \n", &S::moment_force),
      // No analysis reads the count it keeps.
      special_row("--approximate-num", parse_approximate_num, "--approximate-num %d \n"),
      switch_row("--stepwise-slct", "--stepwise-slct \n", &S::stepwise),
      switch_row("--moment-cor", "--moment-cor \n", &S::moment_cor),
  };
}
