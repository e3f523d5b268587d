// The program entry: banner, run log, option-name check, memory budget,
// option parsing and dispatch, finish lines.
#pragma once

#include <string>

// The three command-line texts that name the run log, taken as written.
struct LogNameOptions {
  std::string out;            // --out; empty when absent
  std::string task_num = "1";  // --task-num
  std::string task_id = "1";   // --task-id
};

// Picks --out, --task-num and --task-id out of the whole argument vector
// (later occurrences win). One of them as the last word has no value: the
// run ends with "Please verify the flag %s: " on standard output.
LogNameOptions scan_log_name_options(int argc, char* argv[]);

// "varn.log" without an output prefix, else prefix_tasknum_taskid.log.
std::string log_file_name(const LogNameOptions& names);

// The directory to create for the log, or "" when none is created: a name
// without "/", a file directly under the root, a "." just before the last
// "/" (./res, ../res), or a name too long for the directory creation.
std::string log_directory_to_create(const std::string& log_name);

// Elapsed whole seconds as hours:minutes:seconds without leading zeros.
std::string format_elapsed(long seconds);

// The operating-system name shown in the banner.
const char* getOSName();

using OptionParser = void (*)(int argc, char* argv[]);

// One run: every step of the entry around `parse` (the option parser and
// the analysis it dispatches). Returns 0 after a completed run; every
// failure ends the process with status 1.
int run_entry(int argc, char* argv[], OptionParser parse);

// The process entry with the program's option parser.
int varn_main(int argc, char* argv[]);
