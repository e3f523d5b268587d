// Interim body of an analysis driver whose implementation has not landed:
// the run ends with a clear message instead of doing nothing.
#pragma once

// Reports "Error: this analysis is not available yet.\n" and takes the fatal
// exit (status 1).
[[noreturn]] void analysis_not_available();
