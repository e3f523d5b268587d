// Fatal exits of the numerical library and kernels.
//
// A routine that meets an error it cannot report through its result (sizes
// that do not match, an index outside a matrix, a matrix that cannot be
// allocated) ends the run with its message. These are fatal() (base/log.h)
// for a message given whole: called from serial code this is the usual
// message-then-TERMINATE; called from inside an active OpenMP parallel
// region it throws VarnError carrying the exact message text instead, which
// the caller's worker body records in its ParallelErrors, ending the run
// after the region.
#pragma once

#include <cstdio>

// Writes `message` to the run log and the screen, then TERMINATE; inside a
// parallel region throws VarnError(message).
[[noreturn]] void kernel_fatal(const char* message);

// printf-style form of kernel_fatal.
[[noreturn]] void kernel_fatalf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same for the few refusals that are written to `stream` only (standard
// output, or standard error for the distribution library's stop), not to the
// run log, and end the run with status 1.
[[noreturn]] void kernel_fatal_screen_only(const char* message, FILE* stream = stdout);
