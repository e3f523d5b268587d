// Option rows, first half of the parse order: input data and data kinds,
// selections and the thread count, phenotypes, covariates and relationship
// matrices, REML settings, data transforms and the first analysis requests.
#include <cstdlib>
#include <cstring>

#include "app/option_rows.h"
#include "base/log.h"
#include "base/startup.h"
#include "base/text_utils.h"

namespace {

using S = Settings;
constexpr CheckTime before = CheckTime::before_echo;
constexpr CheckTime after = CheckTime::after_echo;

// The data-kind options set the data type and, except --gene-expression,
// the value type.
void set_data_kind(Walk& w, const OptionRow& row, int data_type, int value_type) {
  w.s.data_type = data_type;
  if (value_type >= 0) w.s.value_type = value_type;
  echo_line(row);
}

// --out takes any word; one beginning with "--" sets no prefix (the default
// applies later) and is compared with the later options like any value.
// A value that is another option is refused (the entry refuses it before
// the log is named, too): the outputs would be named after that option.
void parse_out(Walk& w, const OptionRow& row) {
  const char* value = w.take_value(row);
  if (has_prefix(value, "--")) refuse_option_as_value(row.name, value);
  outfileName = w.argv[w.i];
  echo_text(row, value);
}

// The first --befile names the data set of the analyses; a later one names
// the set that --diff compares with it.
void parse_befile(Walk& w, const OptionRow& row) {
  const char* value = w.take_value(row);
  if (has_prefix(value, "--")) verify_flag(row);
  (w.s.befile ? w.s.befile2 : w.s.befile) = value;
  echo_text(row, value);
}

// A word that is not a number (four, say) would only get the bare
// missing-value line: the second line says what the option takes.
void parse_thread_num(Walk& w, const OptionRow& row) {
  if (w.i + 1 < w.argc) {
    const char* word = w.argv[w.i + 1];
    char* end = nullptr;
    std::strtol(word, &end, 10);
    if (end == word && !has_prefix(word, "--"))
      fatal("Please verify the flag %s: \nError: --thread-num takes a whole number of threads "
            "(such as 4), not %s.\n",
            row.name, word);
  }
  int n = integer_value(w, row);
  thread_num = n;
  echo_integer(row, n);
  check_range(row, n);
}

// --mem: the memory budget in gigabytes (the variance-QTL module reads it
// again itself). A value that means nothing (0, a negative size, a word
// that is not a number) ends the run.
void parse_mem(Walk& w, const OptionRow& row) {
  const char* value = w.take_value(row);
  echo_text(row, value);
  double gb = 0;
  if (!parse_finite_number(value, gb) || !(gb > 0))
    fatal("Error: --mem should be a number of gigabytes above 0, not %s.\n", value);
  w.s.mem_gb = gb;
}

void parse_make_orm_gz(Walk& w, const OptionRow& row) {
  w.s.make_orm = true;
  w.s.orm_bin = false;
  echo_line(row);
}

// --orm-alg takes 1, 2 or 3 and stores the algorithm index (value - 1).
void parse_orm_alg(Walk& w, const OptionRow& row) {
  int v = integer_value(w, row);
  check_range(row, v);
  w.s.orm_alg = v - 1;
  echo_integer(row, v);
}

// A cutoff outside -1..2 is not an error: it restores the default silently.
void parse_orm_cutoff(Walk& w, const OptionRow& row) {
  double v = number_value(w, row);
  if (in_range(-1, 2).contains(v)) {
    w.s.orm_cutoff = v;
    echo_number(row, v);
  } else {
    w.s.orm_cutoff = -2;
  }
}

void parse_reml_priors_var(Walk& w, const OptionRow& row) {
  const char* value = w.take_value(row);
  if (has_prefix(value, "--")) verify_flag(row);
  w.s.priors_var = value;
  logprintf("%s %s\n", row.name, value);
}

// The two conversions exclude each other; repeating one is allowed.
void parse_conversion(Walk& w, const OptionRow& row) {
  bool to_beta = std::strcmp(row.name, "--m2beta") == 0;
  if (to_beta ? w.s.beta2m : w.s.m2beta) fatal("Error: --m2beta should not be with --beta2m.\n");
  (to_beta ? w.s.m2beta : w.s.beta2m) = true;
  echo_line(row);
}

}  // namespace

std::vector<OptionRow> data_option_rows() {
  const std::vector<SettingRef> kind = setting_refs(&S::data_type, &S::value_type);
  return {
      // ---- input data, data kinds and data-making ----
      file_row("--efile", "--efile %s\n", &S::efile, before),
      file_row("--tefile", "--tefile %s\n", &S::efile, before).also(&S::tefile),
      special_row(
          "--gene-expression", [](Walk& w, const OptionRow& r) { set_data_kind(w, r, 0, -1); },
          "--gene-expression\n")
          .writing(setting_refs(&S::data_type)),
      special_row(
          "--tpm", [](Walk& w, const OptionRow& r) { set_data_kind(w, r, 0, 0); }, "--tpm\n")
          .writing(kind),
      special_row(
          "--methylation", [](Walk& w, const OptionRow& r) { set_data_kind(w, r, 1, 0); },
          "--methylation\n")
          .writing(kind),
      special_row(
          "--methylation-beta", [](Walk& w, const OptionRow& r) { set_data_kind(w, r, 1, 0); },
          "--methylation-beta\n")
          .writing(kind),
      special_row(
          "--methylation-m", [](Walk& w, const OptionRow& r) { set_data_kind(w, r, 1, 1); },
          "--methylation-m\n")
          .writing(kind),
      switch_row("--make-bod", "--make-bod\n", &S::make_bod),
      switch_row("--make-bld", "--make-bld\n", &S::make_bld),
      switch_row("--save-r2", "--save-r2\n", &S::save_r2),
      number_row("--r2-thresh", "--r2-thresh %2.2f\n", &S::r2_thresh)
          .check(after, in_range(0, 1),
                 "Error: --r2-thresh should be within the range from 0 to 1.\n"),
      switch_row("--make-efile", "--make-efile\n", &S::make_efile),
      switch_row("--make-tefile", "--make-tefile\n", &S::make_efile, &S::make_tefile),
      special_row("--out", parse_out, "--out %s\n").in_every_run(),
      special_row("--befile", parse_befile, "--befile %s\n")
          .writing(setting_refs(&S::befile, &S::befile2)),
      file_row("--befile-flist", "--befile-flist %s\n", &S::befile_flist, CheckTime::none),

      // ---- individual, SNP and probe selection; the thread count ----
      file_row("--keep", "--keep %s\n", &S::keep, before),
      file_row("--remove", "--remove %s\n", &S::remove, before),
      file_row("--extract-snp", "--extract-snp %s\n", &S::extract_snp, before),
      file_row("--exclude-snp", "--exclude-snp %s\n", &S::exclude_snp, after),
      file_row("--extract-probe", "--extract-probe %s\n", &S::extract_probe, before),
      file_row("--exclude-probe", "--exclude-probe %s\n", &S::exclude_probe, before),
      number_row("--maf", "--maf %lf\n", &S::maf)
          .check(after, in_range(0, 0.5),
                 "Error: --maf should be within the range from 0 to 0.5.\n"),
      number_row("--call", "--call %lf\n", &S::call)
          .check(after, in_range(0, 1), "Error: --call should be within the range from 0 to 1.\n"),
      file_row("--genes", "--genes %s\n", &S::genes, after),
      special_row("--thread-num", parse_thread_num, "--thread-num %d\n")
          .check(after, above(0), "Error: --thread-num should be over 0.\n")
          .in_every_run(),
      special_row("--mem", parse_mem, "--mem %s\n").in_every_run(),
      chromosome_row("--chr", "--chr %s\n", &S::chr, "Error: --chr should be over 0.\n"),
      text_row("--probe", "--probe %s\n", &S::probe),
      text_row("--from-probe", "--from-probe %s\n", &S::from_probe),
      text_row("--to-probe", "--to-probe %s\n", &S::to_probe),
      optional_integer_row("--probe-wind", "--probe-wind %d Kb\n", &S::probe_wind,
                           &S::probe_wind_switch)
          .check(after, at_least(0), "Error: --probe-wind should be over 0.\n"),
      text_row("--gene", "--gene %s\n", &S::gene),
      integer_row("--from-probe-kb", "--from-probe-kb %d Kb\n", &S::from_probe_kb)
          .check(after, at_least(0), "Error: --from-probe-kb should be over 0.\n"),
      integer_row("--to-probe-kb", "--to-probe-kb %d Kb\n", &S::to_probe_kb)
          .check(after, at_least(0), "Error: --to-probe-kb should be over 0.\n"),
      text_row("--probe-rm", "--probe-rm %s\n", &S::probe_rm),

      // ---- phenotypes, covariates and relationship matrices ----
      file_row("--pheno", "--pheno %s\n", &S::pheno, before),
      text_row("--mpheno", "--mpheno %s\n", &S::mpheno),
      switch_row("--make-orm", "--make-orm\n", &S::make_orm, &S::orm_bin),
      switch_row("--make-orm-bin", "--make-orm\n", &S::make_orm, &S::orm_bin),
      special_row("--make-orm-gz", parse_make_orm_gz, "--make-orm-gz\n")
          .writing(setting_refs(&S::make_orm, &S::orm_bin)),
      special_row("--orm-alg", parse_orm_alg, "--orm-alg %d\n")
          .check(before, in_range(1, 3), "Error: --orm-alg should be 1, 2 or 3.\n")
          .writing(setting_refs(&S::orm_alg)),
      special_row("--orm-cutoff", parse_orm_cutoff, "--orm-cutoff %f\n")
          .writing(setting_refs(&S::orm_cutoff)),
      switch_row("--orm-cutoff-2sides", "--orm-cutoff-2sides\n", &S::orm_cutoff_2sides),
      switch_row("--zur", "--zur\n", &S::zur),
      switch_row("--zur-exact", "--zur-exact\n", &S::zur_exact),
      switch_row("--no-fid", "--no-fid\n", &S::no_fid),
      text_row("--covar", "--covar %s\n", &S::covar),
      text_row("--qcovar", "--qcovar %s\n", &S::qcovar),
      text_row("--covar-bod", "--covar-bod %s\n", &S::covar_bod),
      text_row("--covar-efile", "--covar-efile %s\n", &S::covar_efile),
      text_row("--covar-tefile", "--covar-tefile %s\n", &S::covar_efile).also(&S::covar_tefile),
      text_row("--orm", "--orm %s\n", &S::orm).also(&S::orm_bin),
      text_row("--orm-bin", "--orm %s\n", &S::orm).also(&S::orm_bin).verify_as("--orm"),
      text_row("--grm", "--grm %s\n", &S::grm),
      text_row("--grm-bin", "--grm %s\n", &S::grm).verify_as("--grm"),
      // Not accepted by the program entry's name check; kept for completeness.
      text_row("--subtract-orm", nullptr, &S::subtract_orm).also(&S::orm_bin),
      text_row("--multi-orm", "--multi-orm %s\n", &S::orm).also(&S::multi_orm),

      // ---- REML settings ----
      switch_row("--reml-wfam", nullptr, &S::reml_wfam),  // rejected by the entry
      text_row("--reml-priors", "--reml-priors %s\n", &S::priors),
      special_row("--reml-priors-var", parse_reml_priors_var)
          .writing(setting_refs(&S::priors_var)),
      text_row("--reml-fixed-var", nullptr, &S::priors_var)  // rejected by the entry
          .also(&S::fixed_var),
      integer_row("--reml-alg", "--reml-alg %d\n", &S::alg)
          .check(before, in_range(0, 2), "Error: --reml-alg should be 0, 1 or 2.\n"),
      switch_row("--reml-no-constrain", "--reml-no-constrain\n", &S::no_constrain),
      integer_row("--reml-maxit", "--reml-maxit %d\n", &S::maxit)
          .check(before, in_range(1, 100000),
                 "Error: --reml-maxit should be within the range from 1 to 100000.\n"),
      // Rejected by the entry: the analyses always see these switches off.
      switch_row("--reml-bendV", nullptr, &S::bendV),
      switch_row("--reml-force-converge", nullptr, &S::force_converge),
      switch_row("--reml-allow-no-converge", nullptr, &S::allow_no_converge),
      switch_row("--reml-bivar-nocove", nullptr),
      switch_row("--reml-bivar-no-constrain", nullptr),
      switch_row("--no-preadj-covar", "--no-preadj-covar \n", &S::no_preadj_covar),

      // ---- data transforms and analysis requests ----
      special_row("--m2beta", parse_conversion, "--m2beta \n").writing(setting_refs(&S::m2beta)),
      special_row("--beta2m", parse_conversion, "--beta2m \n").writing(setting_refs(&S::beta2m)),
      switch_row("--diff", "--diff \n", &S::diff),
      integer_row("--refactor", "--refactor %d\n", &S::n_components)
          .check(before, above(0), "Error: --refactor should over 0.\n")
          .also(&S::refactor),
      integer_row("--celltype-num", "--celltype-num %d\n", &S::celltype_num)
          .check(before, above(0), "Error: --celltype-num should over 0.\n"),
      integer_row("--dmr-num", "--dmr-num %d\n", &S::dmr_num)
          .check(before, above(0), "Error: --dmr-num should over 0.\n"),
      integer_row("--autosome-num", "--autosome-num %d\n", &S::autosome_num)
          .check(before, in_range(1, 100),
                 "Error: invalid number specified after the option --autosome-num.\n"),
      file_row("--update-opi", "--update-opi %s\n", &S::update_opi, before),
      optional_integer_row("--pca", "--pca %d\n", &S::n_components, &S::pca)
          .check(before, above(0),
                 "Error: the value to be specified after --pca should be positive.\n"),
      switch_row("--assoc", "--assoc \n", &S::assoc),
      switch_row("--linear", "--linear \n", &S::linear),
      number_row("--sd-min", "--sd-min %lf\n", &S::sd_min)
          .check(after, in_range(0, 1),
                 "Error: --sd-min should be within the range from 0 to 1.\n"),
  };
}
