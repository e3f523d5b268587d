// How many cores the process may use: the processors of its CPU affinity
// mask and the CPU quota of its control group (a container's or a batch
// job's limit), whichever is smaller. More threads than that only take turns
// on the same cores, and a team whose members wait for each other then
// waits for the slowest turn at every barrier.
#pragma once

#include <string>

struct CpuLimits {
  int affinity = 0;      // processors in the affinity mask (0: unknown)
  int quota = 0;         // the control group's quota in whole cores, rounded up (0: none)
  int usable() const;    // the smaller of the two known limits, at least 1

  // The warning for a run that asked for `asked` threads, more than it may
  // use (naming the limits that hold it back), with its newline; empty when
  // `asked` is within the limits.
  std::string thread_cap_warning(int asked) const;
};

// The limits of the calling process: sched_getaffinity and the cgroup
// files under /sys/fs/cgroup named by /proc/self/cgroup.
CpuLimits process_cpu_limits();

// The cgroup quota in cores, rounded up (0 when no quota applies), read from
// the hierarchy mounted at `root` for the process whose /proc/<pid>/cgroup
// text is `self_cgroup`. Version 2 (cpu.max, "max" or "<quota> <period>")
// and version 1 (cpu.cfs_quota_us and cpu.cfs_period_us of the cpu
// controller) are both read; the group's ancestors are limits too, so the
// smallest quota on the path up to the root counts. A path that does not
// exist under `root` (the view from inside a container) falls back to the
// root's own files.
int cgroup_cpu_quota(const std::string& root, const std::string& self_cgroup);
