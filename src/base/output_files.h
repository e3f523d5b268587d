// Output files that appear only when complete, result tables written through
// them, and the file prefix of a run split into tasks.
//
// Every output of the program goes through OutputFile: it is written under a
// temporary name in the directory of its final path and renamed into place
// by commit(), after a checked close. A run that fails (a write error, a
// fatal exit anywhere, an exception) never leaves a partial file under a
// final name: the destructor of an uncommitted file removes its temporary,
// and the fatal exit removes every temporary still open, as does an
// interrupting signal (SIGINT, SIGTERM, ...). Files that belong
// together (a data set's .bod/.oii/.opi, say) are committed together, so the
// set is renamed only once every member has been written and closed.
//
// The caller announces an output as saved only after commit() returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/analysis_args.h"

// Messages of an output that cannot be opened or written; each takes the
// final path in place of its one %s (a message without %s is used as it
// stands).
struct OutputErrors {
  const char* open_error;
  const char* write_error;
  // A table whose header failure has a message of its own: TableWriter then
  // flushes the header at once and reports a failure with this message.
  const char* header_error = nullptr;
};

// The messages of the result tables.
inline constexpr OutputErrors kTableErrors{"ERROR: open error %s\n",
                                           "ERROR: in writing file %s .\n"};

// A fresh temporary name for an output at `path`, in its directory:
// "<path>.tmp<pid>.<n>.<host>" (n counts the temporaries of this process;
// the host part is left out when the system gives no host name). A later
// run tells from it whether the owner still runs (stale_temporaries.h).
std::string new_temporary_path(const std::string& path);

class OutputFile {
 public:
  // Creates the temporary of `path` (new_temporary_path) for writing; a
  // failure ends the run with errors.open_error.
  explicit OutputFile(std::string path, OutputErrors errors = kTableErrors);
  // An uncommitted file is closed and its temporary removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The open stream, for callers that format into it themselves; errors are
  // caught by close() through the stream's error indicator.
  FILE* stream() { return file_; }
  // Checked writes: a failure ends the run with errors.write_error.
  void write(const void* data, std::size_t length);
  void write(const std::string& text) { write(text.data(), text.size()); }
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Asks the file system for `bytes` of space ahead, for a large file whose
  // size is known before it is written; nothing changes when it declines.
  void reserve(uint64_t bytes);

  // Flushes and closes the temporary; a failed write or close ends the run
  // with errors.write_error (the temporary is removed). Idempotent.
  void close();
  // close(), then renames the temporary to the final path.
  void commit();

  bool committed() const { return committed_; }
  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_; }

  // Closes and removes the temporary, then ends the run with `message`
  // (its %s the final path).
  [[noreturn]] void fail(const char* message);

 private:

  std::string path_;
  std::string temp_;
  OutputErrors errors_;
  FILE* file_ = nullptr;
  bool committed_ = false;
  int signal_slot_ = -1;  // where a signal handler finds the temporary
};

// Closes every file (checked), then renames each into place: no member of
// the set appears under its final name before all of them are complete.
void commit_together(std::initializer_list<OutputFile*> files);
// The same for a set assembled at run time.
void commit_together(const std::vector<OutputFile*>& files);

// Removes the temporaries of every output not yet committed. The fatal exit
// calls it; it is safe to call more than once.
void remove_uncommitted_outputs();

// A temporary that its owner creates, renames and removes itself, outside
// OutputFile (a module's own output temporaries, its scratch directory of
// files): an interrupting signal and the fatal exit remove it as they remove
// the outputs' temporaries. A directory is emptied (its entries, one level
// deep) and removed. The owner tracks a path only once it has created it
// (so that a path of the same name that is not its own is never removed)
// and hands the handle (-1 when the path could not be tracked: it is then
// left behind by a signal) to untrack_temporary once the path is renamed or
// removed.
int track_temporary(const std::string& path, bool directory = false);
void untrack_temporary(int handle);

// Removes the entries of the directory `path` (one level deep: a scratch
// directory of files) and then the directory; async-signal-safe.
void remove_flat_directory(const char* path);

// Installs handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE (unless the
// signal is ignored) that remove the temporaries of the outputs not yet
// committed and then end the process by the same signal. The entry calls
// it once, before anything is written.
void remove_outputs_on_signals();

// A text table: an OutputFile with a header line and a count of its rows.
// The header is written at construction (and flushed at once when
// errors.header_error is set).
class TableWriter {
 public:
  TableWriter(std::string path, const std::string& header, OutputErrors errors = kTableErrors);

  void write_line(const std::string& line) {
    file_.write(line);
    ++rows_;
  }
  // `count` whole lines at once.
  void write_lines(const std::string& lines, long count) {
    file_.write(lines);
    rows_ += count;
  }
  long rows() const { return rows_; }
  void commit() { file_.commit(); }
  OutputFile& file() { return file_; }
  const std::string& path() const { return file_.path(); }

 private:
  OutputFile file_;
  long rows_ = 0;
};

// The prefix of an output of a run split into tasks: "<out>_<N>_<k>" when N
// is above 1, else "<out>".
std::string task_file_prefix(const char* out, const TaskSplit& task);
