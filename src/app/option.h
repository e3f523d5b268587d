// The option parser: parses every option of the command line into the
// settings of one run, applies the run set-up and calls at most one analysis.
#pragma once

void option(int argc, char* argv[]);
