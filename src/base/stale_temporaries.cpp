/*
 * Deletes what dead processes left behind, in two forms: single files, whose names carry pid and
 * host, and scratch directories, whose owner file carries them. Both removers first collect
 * candidate names, close the directory, and then check and delete one path at a time. The test in
 * stale decides for both, and it compares against the same host tag that mark_scratch_directory
 * writes. Nothing is locked, so a path that vanishes or resists deletion is skipped and left out
 * of the returned list.
 */
#include "base/stale_temporaries.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/output_files.h"

namespace {

// Used both to clean this host's tag and to check a parsed host. The two must accept the same set,
// or a name carrying the tag would no longer parse.
bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

bool all_digits(const std::string& text, std::size_t from, std::size_t to) {
  // An empty range is no number, so "a.tmp.1" is refused for its missing pid.
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The pid of a decimal text, or 0 when it is none (0 and 1 included: never
// a process that leaves temporaries).
long pid_of(const std::string& text) {
  if (text.empty() || text.size() > 10) return 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // strtol alone would accept leading blanks or a sign; file names have passed all_digits before
  // they get here.
  return *end == '\0' && v > 1 && v <= INT_MAX ? v : 0;
}

// Whether a temporary of output `final_name` belongs to the outputs of the
// prefix whose file name is `base`.
bool output_of(const std::string& final_name, const std::string& base) {
  if (final_name == base || final_name == base + "permutation.txt") return true;
  // With base "run1", "run1.txt" matches but "run10.txt" does not, because the character after the
  // base must be a dot. Something must also follow that dot.
  return final_name.size() > base.size() + 1 && final_name.compare(0, base.size(), base) == 0 &&
         final_name[base.size()] == '.';
}

// "dir/name" and the two parts of a prefix.
std::string joined(const std::string& dir, const std::string& name) {
  return dir == "." ? name : dir + "/" + name;
}
void split_prefix(const std::string& prefix, std::string& dir, std::string& base) {
  const std::size_t slash = prefix.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = prefix;
  } else {
    // "/out" keeps "/" as its directory instead of an empty string, while "res/out" gives "res"
    // and "out".
    dir = slash == 0 ? "/" : prefix.substr(0, slash);
    base = prefix.substr(slash + 1);
  }
}

// The host is tested for emptiness first because an unknown host would otherwise equal an empty
// tag. A pid since reused by a new process counts as running, so the leftover stays: doubt leads
// to keeping.
bool stale(const std::string& host, long pid) {
  return !host.empty() && host == temporary_host_tag() && pid > 1 && pid != static_cast<long>(getpid()) &&
         !process_is_running(pid);
}

const char* const kOwnerFile = "owner";

// The owner file of a scratch directory: "host=", "pid=" and "owner=" lines.
bool read_owner(const std::string& dir, std::string& host, long& pid, std::string& owner) {
  FILE* f = std::fopen(joined(dir, kOwnerFile).c_str(), "r");
  if (!f) return false;
  char line[4096];
  bool have_host = false, have_pid = false, have_owner = false;
  while (std::fgets(line, sizeof line, f)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.rfind("host=", 0) == 0) {
      host = text.substr(5);
      have_host = true;
    } else if (text.rfind("pid=", 0) == 0) {
      pid = pid_of(text.substr(4));
      // An unusable pid leaves the flag false, so the whole owner file is refused.
      have_pid = pid != 0;
    } else if (text.rfind("owner=", 0) == 0) {
      owner = text.substr(6);
      have_owner = true;
    }
  }
  std::fclose(f);
  return have_host && have_pid && have_owner;
}

}  // namespace

const std::string& temporary_host_tag() {
  // Computed once, on the first call, so the tag cannot change during a run and the returned
  // reference stays valid.
  static const std::string tag = [] {
    char name[256] = "";
    if (gethostname(name, sizeof name) != 0) return std::string();
    // gethostname need not terminate a name it had to cut, and strlen below relies on the NUL.
    name[sizeof name - 1] = '\0';
    std::string text(name, std::min<std::size_t>(std::strlen(name), 64));
    for (char& c : text)
      if (!host_char(c)) c = '_';
    return text;
  }();
  return tag;
}

bool parse_temporary_name(const std::string& name, TemporaryName& parts) {
  // The last ".tmp" that the pid, the count and an optional host follow to
  // the end of the name: the output's own name may hold ".tmp" too.
  for (std::size_t at = name.rfind(".tmp"); at != std::string::npos && at > 0;
       at = name.rfind(".tmp", at - 1)) {
    const std::size_t pid_from = at + 4;
    // In "a.tmp1.txt.tmp42.3.node1" the last ".tmp" gives pid 42, count 3, host "node1" and final
    // name "a.tmp1.txt". In "a.tmp42.3.x.tmp" no dot follows the last ".tmp", so the search moves
    // back to the first and the host becomes "x.tmp".
    const std::size_t pid_to = name.find('.', pid_from);
    if (pid_to == std::string::npos || !all_digits(name, pid_from, pid_to)) continue;
    const std::size_t n_to = std::min(name.find('.', pid_to + 1), name.size());
    if (!all_digits(name, pid_to + 1, n_to)) continue;
    std::string host;
    if (n_to < name.size()) {
      // The host is the whole remainder, so it may contain dots itself.
      host = name.substr(n_to + 1);
      bool ok = !host.empty();
      for (char c : host) ok = ok && host_char(c);
      if (!ok) continue;
    }
    const long pid = pid_of(name.substr(pid_from, pid_to - pid_from));
    if (pid == 0) continue;
    // The parts are filled only once every test has passed; a false return leaves them as they
    // were.
    parts.final_name = name.substr(0, at);
    parts.pid = pid;
    parts.host = host;
    return true;
  }
  return false;
}

bool process_is_running(long pid) {
  // kill treats 0 and negative numbers as process groups, and a larger value would not survive the
  // cast to pid_t.
  if (pid <= 0 || pid > INT_MAX) return false;
  // A process of another user answers EPERM: it runs.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::vector<RemovedTemporary> remove_stale_temporaries(const std::string& prefix) {
  std::vector<RemovedTemporary> removed;
  std::string dir, base;
  split_prefix(prefix, dir, base);
  // A prefix ending in '/' has no file name. An empty base would make output_of accept names that
  // merely begin with a dot.
  if (base.empty()) return removed;
  DIR* d = opendir(dir.c_str());
  if (!d) return removed;
  // Deletion waits until the scan is over, since whether readdir still returns entries removed
  // meanwhile is unspecified.
  std::vector<std::pair<std::string, long>> found;
  while (const dirent* e = readdir(d)) {
    TemporaryName parts;
    if (!parse_temporary_name(e->d_name, parts) || !output_of(parts.final_name, base)) continue;
    if (stale(parts.host, parts.pid)) found.emplace_back(e->d_name, parts.pid);
  }
  closedir(d);
  for (const auto& [name, pid] : found) {
    const std::string path = joined(dir, name);
    struct stat st;
    // Regular files only; another run may have removed it first.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(path.c_str()) == 0) removed.push_back({path, pid});
  }
  return removed;
}

void remove_and_report_stale_temporaries(const std::string& prefix) {
  for (const RemovedTemporary& t : remove_stale_temporaries(prefix))
    logprintf("Removed %s, a temporary file left by process %ld of this host, which no longer runs.\n",
              t.path.c_str(), t.pid);
}

bool mark_scratch_directory(const std::string& dir, const std::string& owner) {
  // Without a tag the directory could never be recognised as stale, so no owner file is written.
  if (temporary_host_tag().empty()) return false;
  FILE* f = std::fopen(joined(dir, kOwnerFile).c_str(), "w");
  if (!f) return false;
  const bool written = std::fprintf(f, "host=%s\npid=%ld\nowner=%s\n", temporary_host_tag().c_str(),
                                    static_cast<long>(getpid()), owner.c_str()) > 0;
  // Buffered text may reach the disk only at fclose, so its result counts too. It stands first so
  // that the file is closed even after a failed write.
  return std::fclose(f) == 0 && written;
}

std::vector<RemovedTemporary> remove_stale_scratch_directories(const std::string& parent,
                                                               const std::string& name_start,
                                                               const std::string& owner) {
  std::vector<RemovedTemporary> removed;
  DIR* d = opendir(parent.c_str());
  if (!d) return removed;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d))
    if (std::strncmp(e->d_name, name_start.c_str(), name_start.size()) == 0) names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : names) {
    const std::string path = joined(parent, name);
    struct stat st;
    // lstat does not follow links, so a symbolic link to a directory is passed over.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::string host, served;
    long pid = 0;
    // read_owner must run first, as it fills the values that the later tests use. The served name
    // must match exactly.
    if (!read_owner(path, host, pid, served) || served != owner || !stale(host, pid)) continue;
    remove_flat_directory(path.c_str());
    // Success is judged by the path being gone; a directory that is still there is not reported.
    if (lstat(path.c_str(), &st) != 0) removed.push_back({path, pid});
  }
  return removed;
}
