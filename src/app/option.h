// The option parser: parses every option of the command line into the
// settings of one run, applies the run set-up and calls at most one analysis.
#pragma once

struct AnalysisDrivers;

void option(int argc, char* argv[]);

// The same with the table of drivers to call (the real ones in `option`).
void run_options(int argc, char* argv[], const AnalysisDrivers& drivers);
