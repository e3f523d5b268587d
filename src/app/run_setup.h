// The set-up between the option walk and the analysis: the default output
// prefix, the task-split check and the thread count of the whole process.
#pragma once

#include "app/settings.h"

// Points outfileName at "varn" when no prefix was given; ends the run when
// the task id is larger than the task number; sets the memory budget from
// --mem when it was given; applies thread_num, lowered to
// the cores the process may use (with a warning), to OpenMP, OMP_NUM_THREADS
// and the matrix libraries, keeps the count used in thread_num and logs it
// with the wait policy.
void apply_run_setup(Settings& s);
