// The module's temporary directory and its output files.
//
// The temporary directory is created fresh in the working directory for each
// run (an existing entry of the same name is never reused or emptied) and
// removed with everything in it when the run ends, whether it succeeded or
// not. Outputs are written under a temporary name beside their final path
// and renamed into place together, only once all of them are complete. The
// directory and the outputs' temporaries are tracked while they exist, so
// that a signal that ends the run (or a fatal exit) removes them too.
#pragma once

#include <cstdio>

#include "vqtl_module/module_options.h"

// Creates the directory `name` with mode 0700, failing when any entry of that
// name exists. 0, or -1 (errno tells why).
int vqtl_tmpdir_create_named(const char* name);

// Creates "varntmp_<id>" (task_num < 1) or "varntmp_<id>_<task_num>_<task_id>"
// (a task id below 1 written as 1), <id> the first eight hexadecimal digits
// of a fresh UUID, trying new UUIDs while the name is taken; the name goes
// to `name` (VQTL_NAME_LEN bytes) and its tracking handle to `tracked`.
// With `owner` (the output name the run serves) the directory gets its owner
// file (stale_temporaries.h), by which a later run of that output removes
// it once this process no longer runs. 0, or -1 with a message.
int vqtl_tmpdir_create(char* name, int task_num, int task_id, int* tracked,
                       const char* owner = nullptr);

// Deletes every entry of the directory (a failure prints "%s remove
// failed.\n" and the rest goes on) and then the directory. 0, or -1 when
// anything could not be removed. The directory's tracking handle is released.
int vqtl_tmpdir_remove(const char* name, int tracked);

// An output under construction.
struct vqtl_output {
  char path[VQTL_NAME_LEN];       // final name
  char temp[VQTL_NAME_LEN + 128];  // new_temporary_path(path), created exclusively
  FILE* file;
  int tracked;  // the handle of track_temporary while temp is set
};

// Creates the temporary of `path` for writing. 0, or -1 with a message.
int vqtl_output_open(vqtl_output* out, const char* path);
// Closes the file, checking its writes. 0, or -1 with a message.
int vqtl_output_close(vqtl_output* out);
// Closes every file of the set (checking the writes), then renames each
// into place. 0, or -1 with a message (nothing renamed when a close fails).
int vqtl_output_commit(vqtl_output** outs, int count);
// Closes the file when open and removes its temporary (for a failed run).
void vqtl_output_discard(vqtl_output* out);
