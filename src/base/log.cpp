#include "base/log.h"

#include <omp.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "base/output_files.h"
#include "base/progress.h"

char Tbuf[MAX_LINE_BUF];

namespace {

char main_thread_message[MAX_LINE_BUF];
// Shared by the threads whose own buffer could not be allocated.
char spare_message[MAX_LINE_BUF];
// This thread's buffer, once it has one.
thread_local char* this_thread_message = nullptr;

// A buffer allocated for a thread other than the main one is freed when the
// thread ends (a thread-specific key: it allocates nothing of its own);
// what the thread still writes after that goes to the spare.
pthread_key_t message_key;

void free_message(void* text) {
  delete[] static_cast<char*>(text);
  this_thread_message = spare_message;
}

char* claim_message_buffer() {
  if (::gettid() == ::getpid()) return main_thread_message;
  static const bool keyed = pthread_key_create(&message_key, free_message) == 0;
  if (!keyed) return spare_message;
  char* text = new (std::nothrow) char[MAX_LINE_BUF];
  if (!text) return spare_message;
  if (pthread_setspecific(message_key, text) != 0) {
    delete[] text;
    return spare_message;
  }
  // Read as an empty message until the thread writes one.
  text[0] = '\0';
  text[MAX_LINE_BUF - 1] = '\0';
  return text;
}

}  // namespace

char* MessageBuffer::this_thread() {
  if (!this_thread_message) this_thread_message = claim_message_buffer();
  return this_thread_message;
}

FILE* logfile = nullptr;
char* outfileName = nullptr;
int thread_num = 1;
bool loud = false;
bool prt_mid_rlt = false;
bool remloasi = true;
const double PFISHER = 0.05;
int MOMENT_APPROX = 0;
int64_t mem_left = 0;
int g_log_failed = 0;

namespace {

// Innermost lock of the program: held while one message is written, and for
// good by the thread that takes the fatal exit. Recursive so that the exiting
// thread may still report from exit-time code without deadlocking itself.
std::recursive_mutex& report_lock() {
  static std::recursive_mutex m;
  return m;
}

void logstr_locked(const char* text) {
  if (g_log_failed) return;
  if (logfile) std::fputs(text, logfile);
  std::fflush(stdout);
  if (logfile && std::ferror(logfile)) {
    std::printf("\nWarning: Logging failure on:\n%s\nFurther logging will not be attempted in this run.\n",
                text);
    g_log_failed = 1;
  }
}

// The log stream is block-buffered, so the last part of the log is written
// only here; a failure at this point would otherwise go unnoticed.
void close_log_locked() {
  if (!logfile) return;
  bool ok = std::fflush(logfile) == 0 && !std::ferror(logfile);
  if (std::fclose(logfile) != 0) ok = false;
  logfile = nullptr;
  if (!ok && !g_log_failed) {
    std::printf("\nWarning: Logging failure on closing the log file; the end of the log is missing.\n");
    std::fflush(stdout);
    g_log_failed = 1;
  }
}

}  // namespace

void logstr(const char* text) {
  std::lock_guard<std::recursive_mutex> guard(report_lock());
  logstr_locked(text);
}

void logprint(const char* text) {
  std::lock_guard<std::recursive_mutex> guard(report_lock());
  logstr_locked(text);
  end_progress_line(text);
  std::fputs(text, stdout);
}

void logprintb() {
  logbuf[MAX_LINE_BUF - 1] = '\0';
  logprint(logbuf);
}

void close_log() {
  std::lock_guard<std::recursive_mutex> guard(report_lock());
  close_log_locked();
}

void TERMINATE() {
  // The lock is never released: no other thread writes to the closed log,
  // and a second fatal exit started at the same moment waits here while the
  // first one ends the process.
  report_lock().lock();
  remove_uncommitted_outputs();
  std::fflush(stdout);
  close_log_locked();
  std::exit(1);
}

void logprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(logbuf, MAX_LINE_BUF, fmt, ap);
  va_end(ap);
  logprintb();
}

void vfatal(const char* fmt, va_list ap) {
  std::vsnprintf(logbuf, MAX_LINE_BUF, fmt, ap);
  logbuf[MAX_LINE_BUF - 1] = '\0';
  if (omp_in_parallel()) throw VarnError(std::string(logbuf));
  logprintb();
  TERMINATE();
}

void fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfatal(fmt, ap);
}

void terminate_with_message(const char* text) {
  std::snprintf(logbuf, MAX_LINE_BUF, "%s\n", text);
  logprintb();
  TERMINATE();
}

void terminate_on_exception(std::exception_ptr error) {
  // Composed straight into logbuf: nothing here allocates, so a failed
  // allocation can be reported too.
  try {
    std::rethrow_exception(error);
  } catch (const VarnError& e) {
    std::snprintf(logbuf, MAX_LINE_BUF, "%s\n", e.what());
  } catch (const std::exception& e) {
    std::snprintf(logbuf, MAX_LINE_BUF, "Error: %s\n", e.what());
  } catch (...) {
    std::snprintf(logbuf, MAX_LINE_BUF, "Error: unexpected internal failure.\n");
  }
  logprintb();
  TERMINATE();
}

namespace {
[[noreturn]] void on_terminate() {
  if (std::exception_ptr error = std::current_exception()) terminate_on_exception(error);
  terminate_with_message("Error: unexpected internal failure.");
}
}  // namespace

void exit_on_escaped_exceptions() { std::set_terminate(on_terminate); }
