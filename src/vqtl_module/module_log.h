// The variance-QTL module's own log and its three ways of reporting: to the
// screen and the log ("both"), to the screen only, and errors on standard
// error (some of which also reach the log).
//
// The module log is opened for appending, so that the lines of the option
// parser precede the lines of the run in one file. It never shares a file
// with the program's run log (see get_logfilename).
#pragma once

#include <cstdio>

// Opens `path` for appending as the module log (closing one already open).
// 0 on success, -1 when it cannot be opened (the module then has no log).
int vqtl_log_open(const char* path);
// Flushes and closes the module log when it is open; 0, or -1 when the
// last writes failed.
int vqtl_log_close();

// printf-style: to standard output (flushed) and to the module log.
void vqtl_both(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// To standard output only (flushed).
void vqtl_screen(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// To standard error only.
void vqtl_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// To standard error and to the module log.
void vqtl_error_both(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
