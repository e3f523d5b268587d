/*
 * Creates and clears a run's scratch directory and carries its outputs from a temporary name to
 * the final one. vqtl_output_open must come first for an output, as it sets the fields the others
 * test; then vqtl_output_commit puts a group of outputs in place, or vqtl_output_discard drops
 * one. A non-null file means an open stream, and a non-empty temp means a temporary still to be
 * renamed or removed.
 */
#include "vqtl_module/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/output_files.h"
#include "base/stale_temporaries.h"

int vqtl_tmpdir_create_named(const char* name) { return mkdir(name, 0700); }

int vqtl_tmpdir_create(char* name, int task_num, int task_id, int* tracked, const char* owner) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    uuid_t id;
    char text[37];
    uuid_generate(id);
    uuid_unparse(id, text);
    text[8] = '\0';  // the part before the first "-"
    if (task_num < 1)
      std::snprintf(name, VQTL_NAME_LEN, "varntmp_%s", text);
    else
      std::snprintf(name, VQTL_NAME_LEN, "varntmp_%s_%d_%d", text, task_num,
                    task_id < 1 ? 1 : task_id);
    if (vqtl_tmpdir_create_named(name) == 0) {
      *tracked = track_temporary(name, true);
      // Without its owner file the directory is never taken for another
      // run's leftover: the run goes on.
      if (owner) mark_scratch_directory(name, owner);
      return 0;
    }
    // Only a name collision is worth another UUID; another mkdir error, such as a missing write
    // permission, would most likely come back.
    if (errno != EEXIST) break;
  }
  std::fprintf(stderr, "temporary directory %s cannot be created: %s.\n", name,
               std::strerror(errno));
  return -1;
}

int vqtl_tmpdir_remove(const char* name, int tracked) {
  // Released first, so the handle is given back even when the directory cannot be opened.
  untrack_temporary(tracked);
  DIR* dir = opendir(name);
  if (!dir) return -1;
  int result = 0;
  char path[VQTL_NAME_LEN + 300];
  while (struct dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    std::snprintf(path, sizeof path, "%s/%s", name, entry->d_name);
    if (unlink(path) != 0) {
      std::fprintf(stderr, "%s remove failed.\n", path);
      result = -1;
    }
  }
  closedir(dir);
  if (rmdir(name) != 0) {
    std::fprintf(stderr, "%s remove failed.\n", name);
    result = -1;
  }
  return result;
}

int vqtl_output_open(vqtl_output* out, const char* path) {
  out->file = nullptr;
  out->temp[0] = '\0';
  // snprintf returns the length the whole name needs, so a result equal to the buffer size already
  // means a cut name, which would send the rename elsewhere.
  if (std::snprintf(out->path, sizeof out->path, "%s", path) >= static_cast<int>(sizeof out->path)) {
    std::fprintf(stderr, "output name %s is too long.\n", path);
    return -1;
  }
  const std::string temp = new_temporary_path(path);
  if (temp.size() >= sizeof out->temp) {
    std::fprintf(stderr, "output name %s is too long.\n", path);
    out->temp[0] = '\0';
    return -1;
  }
  std::memcpy(out->temp, temp.c_str(), temp.size() + 1);
  const int fd = open(out->temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) out->tracked = track_temporary(out->temp);
  if (fd >= 0) out->file = fdopen(fd, "wb");
  // Catches a failed open and a failed fdopen; in the second case fd is valid but no stream owns
  // it, so it is closed directly.
  if (!out->file) {
    std::fprintf(stderr, "open %s for writing failed: %s.\n", path, std::strerror(errno));
    if (fd >= 0) {
      close(fd);
      unlink(out->temp);
      untrack_temporary(out->tracked);
    }
    out->temp[0] = '\0';
    return -1;
  }
  return 0;
}

int vqtl_output_close(vqtl_output* out) {
  if (!out->file) return 0;
  const bool failed = std::ferror(out->file) != 0;
  const bool close_failed = std::fclose(out->file) != 0;
  out->file = nullptr;
  if (failed || close_failed) {
    std::fprintf(stderr, "writing %s failed.\n", out->path);
    return -1;
  }
  return 0;
}

int vqtl_output_commit(vqtl_output** outs, int count) {
  int result = 0;
  // The closes go on after one fails, but the renames start only if result is still 0. If the
  // second of three renames fails, the first output stays in place and the other two keep temp set
  // for vqtl_output_discard.
  for (int k = 0; k < count; ++k)
    if (vqtl_output_close(outs[k]) != 0) result = -1;
  for (int k = 0; k < count && result == 0; ++k) {
    if (std::rename(outs[k]->temp, outs[k]->path) != 0) {
      std::fprintf(stderr, "renaming %s to %s failed: %s.\n", outs[k]->temp, outs[k]->path,
                   std::strerror(errno));
      result = -1;
    } else {
      untrack_temporary(outs[k]->tracked);
      // Cleared so that a later discard does not unlink or untrack it again.
      outs[k]->temp[0] = '\0';
    }
  }
  return result;
}

void vqtl_output_discard(vqtl_output* out) {
  if (out->file) std::fclose(out->file);
  out->file = nullptr;
  if (out->temp[0]) {
    unlink(out->temp);
    untrack_temporary(out->tracked);
  }
  out->temp[0] = '\0';
}
