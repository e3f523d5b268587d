#include "base/kernel_fatal.h"

#include <omp.h>

#include <cstdarg>

#include "base/log.h"

void kernel_fatal(const char* message) { fatal("%s", message); }

void kernel_fatalf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfatal(fmt, ap);
}

void kernel_fatal_screen_only(const char* message, FILE* stream) {
  if (omp_in_parallel()) throw VarnError(message);
  std::fputs(message, stream);
  std::fflush(stream);
  // TERMINATE writes nothing to the log; it flushes standard output and
  // closes the log before ending the process with status 1.
  TERMINATE();
}
