// Helpers shared by the unit and end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include <unistd.h>

#include <cstdio>

namespace testing_support {

struct RunResult {
  int status = -1;        // exit status, or 128 + signal number
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
};

// Runs the varn binary with the given arguments in `workdir` (created when
// missing) and returns its exit status and captured streams. `env` entries
// of the form NAME=VALUE are added to the child's environment.
RunResult run_varn(const std::vector<std::string>& args, const std::string& workdir,
                   const std::vector<std::string>& env = {});

// run_varn with every file the run writes limited to `blocks` blocks of the
// shell's `ulimit -f` (512 or 1024 bytes each) and SIGXFSZ ignored, so that
// a write beyond the limit fails like a write to a full disk.
RunResult run_varn_with_file_limit(const std::vector<std::string>& args, const std::string& workdir,
                                   int blocks);

// Runs any program (argv[0] is looked up on PATH) the same way.
RunResult run_program(const std::vector<std::string>& argv, const std::string& workdir,
                      const std::vector<std::string>& env = {});

// A fresh, empty directory under the system's temporary directory; the
// name starts with `tag`. Removed by the caller with remove_tree when wanted.
std::string make_temp_dir(const std::string& tag);
void remove_tree(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
// The names of the entries of `dir` (none for a directory that cannot be
// opened), without "." and "..", in the order the system lists them.
std::vector<std::string> directory_entries(const std::string& dir);
// The pid of a child process that has already ended: no process runs
// under it (until the system hands it out again, which takes a while).
long ended_process_id();
std::vector<std::string> read_lines(const std::string& path);
std::vector<std::string> split_ws(const std::string& line);
// The fields of `line` between occurrences of `separator` (empty fields
// kept), for files whose separator is part of their format.
std::vector<std::string> split_at(const std::string& line, char separator);
// The data rows of a tab-separated table (each split with split_at) after
// its header, which must be `header`: a missing file or another header is a
// test failure.
std::vector<std::vector<std::string>> read_tab_table(const std::string& path,
                                                     const std::string& header);
// Whether `text` holds `what`.
bool text_contains(const std::string& text, const std::string& what);

// Paths of the source tree's fixtures and of the built binary.
std::string test_data(const std::string& name);
std::string source_path(const std::string& rel);
std::string varn_binary();

}  // namespace testing_support

// Death test of a fatal exit: the statement must end the process with status 1
// and its standard output (where the run's messages go) must match `regex`.
// Standard output is sent to standard error inside the dying child, which is
// the stream GoogleTest matches. Death tests fork by default; a forked copy
// of a process that has already run an OpenMP region hangs at its next one,
// so a test whose dying statement runs OpenMP code sets
// GTEST_FLAG_SET(death_test_style, "threadsafe") (the child then re-runs the
// test from its start, so state made before the statement must be
// reproducible).
#define VARN_EXPECT_FATAL(statement, regex)                                  \
  EXPECT_EXIT(                                                               \
      {                                                                      \
        std::fflush(stdout);                                                 \
        dup2(2, 1);                                                          \
        statement;                                                           \
      },                                                                     \
      ::testing::ExitedWithCode(1), regex)
