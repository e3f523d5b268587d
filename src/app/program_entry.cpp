#include "app/program_entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "app/accepted_flags.h"
#include "app/option.h"
#include "app/option_rows.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/startup.h"
#include "base/wait_policy.h"

#ifndef VARN_VERSION
#define VARN_VERSION "v1.2.0"
#endif

namespace {

#define VARN_STR2(x) #x
#define VARN_STR(x) VARN_STR2(x)
#if defined(__clang__)
#define VARN_COMPILER "clang " VARN_STR(__clang_major__) "." VARN_STR(__clang_minor__)
#elif defined(__GNUC__)
#define VARN_COMPILER "GCC " VARN_STR(__GNUC__) "." VARN_STR(__GNUC_MINOR__)
#else
#define VARN_COMPILER "an unknown compiler"
#endif

void print_banner() {
  const char* border = "*******************************************************************";
  const char* lines[] = {
      border,
      "* Varn (Variance components and association analysis of omics data)",
      nullptr,  // version line
      "* Build at " __DATE__ " " __TIME__ ", by " VARN_COMPILER,
      "* Omics data with genotypes and summary data: REML, ZUR, DAVARI, QTLs",
      "* This program comes with no warranty; check your results",
      "* Please report problems with the command line and the run log",
      border,
  };
  for (const char* line : lines) {
    if (line)
      std::printf("%s\n", line);
    else
      std::printf("* Version %s %s\n", VARN_VERSION, getOSName());
    std::fflush(stdout);
  }
}

// Takes the word after option `name` at index i (and moves past it); the
// option as the last word ends the run before any log exists. So does a
// value that is another option: it would name the log and the outputs after
// that option (--out --reml writing "--reml_1_1.log") while the option
// itself is lost.
const char* take_value(int argc, char* argv[], int& i, const char* name) {
  if (i >= argc) {
    std::printf("Please verify the flag %s: \n", name);
    TERMINATE();
  }
  if (has_prefix(argv[i], "--")) refuse_option_as_value(name, argv[i]);
  return argv[i++];
}

void write_start_lines(time_t start) {
  char when[100] = "";
  std::strftime(when, sizeof when, "%H:%M:%S %Z on %a %b %d %Y", std::localtime(&start));
  logprintf("Analysis started at %s. \n", when);
  char host[256];
  if (gethostname(host, sizeof host) == 0) {
    host[sizeof host - 1] = '\0';
    logprintf("Hostname: %s\n", host);
  }
}

// The listing of a run without arguments: on the screen four names a line,
// in the log all on one line.
[[noreturn]] void list_accepted_flags() {
  logprintf("Flags include:\n");
  for (std::size_t k = 0; k < ACCEPTED_FLAG_COUNT; ++k) {
    logprintf("%s,", accepted_flags[k]);
    if ((k + 1) % 4 == 0) std::printf("\n");
  }
  logprintf("\n");
  TERMINATE();
}

void check_option_names(int argc, char* argv[]) {
  for (int i = 0; i < argc; ++i)
    if (has_prefix(argv[i], "--") && !is_accepted_flag(argv[i])) fatal("%s: Invalid option\n", argv[i]);
}

}  // namespace

const char* getOSName() {
#if defined(__linux__)
  return "Linux";
#elif defined(__APPLE__)
  return "Mac OSX";
#elif defined(__unix__)
  return "Unix";
#else
  return "Other";
#endif
}

LogNameOptions scan_log_name_options(int argc, char* argv[]) {
  LogNameOptions names;
  // Each test sees the word the previous one left current (a value is never
  // an option: take_value refuses one that begins with "--").
  for (int i = 0; i < argc;) {
    const char* word = argv[i++];
    if (std::strcmp(word, "--out") == 0) {
      word = take_value(argc, argv, i, "--out");
      names.out = word;
    }
    if (std::strcmp(word, "--task-num") == 0) {
      word = take_value(argc, argv, i, "--task-num");
      names.task_num = word;
    }
    if (std::strcmp(word, "--task-id") == 0) names.task_id = take_value(argc, argv, i, "--task-id");
  }
  return names;
}

std::string log_file_name(const LogNameOptions& names) {
  if (names.out.empty()) return "varn.log";
  return names.out + "_" + names.task_num + "_" + names.task_id + ".log";
}

std::string log_directory_to_create(const std::string& log_name) {
  if (log_name.size() >= 1024) return "";
  std::size_t slash = log_name.rfind('/');
  if (slash == std::string::npos || slash == 0 || log_name[slash - 1] == '.') return "";
  return log_name.substr(0, slash);
}

std::string format_elapsed(long seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld:%ld:%ld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
  return text;
}

int run_entry(int argc, char* argv[], OptionParser parse) {
  exit_on_escaped_exceptions();
  remove_outputs_on_signals();
  try {
    print_banner();
    const std::string log_name = log_file_name(scan_log_name_options(argc, argv));
    const std::string log_dir = log_directory_to_create(log_name);
    if (!log_dir.empty()) mkdir_p(log_dir.c_str(), 0700);  // a failure shows when the open fails
    logfile = std::fopen(log_name.c_str(), "w");
    if (!logfile) {
      std::printf("Error: Failed to open log file %s.\n", log_name.c_str());
      TERMINATE();
    }
    const time_t start = std::time(nullptr);
    write_start_lines(start);
    if (argc < 2) list_accepted_flags();
    check_option_names(argc, argv);
    std::printf("Logging to %s.\n", log_name.c_str());
    mem_left = static_cast<int64_t>(getAllocMB_Plink(getMemSize_Plink()));
    logprintf("\nOptions:\n");
    parse(argc, argv);
    const time_t end = std::time(nullptr);
    logprintf("\nAnalysis finished: %s \nComputational time: %s\n", std::ctime(&end),
              format_elapsed(static_cast<long>(end - start)).c_str());
    close_log();
  } catch (...) {
    terminate_on_exception(std::current_exception());
  }
  return 0;
}

int varn_main(int argc, char* argv[]) {
  restart_with_short_waiting(argv);
  return run_entry(argc, argv, option);
}
