// The option walk: turns the command line into the settings of one run,
// checking and echoing every option as it is met.
#pragma once

#include "app/settings.h"

// Parses every option of `argv` (which is left untouched) into the settings,
// writing the echo lines to the run log; the globals that options set
// (outfileName, thread_num, loud, prt_mid_rlt, remloasi, MOMENT_APPROX) start
// from their initial values. A bad value ends the run with status 1.
Settings parse_options(int argc, char** argv);

// Puts the globals that options write back to their initial values.
void reset_option_globals();

// Whether the command line asks for the variance-QTL module: a --vqtl-mtd
// with the value drm or svlm, which the dispatch runs before any other
// analysis.
bool asks_for_module(int argc, char** argv);
