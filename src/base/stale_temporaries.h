// The names of output temporaries, and the removal of those a run killed
// before it could remove them itself (SIGKILL, a power cut).
//
// An output is written as "<path>.tmp<pid>.<n>.<host>" (output_files.h):
// the process that owns it and the host it runs on are in its name. A
// scratch directory (the variance-QTL module's) holds an owner file with the
// same facts and the output name it serves. A later run removes only what a
// process of its own host left that no longer runs, and only for its own
// output names: never a temporary of a live process, of another host (a
// directory shared by the nodes of a cluster) or of another name.
#pragma once

#include <string>
#include <vector>

// This host's name as temporaries carry it: gethostname with every
// character other than a letter, a digit, '.', '-' and '_' replaced by '_';
// empty when the system gives none (such temporaries are never removed by
// another run).
const std::string& temporary_host_tag();

// The parts of a temporary's file name "<final>.tmp<pid>.<n>[.<host>]".
struct TemporaryName {
  std::string final_name;  // the output's file name
  long pid = 0;
  std::string host;        // empty when the name carries none
};
// False for a name of another form.
bool parse_temporary_name(const std::string& name, TemporaryName& parts);

// Whether a process `pid` exists (one of another user included).
bool process_is_running(long pid);

// A temporary removed, and the process that had left it.
struct RemovedTemporary {
  std::string path;
  long pid = 0;
};

// Removes the temporaries of the outputs of `prefix` (a path; the outputs
// are the prefix itself, "<prefix>.<suffix>" and "<prefix>permutation.txt")
// in the prefix's directory that a process of this host left and that no
// longer runs. Returns what was removed; nothing else is touched.
std::vector<RemovedTemporary> remove_stale_temporaries(const std::string& prefix);

// The same, logged: one line per removed temporary.
void remove_and_report_stale_temporaries(const std::string& prefix);

// Writes the owner file of the scratch directory `dir` just made: this host,
// this process and the output name `owner` it serves. False when it cannot
// be written (the directory is then never removed by another run).
bool mark_scratch_directory(const std::string& dir, const std::string& owner);

// Removes, in `parent`, the directories whose names begin with `name_start`
// and whose owner file names this host, a process that no longer runs and
// the output name `owner` (the directory's files first, one level deep).
std::vector<RemovedTemporary> remove_stale_scratch_directories(const std::string& parent,
                                                               const std::string& name_start,
                                                               const std::string& owner);
