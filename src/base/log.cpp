#include "base/log.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

thread_local char logbuf[MAX_LINE_BUF];
char Tbuf[MAX_LINE_BUF];

FILE* logfile = nullptr;
char* outfileName = nullptr;
int thread_num = 1;
bool loud = false;
bool prt_mid_rlt = false;
bool remloasi = true;
thread_local int remlstatus = 0;
const double PFISHER = 0.05;
int MOMENT_APPROX = 0;
int64_t mem_left = 0;
int g_log_failed = 0;

namespace {
// Innermost lock of the program: held only while one message is written.
std::mutex& report_lock() {
  static std::mutex m;
  return m;
}

void logstr_locked(const char* text) {
  if (g_log_failed || !logfile) return;
  std::fputs(text, logfile);
  std::fflush(stdout);
  if (std::ferror(logfile)) {
    std::printf("\nWarning: Logging failure on:\n%s\nFurther logging will not be attempted in this run.\n",
                text);
    g_log_failed = 1;
  }
}
}  // namespace

void logstr(const char* text) {
  std::lock_guard<std::mutex> guard(report_lock());
  logstr_locked(text);
}

void logprint(const char* text) {
  std::lock_guard<std::mutex> guard(report_lock());
  logstr_locked(text);
  std::fputs(text, stdout);
}

void logprintb() {
  logbuf[MAX_LINE_BUF - 1] = '\0';
  logprint(logbuf);
}

void TERMINATE() {
  {
    std::lock_guard<std::mutex> guard(report_lock());
    std::fflush(stdout);
    if (logfile) {
      std::fflush(logfile);
      std::fclose(logfile);
      logfile = nullptr;
    }
  }
  std::exit(1);
}

void logprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(logbuf, MAX_LINE_BUF, fmt, ap);
  va_end(ap);
  logprintb();
}

void fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(logbuf, MAX_LINE_BUF, fmt, ap);
  va_end(ap);
  logprintb();
  TERMINATE();
}

void terminate_with_message(const char* text) {
  std::snprintf(logbuf, MAX_LINE_BUF, "%s\n", text);
  logprintb();
  TERMINATE();
}
