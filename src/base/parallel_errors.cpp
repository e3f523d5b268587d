/*
 * Copies the recorded message, cut at MAX_LINE_BUF, into logbuf before exiting.
 */
#include "base/parallel_errors.h"

#include <cstring>

#include "base/log.h"

void ParallelErrors::terminate_if_failed() const {
  if (!failed()) return;
  std::snprintf(logbuf, MAX_LINE_BUF, "%s", message_.c_str());
  logprintb();
  TERMINATE();
}
