// Warnings about the options of a run, given after the option walk and the
// run set-up and before the analysis starts. They change nothing: the run
// goes on with the settings as parsed.
#pragma once

#include <vector>

#include "app/option_walk.h"
#include "app/settings.h"

// Warns about a --cis-wind (Kb) wider than any chromosome when a program's
// analysis reads it (the variance-QTL module checks its own, in bp), and
// about the options `given` that the analysis about to run does not read:
// one line per option, naming the analysis, and for an option that asks for
// another analysis a line saying that it does not run. Options that act on
// every run are never named; a run of the variance-QTL module (which refuses
// what it does not read itself) or of no analysis gets no such lines.
void warn_about_options(const Settings& s, const std::vector<GivenOption>& given, int argc,
                        char** argv);
