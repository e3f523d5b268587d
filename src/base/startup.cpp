#include "base/startup.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"

bool has_prefix(const char* text, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i)
    if (text[i] != prefix[i]) return false;  // a shorter text fails at its NUL
  return true;
}

bool has_prefix(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

void FileExist(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) {
    std::snprintf(logbuf, MAX_LINE_BUF, "Error: can not open the file %s to read.", path);
    logprintb();
    TERMINATE();
  }
  std::fclose(f);
}

int64_t getMemorySize() {
  // Asked of the system once: physical memory does not change during a run,
  // and every query is a system call, where the check of an inverse's size
  // asks for each small matrix of every REML iteration.
  static const int64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return int64_t(0);
    return static_cast<int64_t>(pages) * static_cast<int64_t>(page_size);
  }();
  return bytes;
}

uint64_t getMemSize_Plink() { return static_cast<uint64_t>(getMemorySize()) >> 20; }

uint64_t getAllocMB_Plink(uint64_t mib) {
  if (mib == 0) return 2048;
  if (mib < 128) return 64;
  return (3 * mib) >> 2;
}

namespace {
// 1: a directory; 0: absent; -1: exists but is not a directory.
int dir_state(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 1 : -1;
}
}  // namespace

int mkdir_p(const char* path, int mode) {
  std::size_t len = std::strlen(path);
  if (len == 0 || len >= 1024) return -1;
  char copy[1024];
  std::memcpy(copy, path, len + 1);
  if (copy[len - 1] == '/') copy[--len] = '\0';
  if (len == 0) return -1;
  if (dir_state(copy) == 1) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if (copy[i] != '/') continue;
    copy[i] = '\0';
    int state = dir_state(copy);
    if (state == 0) {
      if (mkdir(copy, static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return -1;
    } else if (state < 0) {
      return -1;
    }
    copy[i] = '/';
  }
  int state = dir_state(copy);
  if (state == 0) return mkdir(copy, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
  return state == 1 ? 0 : -1;
}
