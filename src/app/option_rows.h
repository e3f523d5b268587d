// The option table: one row per option in parse order, each naming the parse
// step that handles it and where its value goes. Most rows use one of the
// generic steps (switch, text or file, integer, number, chromosome, optional
// integer); the few options with rules of their own have small bespoke steps.
#pragma once

#include <limits>
#include <vector>

#include "app/setting_refs.h"
#include "app/settings.h"

struct OptionRow;

// The state of the walk over the command line.
struct Walk {
  int argc;
  char** argv;
  int i;             // index of the current word
  const char* word;  // the word the remaining rows of this pass compare with
  Settings& s;
  // The command line asks for the variance-QTL module (--vqtl-mtd drm or
  // svlm), which reads some options again itself in units of its own.
  bool module_run = false;

  // Advances to the option's value word and makes it the current word; when
  // the command line ends first: "Please verify the flag %s: ".
  const char* take_value(const OptionRow& row);
  // True when a next word exists and does not begin with "--" (an optional
  // value is present).
  bool value_follows() const;
};

using ParseStep = void (*)(Walk&, const OptionRow&);

// When a check runs relative to the option's echo line.
enum class CheckTime { none, before_echo, after_echo };

// The values a range check accepts: an interval with open or closed ends.
struct Accepted {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  bool lo_open = false;
  bool hi_open = false;
  bool contains(double v) const;
};
Accepted in_range(double lo, double hi);    // lo <= v <= hi
Accepted open_range(double lo, double hi);  // lo < v < hi
Accepted above(double lo);                  // v > lo
Accepted at_least(double lo);               // v >= lo

struct OptionRow {
  const char* name = nullptr;
  ParseStep parse = nullptr;
  const char* echo = nullptr;         // echo format; null: the option is not echoed
  const char* module_echo = nullptr;  // the echo in a run of the variance-QTL module
  const char* verify_name = nullptr;  // name in the missing-value message (default: name)
  bool screen_only = false;           // echo to standard output only
  bool unsigned_echo = false;         // the echo prints the integer as unsigned
  bool value_check = true;            // refuse a text value beginning with "--"
  CheckTime file_check = CheckTime::none;
  CheckTime range_check = CheckTime::none;
  Accepted accepted;
  const char* range_message = nullptr;
  // Where the value goes (unused ones stay null).
  const char* Settings::*text = nullptr;
  int Settings::*integer = nullptr;
  double Settings::*number = nullptr;
  bool Settings::*flag = nullptr;   // set on after the value passed its checks
  bool Settings::*flag2 = nullptr;  // a second switch some options also set
  // The settings a bespoke step writes (the generic steps write the fields
  // above).
  std::vector<SettingRef> sets;
  // The option acts on every run, whatever the analysis (the output prefix,
  // the threads, the memory budget, the task split, the screen's detail and
  // the other switches held outside the settings record).
  bool every_run = false;

  // Modifiers used while building the table: a copy with one more setting.
  template <typename T, typename V>
  OptionRow with(T OptionRow::*field, V value) const {
    OptionRow r = *this;
    r.*field = value;
    return r;
  }
  OptionRow also(bool Settings::*f) const;
  OptionRow check(CheckTime when, Accepted range, const char* message) const;
  OptionRow files(CheckTime when) const;
  OptionRow without_value_check() const;
  OptionRow verify_as(const char* shown) const;
  OptionRow to_screen_only() const;
  OptionRow as_unsigned() const;
  // The echo format of a run of the variance-QTL module, for an option the
  // module reads in another unit than the program's analyses.
  OptionRow in_module_echoed(const char* echo) const;
  OptionRow writing(std::vector<SettingRef> settings) const;
  OptionRow in_every_run() const;
};

// The settings the option writes.
std::vector<SettingRef> written_settings(const OptionRow& row);

// ---- row builders ----
OptionRow switch_row(const char* name, const char* echo, bool Settings::*flag = nullptr,
                     bool Settings::*flag2 = nullptr);
OptionRow text_row(const char* name, const char* echo, const char* Settings::*text);
OptionRow file_row(const char* name, const char* echo, const char* Settings::*text,
                   CheckTime file_check);
OptionRow integer_row(const char* name, const char* echo, int Settings::*value);
OptionRow number_row(const char* name, const char* echo, double Settings::*value);
OptionRow chromosome_row(const char* name, const char* echo, int Settings::*value,
                         const char* message);
// An integer taken only when a word follows that does not begin with "--";
// the switch is set in both cases and the echo shows the value in force.
OptionRow optional_integer_row(const char* name, const char* echo, int Settings::*value,
                               bool Settings::*flag);
// A bespoke step; `echo` is the format it writes its echo line with.
OptionRow special_row(const char* name, ParseStep step, const char* echo = nullptr);

// ---- helpers for the bespoke steps ----
// Converts the value word of an integer or number option; a word that does
// not begin with a number ends the run with the missing-value message.
// An integer word outside the 32-bit range is refused the same way.
int integer_value(Walk& w, const OptionRow& row);
double number_value(Walk& w, const OptionRow& row);
// A number truncated toward zero to an integer; one that is not a number or
// lies beyond the 32-bit range ends the run with the missing-value message.
int truncated_integer(const OptionRow& row, double value);
// Chromosome code of a word: X/x 23, Y/y 24 (first character only), else the
// word read as an integer.
int chromosome_code(const char* word);
// The range check of the row, ending the run with its message on failure.
void check_range(const OptionRow& row, double value);
// "Please verify the flag %s: " for the row, then the fatal exit.
[[noreturn]] void verify_flag(const OptionRow& row);
// Ends the run for an option whose value word is another option: the
// missing-value line, then the cause. Before the log is open it writes to
// the screen only.
[[noreturn]] void refuse_option_as_value(const char* option, const char* word);
// Writes the row's echo line with one value (or none).
void echo_line(const OptionRow& row);
void echo_text(const OptionRow& row, const char* value);
void echo_integer(const OptionRow& row, int value);
void echo_number(const OptionRow& row, double value);

// The rows of the input, selection, phenotype, REML and transform options,
// and those of the simulation, quality-control, QTL, summary-data and DAVARI
// options; together, in this order, the parse order.
std::vector<OptionRow> data_option_rows();
std::vector<OptionRow> analysis_option_rows();
// The whole table in parse order.
const std::vector<OptionRow>& option_rows();
