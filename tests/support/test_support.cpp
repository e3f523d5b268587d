/*
 * Runs child processes with their output captured in temporary files, and does the small file,
 * directory and text chores of the tests. The varn runners only build an argument list and hand it
 * to run_program, which forks, waits for the child and reads both captured streams back. Failed
 * setup and failed writes throw std::runtime_error, while the readers give an empty result for a
 * file that cannot be opened.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

std::string slurp_and_remove(const std::string& path) {
  std::string text = read_file(path);
  unlink(path.c_str());
  return text;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const std::string& workdir,
                      const std::vector<std::string>& env) {
  RunResult result;
  std::string mkdir_cmd = "mkdir -p '" + workdir + "'";
  if (std::system(mkdir_cmd.c_str()) != 0) throw std::runtime_error("cannot create " + workdir);
  // mkstemp replaces the X's in place, so these arrays must be writable; afterwards they hold the
  // real names that the capture files are read back from.
  char out_tpl[] = "/tmp/varn_test_outXXXXXX";
  char err_tpl[] = "/tmp/varn_test_errXXXXXX";
  int out_fd = mkstemp(out_tpl);
  int err_fd = mkstemp(err_tpl);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A failed chdir and a failed execvp both end in status 127, as in a shell. _exit skips the
    // exit handlers and the unflushed stdio buffers that fork copied from the test process.
    if (chdir(workdir.c_str()) != 0) _exit(127);
    // Files rather than pipes take the output, so the child can write more than a pipe holds while
    // the parent just waits.
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    close(out_fd);
    close(err_fd);
    // putenv keeps the pointer it is given, so each entry needs a copy of its own that lives until
    // exec.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child ended by SIGTERM (15) gives 128 + 15 = 143.
  if (WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    result.status = 128 + WTERMSIG(wstatus);
  result.out = slurp_and_remove(out_tpl);
  result.err = slurp_and_remove(err_tpl);
  return result;
}

RunResult run_varn(const std::vector<std::string>& args, const std::string& workdir,
                   const std::vector<std::string>& env) {
  std::vector<std::string> argv{varn_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, workdir, env);
}

RunResult run_varn_with_file_limit(const std::vector<std::string>& args, const std::string& workdir,
                                   int blocks) {
  // After sh -c and its script, the next argument becomes $0 and the rest $@, so the shell execs
  // the binary with the arguments unchanged. Both the limit and the ignored signal carry over the
  // exec.
  std::vector<std::string> argv{"sh", "-c",
                                "ulimit -f " + std::to_string(blocks) +
                                    "; trap '' XFSZ; exec \"$0\" \"$@\"",
                                varn_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, workdir);
}

std::string make_temp_dir(const std::string& tag) {
  std::string tpl = "/tmp/varn_" + tag + "_XXXXXX";
  std::vector<char> buf(tpl.begin(), tpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return std::string(buf.data());
}

void remove_tree(const std::string& path) {
  // A search from position 0 backwards can match only at the start, so this tests for the prefix
  // that make_temp_dir gives its names.
  if (path.rfind("/tmp/varn_", 0) != 0) return;  // never remove anything else
  std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) { /* best effort */ }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

long ended_process_id() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, the ended child stays a zombie and its pid still counts as in use.
  waitpid(child, &status, 0);
  return static_cast<long>(child);
}

std::vector<std::string> directory_entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// True for directories as well; a symbolic link counts only when its target exists.
bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> split_ws(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream ss(line);
  std::string w;
  while (ss >> w) words.push_back(w);
  return words;
}

std::vector<std::string> split_at(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0, at;
  // "a,,b" split at a comma gives "a", "" and "b"; an empty line gives one empty field.
  while ((at = line.find(separator, start)) != std::string::npos) {
    fields.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::vector<std::vector<std::string>> read_tab_table(const std::string& path,
                                                     const std::string& header) {
  const std::vector<std::string> lines = read_lines(path);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return one. The rows are therefore returned even under a wrong header.
  EXPECT_FALSE(lines.empty()) << path;
  if (!lines.empty()) {
    EXPECT_EQ(lines[0], header) << path;
  }
  std::vector<std::vector<std::string>> rows;
  for (std::size_t k = 1; k < lines.size(); ++k) rows.push_back(split_at(lines[k], '\t'));
  return rows;
}

bool text_contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

std::string test_data(const std::string& name) { return std::string(VARN_TEST_DATA) + "/" + name; }
std::string source_path(const std::string& rel) { return std::string(VARN_SOURCE_DIR) + "/" + rel; }
std::string varn_binary() { return VARN_BINARY; }

}  // namespace testing_support

