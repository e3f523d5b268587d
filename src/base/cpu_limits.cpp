#include "base/cpu_limits.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <utility>
#include <vector>

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole of a small file (read with the system calls alone: these files
// are read at every start), empty when it cannot be read.
std::string file_text(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The first line of a small file, empty when it cannot be read.
std::string first_line(const std::string& path) {
  std::string text = file_text(path);
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// Whether the directory `path` is to be read: it exists and is none of
// `seen` (the same directory under another name: cpu and cpu,cpuacct are
// often one mount); it is added to them.
bool unread_directory(const std::string& path, std::vector<std::pair<dev_t, ino_t>>& seen) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
  if (std::find(seen.begin(), seen.end(), id) != seen.end()) return false;
  seen.push_back(id);
  return true;
}

// Cores of a quota of `quota` microseconds per `period`, rounded up; 0 for
// no quota.
int quota_cores(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>((quota + period - 1) / period);
}

// Version 2: "max <period>" or "<quota> <period>".
int cpu_max_cores(const std::string& dir) {
  std::istringstream words(first_line(dir + "/cpu.max"));
  std::string quota;
  long long period = 0;
  if (!(words >> quota >> period) || quota == "max") return 0;
  try {
    return quota_cores(std::stoll(quota), period);
  } catch (const std::exception&) {
    return 0;
  }
}

// Version 1: cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us.
int cfs_cores(const std::string& dir) {
  long long quota = 0, period = 0;
  std::istringstream q(first_line(dir + "/cpu.cfs_quota_us"));
  std::istringstream p(first_line(dir + "/cpu.cfs_period_us"));
  if (!(q >> quota) || !(p >> period)) return 0;
  return quota_cores(quota, period);
}

// The smallest quota from the group at `mount` + `path` up to `mount`
// itself (only `mount` when the group's directory is not there).
template <typename Reader>
int smallest_on_path(const std::string& mount, std::string path, Reader read) {
  if (!is_directory(mount)) return 0;
  if (!is_directory(mount + path)) path.clear();
  int smallest = 0;
  for (;;) {
    const int cores = read(mount + path);
    if (cores > 0) smallest = smallest == 0 ? cores : std::min(smallest, cores);
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  return smallest;
}

int smaller_limit(int a, int b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

}  // namespace

int CpuLimits::usable() const {
  const int limit = smaller_limit(affinity, quota);
  return limit > 0 ? limit : 1;
}

std::string CpuLimits::thread_cap_warning(int asked) const {
  const int used = usable();
  if (asked <= used) return std::string();
  std::string why;
  if (affinity > 0) why = std::to_string(affinity) + " in its CPU affinity mask";
  if (quota > 0) why += (why.empty() ? "" : ", ") + std::to_string(quota) + " by its CPU quota";
  return "Warning: " + std::to_string(asked) + " threads were asked for, but this process may use only " +
         std::to_string(used) + " core(s)" + (why.empty() ? std::string() : " (" + why + ")") + "; " +
         std::to_string(used) + " thread(s) are used.\n";
}

int cgroup_cpu_quota(const std::string& root, const std::string& self_cgroup) {
  int limit = 0;
  std::istringstream lines(self_cgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-id:controllers:path
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string id = line.substr(0, a);
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (id == "0" && controllers.empty()) {
      // Unified hierarchy, mounted at the root or (hybrid) under unified/.
      for (const std::string& mount : {root, root + "/unified"})
        limit = smaller_limit(limit, smallest_on_path(mount, path, cpu_max_cores));
      continue;
    }
    std::vector<std::string> names;
    std::istringstream list(controllers);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
    std::vector<std::pair<dev_t, ino_t>> mounts_read;
    for (const std::string& mount : {root + "/" + controllers, root + "/cpu", root + "/cpu,cpuacct",
                                     root + "/cpuacct,cpu"})
      if (unread_directory(mount, mounts_read))
        limit = smaller_limit(limit, smallest_on_path(mount, path, cfs_cores));
  }
  return limit;
}

CpuLimits process_cpu_limits() {
  CpuLimits limits;
  // Masks for up to 8,192 processors; a larger machine reports none.
  constexpr int kMaxCpus = 8192;
  cpu_set_t* set = CPU_ALLOC(kMaxCpus);
  const std::size_t size = CPU_ALLOC_SIZE(kMaxCpus);
  if (set && sched_getaffinity(0, size, set) == 0) limits.affinity = CPU_COUNT_S(size, set);
  if (set) CPU_FREE(set);
  limits.quota = cgroup_cpu_quota("/sys/fs/cgroup", file_text("/proc/self/cgroup"));
  return limits;
}
