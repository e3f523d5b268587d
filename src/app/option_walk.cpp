// The walk over the command line and the generic parse steps of the option
// table.
#include "app/option_walk.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/option_rows.h"
#include "base/chromosome_codes.h"
#include "base/log.h"
#include "base/random_numbers.h"
#include "base/startup.h"

// ---- walk state ----

const char* Walk::take_value(const OptionRow& row) {
  // A step calls this only once it needs a value, so an option that is the last word ends in the
  // verify message instead of reading past argv.
  if (i + 1 >= argc) verify_flag(row);
  // Moving i makes the walk resume after the value, and updating word means the rows further down
  // the table are compared with the value, not the option.
  ++i;
  word = argv[i];
  return word;
}

// Only a leading "--" rules a word out, so a negative number such as -5 still counts as a value.
bool Walk::value_follows() const { return i + 1 < argc && !has_prefix(argv[i + 1], "--"); }

// ---- accepted ranges ----

bool Accepted::contains(double v) const {
  // Both comparisons are false for NaN, so NaN is outside every range.
  bool above_lo = lo_open ? v > lo : v >= lo;
  bool below_hi = hi_open ? v < hi : v <= hi;
  return above_lo && below_hi;
}

Accepted in_range(double lo, double hi) { return {lo, hi, false, false}; }
Accepted open_range(double lo, double hi) { return {lo, hi, true, true}; }
// Leaves hi and hi_open at the defaults of Accepted. above(0) refuses 0 itself, while at_least(0)
// accepts it.
Accepted above(double lo) {
  Accepted a;
  a.lo = lo;
  a.lo_open = true;
  return a;
}
Accepted at_least(double lo) {
  Accepted a;
  a.lo = lo;
  return a;
}

// ---- row modifiers ----

OptionRow OptionRow::also(bool Settings::*f) const {
  // Fills flag first and flag2 second. A row has room for two flags, so one more call would
  // replace flag2.
  return flag ? with(&OptionRow::flag2, f) : with(&OptionRow::flag, f);
}

// Only records the check. The generic steps honour it through store_checked, whereas a special
// row's step has to call check_range itself.
OptionRow OptionRow::check(CheckTime when, Accepted range, const char* message) const {
  return with(&OptionRow::range_check, when)
      .with(&OptionRow::accepted, range)
      .with(&OptionRow::range_message, message);
}

OptionRow OptionRow::files(CheckTime when) const { return with(&OptionRow::file_check, when); }
OptionRow OptionRow::without_value_check() const { return with(&OptionRow::value_check, false); }
OptionRow OptionRow::verify_as(const char* shown) const {
  return with(&OptionRow::verify_name, shown);
}
OptionRow OptionRow::to_screen_only() const { return with(&OptionRow::screen_only, true); }
OptionRow OptionRow::as_unsigned() const { return with(&OptionRow::unsigned_echo, true); }
OptionRow OptionRow::in_module_echoed(const char* shown) const {
  return with(&OptionRow::module_echo, shown);
}
// Names the settings a special step writes in its own code, which written_settings could not find
// from the row's member pointers.
OptionRow OptionRow::writing(std::vector<SettingRef> settings) const {
  return with(&OptionRow::sets, std::move(settings));
}
OptionRow OptionRow::in_every_run() const { return with(&OptionRow::every_run, true); }

std::vector<SettingRef> written_settings(const OptionRow& row) {
  std::vector<SettingRef> written = row.sets;
  if (row.text) written.push_back(setting_ref(row.text));
  if (row.integer) written.push_back(setting_ref(row.integer));
  if (row.number) written.push_back(setting_ref(row.number));
  if (row.flag) written.push_back(setting_ref(row.flag));
  if (row.flag2) written.push_back(setting_ref(row.flag2));
  return written;
}

// ---- helpers ----

void refuse_option_as_value(const char* option, const char* word) {
  fatal("Please verify the flag %s: \nError: %s needs a value, but the word after it, %s, is an "
        "option.\n",
        option, option, word);
}

void verify_flag(const OptionRow& row) {
  fatal("Please verify the flag %s: \n", row.verify_name ? row.verify_name : row.name);
}

// strtol reads only the leading number, so "12abc" gives 12 and "4.7" gives 4. A word with no
// leading number ends in the verify message.
int integer_value(Walk& w, const OptionRow& row) {
  const char* word = w.take_value(row);
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good number
  // look out of range.
  errno = 0;
  long v = std::strtol(word, &end, 10);
  if (end == word) verify_flag(row);  // no number at the start of the word
  // A number beyond the 32-bit range would otherwise wrap to an unrelated value.
  if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    verify_flag(row);
  return static_cast<int>(v);
}

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The range test is written as a negation so that
// NaN, which fails every comparison, is refused before the cast.
int truncated_integer(const OptionRow& row, double value) {
  double t = std::trunc(value);
  // Not a number, or beyond the 32-bit range: no integer to take.
  if (!(t >= std::numeric_limits<int>::min() && t <= std::numeric_limits<int>::max()))
    verify_flag(row);
  return static_cast<int>(t);
}

double number_value(Walk& w, const OptionRow& row) {
  const char* word = w.take_value(row);
  char* end = nullptr;
  double v = std::strtod(word, &end);
  if (end == word) verify_flag(row);
  return v;
}

// Returns a letter's code or the leading number. A word with neither gives 0, which
// parse_chromosome refuses along with negative codes.
int chromosome_code(const char* word) {
  // Only the first character is looked at for the letters: "Xyz" is X.
  int32_t letter;
  // The empty word is tested first because the one-character view would otherwise cover the
  // terminator.
  if (word[0] != '\0' && chromosome_word_code(std::string_view(word, 1), letter)) return letter;
  // Clamped, so that a number beyond the 32-bit range cannot wrap to a real
  // chromosome code.
  long v = std::strtol(word, nullptr, 10);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

void check_range(const OptionRow& row, double value) {
  if (!row.accepted.contains(value)) fatal("%s", row.range_message);
}

namespace {

// Prints whatever logbuf holds, so the caller must fill it immediately before.
void write_echo(const OptionRow& row) {
  if (row.screen_only)
    std::fputs(logbuf, stdout);
  else
    logprintb();
}

// The row's echo format is fixed text of the table, never outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename T>
void echo_value(const OptionRow& row, T value) {
  // The type of value must match the conversion in row.echo (%s for text, %d for int, %f or %lf
  // for double). The compiler's format warnings are off here, so a mismatch in the table goes
  // unreported.
  if (!row.echo) return;
  std::snprintf(logbuf, MAX_LINE_BUF, row.echo, value);
  write_echo(row);
}
#pragma GCC diagnostic pop

// Flags are only ever turned on here, so repeating an option changes nothing.
void set_flags(Walk& w, const OptionRow& row) {
  if (row.flag) w.s.*row.flag = true;
  if (row.flag2) w.s.*row.flag2 = true;
}

// ---- generic parse steps ----

void parse_switch(Walk& w, const OptionRow& row) {
  set_flags(w, row);
  echo_line(row);
}

// The setting keeps the pointer into argv, not a copy, so argv must outlive the Settings. The "--"
// test comes before the file check, so a swallowed option is reported as a missing value and not
// looked up as a file.
void parse_text(Walk& w, const OptionRow& row) {
  const char* value = w.take_value(row);
  if (row.value_check && has_prefix(value, "--")) verify_flag(row);
  if (row.file_check == CheckTime::before_echo) FileExist(value);
  if (row.text) w.s.*row.text = value;
  echo_text(row, value);
  if (row.file_check == CheckTime::after_echo) FileExist(value);
  set_flags(w, row);
}

template <typename T>
void store_checked(Walk& w, const OptionRow& row, T value) {
  // A before_echo check stops a bad value before it is stored or shown: --reml-alg 3 prints just
  // the error. With after_echo, --maf 0.7 first echoes its line and then fails.
  if (row.range_check == CheckTime::before_echo) check_range(row, value);
  // In a module run the row's module_echo replaces its format. The changed row is a temporary that
  // this reference keeps alive to the end of the function.
  const OptionRow& shown =
      w.module_run && row.module_echo ? row.with(&OptionRow::echo, row.module_echo) : row;
  if constexpr (std::is_same_v<T, int>) {
    if (row.integer) w.s.*row.integer = value;
    echo_integer(shown, value);
  } else {
    if (row.number) w.s.*row.number = value;
    echo_number(shown, value);
  }
  if (row.range_check == CheckTime::after_echo) check_range(row, value);
  set_flags(w, row);
}

void parse_integer(Walk& w, const OptionRow& row) { store_checked(w, row, integer_value(w, row)); }

void parse_number(Walk& w, const OptionRow& row) { store_checked(w, row, number_value(w, row)); }

// Needs row.integer to be set, as it is written without a test. The echo shows the word as typed,
// so X stays X and not its numeric code.
void parse_chromosome(Walk& w, const OptionRow& row) {
  const char* value = w.take_value(row);
  int code = chromosome_code(value);
  if (has_prefix(value, "--")) verify_flag(row);
  if (code <= 0) fatal("%s", row.range_message);
  w.s.*row.integer = code;
  echo_text(row, value);
  set_flags(w, row);
}

void parse_optional_integer(Walk& w, const OptionRow& row) {
  // Without a value the setting keeps what it already holds, and that is still range-checked and
  // echoed. Since --refactor and --pca share n_components, "--refactor 5 --pca" echoes 5 for
  // --pca.
  if (w.value_follows()) w.s.*row.integer = integer_value(w, row);
  store_checked(w, row, w.s.*row.integer);
}

}  // namespace

void echo_line(const OptionRow& row) {
  if (!row.echo) return;
  // The echo text goes through "%s", so a percent sign in it is printed as it stands.
  std::snprintf(logbuf, MAX_LINE_BUF, "%s", row.echo);
  write_echo(row);
}

void echo_text(const OptionRow& row, const char* value) { echo_value(row, value); }

void echo_integer(const OptionRow& row, int value) {
  // A negative value is shown modulo 2^32 on such rows: -1 appears as 4294967295. The stored
  // setting is not affected.
  if (row.unsigned_echo)
    echo_value(row, static_cast<unsigned int>(value));
  else
    echo_value(row, value);
}

void echo_number(const OptionRow& row, double value) { echo_value(row, value); }

// ---- row builders ----

OptionRow special_row(const char* name, ParseStep step, const char* echo) {
  // The other builders start from this row, so a field they don't set keeps its OptionRow default.
  OptionRow r;
  r.name = name;
  r.parse = step;
  r.echo = echo;
  return r;
}

OptionRow switch_row(const char* name, const char* echo, bool Settings::*flag,
                     bool Settings::*flag2) {
  return special_row(name, parse_switch, echo)
      .with(&OptionRow::flag, flag)
      .with(&OptionRow::flag2, flag2);
}

OptionRow text_row(const char* name, const char* echo, const char* Settings::*text) {
  return special_row(name, parse_text, echo).with(&OptionRow::text, text);
}

OptionRow file_row(const char* name, const char* echo, const char* Settings::*text,
                   CheckTime file_check) {
  return text_row(name, echo, text).files(file_check);
}

OptionRow integer_row(const char* name, const char* echo, int Settings::*value) {
  return special_row(name, parse_integer, echo).with(&OptionRow::integer, value);
}

OptionRow number_row(const char* name, const char* echo, double Settings::*value) {
  return special_row(name, parse_number, echo).with(&OptionRow::number, value);
}

OptionRow chromosome_row(const char* name, const char* echo, int Settings::*value,
                         const char* message) {
  // parse_chromosome tests the code itself and takes only the message from the row, so accepted
  // plays no part.
  return special_row(name, parse_chromosome, echo)
      .with(&OptionRow::integer, value)
      .with(&OptionRow::range_message, message);
}

OptionRow optional_integer_row(const char* name, const char* echo, int Settings::*value,
                               bool Settings::*flag) {
  // The parse step must be set after integer_row, which installs parse_integer.
  return integer_row(name, echo, value)
      .with(&OptionRow::parse, ParseStep{parse_optional_integer})
      .with(&OptionRow::flag, flag);
}

// ---- the table and the walk ----

const std::vector<OptionRow>& option_rows() {
  // Built once, on the first call, and never changed afterwards, so the row addresses that
  // parse_options records stay valid.
  static const std::vector<OptionRow> rows = [] {
    std::vector<OptionRow> all = data_option_rows();
    std::vector<OptionRow> second = analysis_option_rows();
    all.insert(all.end(), second.begin(), second.end());
    return all;
  }();
  return rows;
}

// These globals live outside Settings, so without the reset a second parse in the same process
// would inherit the values of the first.
void reset_option_globals() {
  outfileName = nullptr;
  thread_num = 1;
  loud = false;
  prt_mid_rlt = false;
  remloasi = true;
  MOMENT_APPROX = 0;
}

// Scans the whole line ahead of the walk, because --vqtl-mtd may stand after options whose echo
// depends on module_run.
bool asks_for_module(int argc, char** argv) {
  for (int i = 0; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--vqtl-mtd") == 0 &&
        (std::strcmp(argv[i + 1], "drm") == 0 || std::strcmp(argv[i + 1], "svlm") == 0))
      return true;
  return false;
}

Settings parse_options(int argc, char** argv, std::vector<GivenOption>* given) {
  reset_option_globals();
  Settings s;
  s.simu_seed = -static_cast<double>(rand_seed());
  // The walk works on s itself, so what the steps write is in the Settings returned at the end.
  Walk w{argc, argv, 0, nullptr, s, asks_for_module(argc, argv)};
  const std::vector<OptionRow>& rows = option_rows();
  // i also moves inside the steps: for "prog --maf 0.01 --linear", --maf matches at 1, take_value
  // moves i to 2, and the loop goes on at 3.
  for (w.i = 0; w.i < argc; ++w.i) {
    w.word = argv[w.i];
    bool matched = false;
    // Every row is compared in turn, also after a match: a step that took a
    // value leaves that word as the one the later rows compare with.
    for (const OptionRow& row : rows)
      if (std::strcmp(w.word, row.name) == 0) {
        if (given) given->push_back({row.name, &row});
        matched = true;
        row.parse(w, row);
      }
    // An unknown option is not refused here, only recorded with a null row, and only if the caller
    // passed a list. Stray words without "--" are skipped silently.
    if (given && !matched && w.i > 0 && has_prefix(argv[w.i], "--"))
      given->push_back({argv[w.i], nullptr});
  }
  return s;
}
