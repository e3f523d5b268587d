#include "app/run_setup.h"

#include <cstdio>
#include <string>

#include "base/cpu_limits.h"
#include "base/log.h"
#include "base/threads.h"
#include "base/wait_policy.h"

void apply_run_setup(Settings& s) {
  static char default_prefix[] = "varn";
  if (!outfileName) outfileName = default_prefix;

  // A task id above the task count names a task that no split has: taking
  // it as a split into task_id tasks (the old reading) had this task
  // process a slice nobody asked for under a name no other task shares.
  if (s.task_id > s.task_num)
    fatal("Error: --task-id %d is above --task-num %d: the tasks of a split are numbered from 1 "
          "to --task-num.\n",
          s.task_id, s.task_num);

  // --mem replaces the default budget (three quarters of physical memory).
  if (s.mem_gb > 0) {
    mem_left = static_cast<int64_t>(s.mem_gb * 1024.0);
    logprintf("Memory budget: %lld MB.\n", static_cast<long long>(mem_left));
  }

  // No more threads than the cores the process may use: the extra ones
  // would only take turns with the others.
  const CpuLimits limits = process_cpu_limits();
  const int asked = thread_num < 1 ? 1 : thread_num;
  thread_num = asked > limits.usable() ? limits.usable() : asked;
  const std::string warning = limits.thread_cap_warning(asked);
  if (!warning.empty()) logprintf("%s", warning.c_str());
  apply_thread_count(thread_num);
  logprintf("Threads: %d%s; %s.\n", thread_num,
            blas_is_openmp_build() ? " (one OpenMP team for the loops and BLAS)" : "",
            wait_policy_description().c_str());
  warn_unless_openmp_blas();
}
