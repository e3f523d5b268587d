// Warnings about the options of a run, given after the option walk and the
// run set-up and before the analysis starts. They change nothing: the run
// goes on with the settings as parsed.
#pragma once

#include <vector>

#include "app/option_walk.h"
#include "app/settings.h"

// Warns, for the analysis about to run, about a --cis-wind (Kb) wider than
// any chromosome when the analysis reads it, and about the options `given`
// that it does not read: one line per option, naming the analysis, and for
// an option that asks for another analysis a line saying that it does not
// run. Options that act on every run are never named. A run of the
// variance-QTL module (which checks its own window, in bp, and refuses what
// it does not read) or of no analysis gets no warning.
void warn_about_options(const Settings& s, const std::vector<GivenOption>& given);
