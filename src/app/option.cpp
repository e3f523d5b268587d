/*
 * Turns a command line into at most one analysis: a single settings record is parsed, set up, used
 * for cleaning up, warned about and then dispatched.
 */
#include "app/option.h"

#include <vector>

#include "app/dispatch.h"
#include "app/option_walk.h"
#include "app/option_warnings.h"
#include "app/run_setup.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/stale_temporaries.h"

void run_options(int argc, char* argv[], const AnalysisDrivers& drivers) {
  std::vector<GivenOption> given;
  Settings settings = parse_options(argc, argv, &given);
  apply_run_setup(settings);
  // What a killed run of the same outputs left behind (its process gone).
  remove_and_report_stale_temporaries(task_file_prefix(outfileName, task_split(settings)));
  // Warns ahead of the dispatch, because some of its steps end the run.
  warn_about_options(settings, given);
  dispatch(settings, drivers, argc, argv);
}

void option(int argc, char* argv[]) { run_options(argc, argv, AnalysisDrivers{}); }
