/*
 * Keeps one log stream for the whole process and sends printf-style messages to the screen, the
 * log or both. While no log is open its pointer is null and write_to skips it.
 */
#include "vqtl_module/module_log.h"

#include <cstdarg>

namespace {

FILE* module_log = nullptr;

void write_to(FILE* stream, const char* fmt, va_list args) {
  if (!stream) return;
  std::vfprintf(stream, fmt, args);
  std::fflush(stream);
}

// To `screen` and to the module log.
void write_both(FILE* screen, const char* fmt, va_list args) {
  va_list copy;
  // vfprintf uses up its argument list, so the second stream needs a copy taken before the first
  // write.
  va_copy(copy, args);
  write_to(screen, fmt, args);
  write_to(module_log, fmt, copy);
  va_end(copy);
}

}  // namespace

int vqtl_log_open(const char* path) {
  vqtl_log_close();
  module_log = std::fopen(path, "a");
  return module_log ? 0 : -1;
}

int vqtl_log_close() {
  if (!module_log) return 0;
  bool failed = std::ferror(module_log) != 0;
  // fclose stands first so that an earlier write error cannot short-circuit it and leave the file
  // open.
  failed = (std::fclose(module_log) != 0) || failed;
  module_log = nullptr;
  return failed ? -1 : 0;
}

void vqtl_both(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  write_both(stdout, fmt, args);
  va_end(args);
}

void vqtl_screen(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  write_to(stdout, fmt, args);
  va_end(args);
}

void vqtl_error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  write_to(stderr, fmt, args);
  va_end(args);
}

void vqtl_error_both(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  write_both(stderr, fmt, args);
  va_end(args);
}
