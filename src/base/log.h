// Run log, fatal exit and the process-wide globals shared by every subsystem.
//
// Reporting convention: compose a message into `logbuf` (snprintf or strcpy),
// call logprintb(); for a fatal error call TERMINATE() right after.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

constexpr std::size_t MAX_LINE_BUF = 393216;

// Per-thread message buffer of MAX_LINE_BUF bytes: each thread composes into
// its own, so a message issued from a parallel loop never mixes with another
// thread's. The main thread's is a static array (composing into it never
// allocates, so a failed allocation can be reported); another thread's is
// allocated at its first message. A thread that reports nothing costs
// nothing when it starts: a buffer in the thread-local storage would be
// zeroed, page by page, for every thread the OpenMP runtime starts.
class MessageBuffer {
 public:
  operator char*() const { return this_thread(); }
  char& operator[](std::size_t i) const { return this_thread()[i]; }

 private:
  static char* this_thread();
};
inline constexpr MessageBuffer logbuf{};
// Line buffer of the line-oriented text readers (main thread only).
extern char Tbuf[MAX_LINE_BUF];

extern FILE* logfile;
extern char* outfileName;
extern int thread_num;
extern bool loud;
extern bool prt_mid_rlt;
extern bool remloasi;
inline thread_local int remlstatus = 0;  // outcome of the last REML fit of this thread
extern const double PFISHER;
extern int MOMENT_APPROX;
extern int64_t mem_left;       // memory budget in MiB
extern int g_log_failed;

// Writes `text` to the run log (unless logging has failed earlier).
void logstr(const char* text);
// Writes the message in this thread's `logbuf` to the log, then to stdout.
void logprintb();
// The same for a text given by the caller.
void logprint(const char* text);
// Flushes and closes the log and ends the process with status 1.
[[noreturn]] void TERMINATE();

// printf-style helper: formats into logbuf and calls logprintb().
void logprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into logbuf, reports it and takes the fatal exit. Inside an active
// OpenMP parallel region nothing is reported and the process is not ended
// from the worker thread: the formatted message is thrown as a VarnError,
// for the worker body to record in its ParallelErrors (or, uncaught, for the
// exit of an escaped exception to report) after the loop.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same with a va_list.
[[noreturn]] void vfatal(const char* fmt, va_list ap);

// Error raised by a lower layer that cannot know how the run should end.
// The program entry reports its text as one line and takes the fatal exit.
class VarnError : public std::runtime_error {
 public:
  explicit VarnError(const std::string& what) : std::runtime_error(what) {}
};

// Reports `text` as one line (a newline is added) and ends the run with
// status 1.
[[noreturn]] void terminate_with_message(const char* text);

// Ends the run in order for an exception that reached the top: a VarnError's
// text as it stands, the text of any other std::exception after "Error: ".
[[noreturn]] void terminate_on_exception(std::exception_ptr error);

// Makes an exception that escapes a thread (an OpenMP worker body, say) end
// the run through terminate_on_exception instead of an abort.
void exit_on_escaped_exceptions();

// Flushes and closes the run log (when open). A failure of this last write
// is reported once on standard output, like any other logging failure.
void close_log();
