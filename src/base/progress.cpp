/*
 * Tracks in one atomic flag whether a progress text still occupies the current screen line.
 * progress_printf sets it; end_progress_line clears it. screen_printf formats its whole text
 * first, because end_progress_line looks at the first character.
 */
#include "base/progress.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<bool> progress_line_open{false};

}  // namespace

void progress_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stdout, fmt, args);
  va_end(args);
  std::fflush(stdout);
  progress_line_open = true;
}

void end_progress_line(const char* next) {
  if (!progress_line_open.exchange(false)) return;
  if (next[0] != '\n') std::fputc('\n', stdout);
}

void screen_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Measuring uses up an argument list, so it works on a copy and leaves args for the writing
  // pass.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, fmt, args);
  va_end(args);
  end_progress_line(text.c_str());
  std::fputs(text.c_str(), stdout);
}

void progress(int& i, double& next, int n) {
  // A loop over a single item is complete at its only item.
  const double f = n > 1 ? static_cast<double>(i) / (static_cast<double>(n) - 1.0) : 1.0;
  if (f < next) return;
  progress_printf("%3.0f%%\r", f * 100.0);
  if (next == 0.0)
    next = 0.05;
  else if (next == 0.05)
    next = 0.25;
  else if (next == 0.25)
    next = 0.75;
  else
    next += 0.25;
}
