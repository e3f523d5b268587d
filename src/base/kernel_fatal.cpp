#include "base/kernel_fatal.h"

#include <omp.h>

#include <cstdarg>

#include "base/log.h"

void kernel_fatal(const char* message) {
  if (omp_in_parallel()) throw VarnError(message);
  std::snprintf(logbuf, MAX_LINE_BUF, "%s", message);
  logprintb();
  TERMINATE();
}

void kernel_fatalf(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  kernel_fatal(text);
}

void kernel_fatal_screen_only(const char* message, FILE* stream) {
  if (omp_in_parallel()) throw VarnError(message);
  std::fputs(message, stream);
  std::fflush(stream);
  // TERMINATE writes nothing to the log; it flushes standard output and
  // closes the log before ending the process with status 1.
  TERMINATE();
}
