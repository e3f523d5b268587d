#include "app/option.h"

#include "app/dispatch.h"
#include "app/option_walk.h"
#include "app/run_setup.h"

void run_options(int argc, char* argv[], const AnalysisDrivers& drivers) {
  Settings settings = parse_options(argc, argv);
  apply_run_setup(settings);
  dispatch(settings, drivers, argc, argv);
}

void option(int argc, char* argv[]) { run_options(argc, argv, AnalysisDrivers{}); }
