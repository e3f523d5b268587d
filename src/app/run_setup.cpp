#include "app/run_setup.h"

#include <cstdio>

#include "base/log.h"
#include "base/threads.h"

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

  apply_thread_count(thread_num);
  warn_unless_openmp_blas();
}
