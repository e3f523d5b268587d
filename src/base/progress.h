// Percentage display of a long loop, on standard output only.
#pragma once

// At item i of a loop over n items: when the fraction done, i/(n-1), has
// reached `next`, prints it as "%3.0f%%\r" and advances `next` (0 -> 0.05 ->
// 0.25 -> 0.75, then by 0.25). Starting from next = 0 a loop shows 0%, 5%,
// 25%, 75% and 100%.
void progress(int& i, double& next, int n);

// Writes a progress text, which ends in "\r" so that the next one takes its
// place, to standard output and flushes it. The line stays open until the
// next message ends it (end_progress_line).
void progress_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Before `next` goes to standard output: ends an open progress line with a
// line feed, so that the message does not overwrite it (nothing when `next`
// begins with a line feed of its own).
void end_progress_line(const char* next);

// A message for the screen only (not the log): formatted, then written to
// standard output after end_progress_line, so that a warning printed while
// a percentage display is open starts on a line of its own.
void screen_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
