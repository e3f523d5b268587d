#include "app/run_setup.h"

#include <cstdio>

#include "base/log.h"
#include "base/threads.h"

void apply_run_setup(Settings& s) {
  static char default_prefix[] = "varn";
  if (!outfileName) outfileName = default_prefix;

  if (s.task_id > s.task_num) {
    std::fputs("Warning, task partion number less than task id\n", stderr);
    std::fputs("reset task num, let it equal to task id.\n", stderr);
    s.task_num = s.task_id;
  }

  apply_thread_count(thread_num);
  warn_unless_openmp_blas();
}
