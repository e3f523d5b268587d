// Warnings about the options of a run, given after the option walk and the
// run set-up and before the analysis starts. They change nothing: the run
// goes on with the settings as parsed.
#pragma once

#include "app/settings.h"

// Warns about a --cis-wind (Kb) wider than any chromosome when a program's
// analysis reads it (the variance-QTL module checks its own, in bp).
void warn_about_options(const Settings& s, int argc, char** argv);
