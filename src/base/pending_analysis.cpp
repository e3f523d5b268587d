/*
 * Ends the run through fatal, so callers need no return path.
 */
#include "base/pending_analysis.h"

#include "base/log.h"

void analysis_not_available() { fatal("Error: this analysis is not available yet.\n"); }
