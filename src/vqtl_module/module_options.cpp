/*
 * Reads the module's command line into vqtl_args. A table pairs each option word with the field it
 * fills, and vqtl_parse_args_legacy walks the words through it, echoing them to a module log that
 * it opens and closes itself. The name of that log comes from a separate scan made beforehand, so
 * that errors of the parse can already be logged. Failures are left in the error field for the
 * caller; the thread limit and the argument checks are separate steps that work on the filled
 * structure.
 */
#include "vqtl_module/module_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cis_window.h"
#include "base/cpu_limits.h"
#include "base/log.h"
#include "base/text_utils.h"
#include "vqtl_module/module_log.h"

namespace {

enum class Kind { flag, help, text, integer, number };

// At most one member pointer is set, the one that matches kind; flag and help rows have none. The
// parser also compares these pointers to recognise single options such as --mem.
struct OptionRow {
  const char* name;
  Kind kind;
  const char* vqtl_args::*text;
  int32_t vqtl_args::*integer;
  float vqtl_args::*number;
};

OptionRow flag(const char* name) { return {name, Kind::flag, nullptr, nullptr, nullptr}; }
OptionRow text(const char* name, const char* vqtl_args::*f) {
  return {name, Kind::text, f, nullptr, nullptr};
}
OptionRow integer(const char* name, int32_t vqtl_args::*f) {
  return {name, Kind::integer, nullptr, f, nullptr};
}
OptionRow number(const char* name, float vqtl_args::*f) {
  return {name, Kind::number, nullptr, nullptr, f};
}

// Words are matched whole, so the order of rows does not matter. A flag row only makes its word
// known: what the flag sets is written out in vqtl_parse_args_legacy, where a new flag needs its
// own line.
const OptionRow kRows[] = {
    flag("--vqtl"),
    {"--help", Kind::help, nullptr, nullptr, nullptr},
    text("--vqtl-mtd", &vqtl_args::mtd),
    text("--geno", &vqtl_args::geno),
    text("--pheno", &vqtl_args::pheno),
    text("--pheno-bod", &vqtl_args::pheno_bod),
    integer("--thread-num", &vqtl_args::thread_num),
    integer("--start-var", &vqtl_args::start_var),
    integer("--end-var", &vqtl_args::end_var),
    integer("--start-probe", &vqtl_args::start_probe),
    integer("--end-probe", &vqtl_args::end_probe),
    integer("--task-num", &vqtl_args::task_num),
    integer("--task-id", &vqtl_args::task_id),
    flag("--trans"),
    integer("--trans-wind", &vqtl_args::trans_wind),
    flag("--cis"),
    integer("--cis-wind", &vqtl_args::cis_wind),
    number("--pthresh", &vqtl_args::pthresh),
    number("--mem", &vqtl_args::mem_gb),
    text("--out", &vqtl_args::out),
    text("--outformat", &vqtl_args::outformat),
};

// A base-10 integer at the start of the word (text after it ignored, no
// number reads as 0), clamped to the 32-bit range.
int32_t leading_integer(const char* word) {
  errno = 0;
  long v = std::strtol(word, nullptr, 10);
  // strtol stops at the limits of long, so even a longer number ends at a 32-bit limit: 3000000000
  // gives 2147483647.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A whole number word of gigabytes that is above 0 also in single
// precision (and finite there).
bool positive_gigabytes(const char* word) {
  double v = 0;
  if (!parse_finite_number(word, v)) return false;
  // The option is stored as a float: 1e-60 would become 0 there and 1e60 infinite, though both are
  // valid doubles.
  const float f = static_cast<float>(v);
  return f > 0 && !std::isinf(f);
}

// Zeroing leaves the text options null and mem_gb at 0, both meaning "not given"; for the index
// and task options -1 has that meaning.
void set_defaults(vqtl_args* a) {
  std::memset(a, 0, sizeof *a);
  a->thread_num = 1;
  a->start_var = a->end_var = a->start_probe = a->end_probe = -1;
  a->task_num = a->task_id = -1;
  a->trans_wind = 5000000;
  a->cis = 1;
  a->cis_wind = 2000000;
  a->pthresh = 0.5f;
}

const OptionRow* find_row(const char* word) {
  for (const OptionRow& row : kRows)
    if (std::strcmp(row.name, word) == 0) return &row;
  return nullptr;
}

// The log name the command line asks for, before the check against the run
// log.
int requested_logfilename(int argc, char** argv, char* name) {
  const char* out = nullptr;
  int n = -1, k = -1;
  for (int i = 0; i < argc; ++i) {
    const bool takes_value = std::strcmp(argv[i], "--task-num") == 0 ||
                             std::strcmp(argv[i], "--task-id") == 0 ||
                             std::strcmp(argv[i], "--out") == 0;
    // An option that ends the command line has no value and is passed over here; reporting it is
    // left to the parser.
    if (!takes_value || i + 1 >= argc) continue;
    if (std::strcmp(argv[i], "--out") == 0)
      out = argv[i + 1];
    else if (std::strcmp(argv[i], "--task-num") == 0)
      n = leading_integer(argv[i + 1]);
    else
      k = leading_integer(argv[i + 1]);
    // Skips the value, so that a value spelled like an option is not taken for one.
    ++i;
  }
  int len;
  // With --out run, task 3 of 10 logs to run_10_3.log, a task number of 10 without an id to
  // run_10_1.log, and an id alone to run.log. Numbers of 0 or below count as not given.
  if (!out)
    len = std::snprintf(name, VQTL_NAME_LEN, "varn.log");
  else if (n > 0 && k > 0)
    len = std::snprintf(name, VQTL_NAME_LEN, "%s_%d_%d.log", out, n, k);
  else if (n > 0)
    len = std::snprintf(name, VQTL_NAME_LEN, "%s_%d_1.log", out, n);
  else
    len = std::snprintf(name, VQTL_NAME_LEN, "%s.log", out);
  // snprintf returns the length the full name needs, so a name that was cut short is refused.
  return len >= 0 && len < VQTL_NAME_LEN ? 0 : -1;
}

// True when `path` is the file the program's run log writes to.
bool is_run_log(const char* path) {
  if (!logfile) return false;
  struct stat open_log, named;
  // Device and inode are compared, not names, so another spelling of the path or a link is
  // recognised too. A path that cannot be examined, such as a file not yet created, counts as
  // different.
  if (fstat(fileno(logfile), &open_log) != 0 || stat(path, &named) != 0) return false;
  return open_log.st_dev == named.st_dev && open_log.st_ino == named.st_ino;
}

}  // namespace

// `name` must have room for VQTL_NAME_LEN bytes. The result is 0, or -1 when the name does not
// fit.
int get_logfilename(int argc, char** argv, char* name) {
  if (requested_logfilename(argc, argv, name) != 0) return -1;
  if (!is_run_log(name)) return 0;
  // "<x>.log" becomes "<x>.vqtl.log".
  std::size_t len = std::strlen(name);
  // Replacing the four characters of ".log" by nine adds five: "run.log" grows from 7 to 12
  // characters. The 10 bytes copied include the terminator.
  if (len + 5 >= static_cast<std::size_t>(VQTL_NAME_LEN)) return -1;
  std::memcpy(name + len - 4, ".vqtl.log", 10);
  return 0;
}

vqtl_args* vqtl_parse_args_legacy(int argc, char** argv, const char* method, vqtl_args* a) {
  set_defaults(a);
  // The options are parsed only when this sum is 2, as for one --vqtl and one --vqtl-mtd naming
  // this method. With any other sum the defaults stay, so geno is null and the error field is set
  // without a message.
  int asked = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vqtl") == 0) ++asked;
    if (std::strcmp(argv[i], "--vqtl-mtd") == 0 && i + 1 < argc &&
        std::strcmp(argv[i + 1], method) == 0)
      ++asked;
  }
  char logname[VQTL_NAME_LEN];
  const bool have_log = get_logfilename(argc, argv, logname) == 0;
  // A log that cannot be opened does not stop the parse; the messages then reach the screen only.
  if (have_log) vqtl_log_open(logname);
  if (asked == 2) {
    bool cis_given = false;
    for (int i = 1; i < argc && !a->error; ++i) {
      const char* word = argv[i];
      const OptionRow* row = find_row(word);
      if (!row) {
        vqtl_error_both("option %s not recgnized.\n", word);
        a->error = 1;
        break;
      }
      if (row->kind == Kind::help) {
        a->error = 1;
        break;
      }
      if (row->kind == Kind::flag) {
        if (std::strcmp(word, "--vqtl") == 0) a->vqtl = 1;
        if (std::strcmp(word, "--trans") == 0) {
          a->trans = 1;
          a->cis = 0;
        }
        if (std::strcmp(word, "--cis") == 0) {
          a->cis = 1;
          cis_given = true;
        }
        vqtl_both("%s\n", word);
        continue;
      }
      // A following word that starts with two dashes counts as a missing value, while a negative
      // number such as -1 is accepted.
      if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
        vqtl_error("%s need a argument.\n", word);
        a->error = 1;
        break;
      }
      const char* value = argv[++i];
      // 0 stands for "not given" (three quarters of memory): a --mem of 0,
      // below 0 or not a number would silently run with that default.
      if (row->number == &vqtl_args::mem_gb && !positive_gigabytes(value)) {
        vqtl_error_both("--mem should be a number of gigabytes above 0, not %s.\n", value);
        a->error = 1;
        break;
      }
      // Only the pointer is kept, so argv must outlive the structure.
      if (row->kind == Kind::text) a->*row->text = value;
      if (row->kind == Kind::integer) a->*row->integer = leading_integer(value);
      if (row->kind == Kind::number) a->*row->number = std::strtof(value, nullptr);
      vqtl_both("%s %s\n", word, value);
      // The module reads its windows in bp, where the program's options of
      // the same names are in Kb: a window in Kb that was meant as bp shows
      // as a width beyond any chromosome.
      if (row->integer == &vqtl_args::cis_wind) {
        const std::string warning = wide_cis_window_warning(a->cis_wind, "bp", 1);
        if (!warning.empty()) vqtl_both("%s", warning.c_str());
      }
    }
    // --trans clears cis when it is met, so --cis is applied again after the loop; given together,
    // both stay set in either order.
    if (cis_given) a->cis = 1;
    // Without --trans the threshold becomes 1 whatever --pthresh said; the default of 0.5 or a
    // given value holds only with --trans.
    if (a->cis && !a->trans) a->pthresh = 1.0f;
  }
  vqtl_log_close();
  // This also runs when nothing was parsed. --pheno alone passes here and is refused later by
  // vqtl_check_args.
  if (!a->geno || (!a->pheno_bod && !a->pheno)) {
    // Unless the parse already stopped (a help request, a word it does not
    // know, a missing value), say which input the help text comes for.
    if (asked == 2 && !a->error)
      vqtl_error("Error: %s missing: the module needs the genotypes (--geno, a PLINK prefix) and the "
                 "omics data (--pheno-bod, a BOD prefix).\n",
                 !a->geno && !a->pheno_bod && !a->pheno ? "--geno and --pheno-bod are"
                 : !a->geno                              ? "--geno is"
                                                         : "--pheno-bod is");
    a->error = 1;
  }
  return a;
}

// Prints straight to standard output, so the help text does not enter the module log.
void vqtl_print_help() {
  static const char* const kLines[] = {
      "Help:",
      "--help         flag, print this message and exit.",
      "--vqtl         flag, use vqtl module.",
      "--vqtl-mtd      STR, vqtl methods. 'drm' for method DRM, 'svlm' for SVLM.",
      "--geno          STR, plink genotype files.",
      "--pheno         STR, phenotype file in plain text.(not supported yet)",
      "--pheno-bod     STR, phenotype files in bod file format.",
      "--thread-num    INT, number of threads to use, default is 1.",
      "--start-var     INT, index of first variant to calculate. default is 1.(not supported yet)",
      "--end-var       INT, last variant to calculate. default is last one (not supported yet)",
      "--start-probe   INT, index of first probe.(not supported yet)",
      "--end-probe     INT, last probe, defaulte is last probe.(not supported yet)",
      "--tast-num      INT, task number would like to divide.",
      "--tast-id       INT, task id.",
      "--trans        flag, only calculate trans region.(not supported yet)",
      "--trans-wind",
      "                INT, distance from probe in basepair to define as trans.(not supported yet)",
      "--cis           flag, only calculate cis region.(not supported yet)",
      "--cis-wind",
      "                INT, widow width in basepare defined as cis.(not supported yet)",
      "--pthresh     FLOAT, p value to filter beta1 t test result.",
      "--mem         FLOAT, GB, memoray used by program, default is 3/4 all memoray.",
      "--out           STR, output file name.",
      "--outformat     STR, output format, default is besd.(not supported yet)",
  };
  std::fputs("\n", stdout);
  for (const char* line : kLines) std::printf("%s\n", line);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// An empty warning means that the requested count may stand; otherwise the warning is reported and
// the count replaced by the usable one.
void vqtl_limit_threads(vqtl_args* a) {
  const CpuLimits limits = process_cpu_limits();
  const std::string warning = limits.thread_cap_warning(a->thread_num);
  if (warning.empty()) return;
  vqtl_both("%s", warning.c_str());
  a->thread_num = limits.usable();
}

int vqtl_check_args(const vqtl_args* a) {
  if (a->thread_num < 1) {
    vqtl_error_both("--thread-num should be at least 1.\n");
    return -1;
  }
  // Written as a negated comparison so that a NaN, for which every comparison is false, is refused
  // as well. 0 passes, since it stands for the default.
  if (!(a->mem_gb >= 0) || std::isinf(a->mem_gb)) {
    vqtl_error_both("--mem should be a number of gigabytes, 0 or more.\n");
    return -1;
  }
  if (!a->pheno_bod) {
    vqtl_error_both("--pheno is not supported yet; give the data as a BOD set with --pheno-bod.\n");
    return -1;
  }
  return 0;
}
