// Helpers of the option-parser tests: building an argument vector from words,
// and running the parse in a child process to capture its log text, screen
// text and exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/option_walk.h"
#include "app/settings.h"
#include "base/log.h"
#include "support/test_support.h"

namespace option_testing {

// An argument vector ("varn" first) whose words live as long as the object.
class Args {
 public:
  explicit Args(const std::vector<std::string>& words);
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  int argc() const { return static_cast<int>(ptrs_.size()) - 1; }
  char** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> ptrs_;
};

struct ParseOutcome {
  int status = -1;     // exit status of the child
  std::string log;     // what reached the run log
  std::string screen;  // what reached standard output
};

// Runs `body(argc, argv)` on the argument vector of `words` in a child
// process whose working directory is `workdir`, with a fresh run log; the
// child ends with status 0 when `body` returns, or with the status of the
// fatal exit.
template <typename Body>
ParseOutcome run_in_child(const std::vector<std::string>& words, const std::string& workdir,
                          Body body);

// The same for the option walk alone.
ParseOutcome parse_in_child(const std::vector<std::string>& words, const std::string& workdir);

// ---- definitions ----
inline Args::Args(const std::vector<std::string>& words) {
  words_.push_back("varn");
  words_.insert(words_.end(), words.begin(), words.end());
  for (std::string& w : words_) ptrs_.push_back(w.data());
  ptrs_.push_back(nullptr);
}

template <typename Body>
ParseOutcome run_in_child(const std::vector<std::string>& words, const std::string& workdir,
                          Body body) {
  const std::string log_path = workdir + "/parse.log";
  const std::string screen_path = workdir + "/parse.out";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(workdir.c_str()) != 0) _exit(127);
    if (!std::freopen(screen_path.c_str(), "w", stdout)) _exit(127);
    logfile = std::fopen(log_path.c_str(), "w");
    if (!logfile) _exit(127);
    Args args(words);
    body(args.argc(), args.argv());
    std::fclose(logfile);
    std::fflush(stdout);
    _exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ParseOutcome outcome;
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.log = testing_support::read_file(log_path);
  outcome.screen = testing_support::read_file(screen_path);
  return outcome;
}

inline ParseOutcome parse_in_child(const std::vector<std::string>& words,
                                   const std::string& workdir) {
  return run_in_child(words, workdir, [](int argc, char** argv) { parse_options(argc, argv); });
}

}  // namespace option_testing
