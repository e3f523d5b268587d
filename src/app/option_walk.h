// The option walk: turns the command line into the settings of one run,
// checking and echoing every option as it is met.
#pragma once

#include <vector>

#include "app/settings.h"

struct OptionRow;

// An option met on the command line: its row, or none for a name the entry
// accepts that has no row (those the variance-QTL module reads itself).
struct GivenOption {
  const char* name;
  const OptionRow* row;
};

// Parses every option of `argv` (which is left untouched) into the settings,
// writing the echo lines to the run log; the globals that options set
// (outfileName, thread_num, loud, prt_mid_rlt, remloasi, MOMENT_APPROX) start
// from their initial values. A bad value ends the run with status 1. When
// `given` is not null it receives the options met, in command-line order.
Settings parse_options(int argc, char** argv, std::vector<GivenOption>* given = nullptr);

// Puts the globals that options write back to their initial values.
void reset_option_globals();

// Whether the command line asks for the variance-QTL module: a --vqtl-mtd
// with the value drm or svlm, which the dispatch runs before any other
// analysis.
bool asks_for_module(int argc, char** argv);
