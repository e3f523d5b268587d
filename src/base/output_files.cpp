#include "base/output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/stale_temporaries.h"

namespace {

// Temporaries of the outputs not yet committed, for the fatal exit.
std::mutex& registry_lock() {
  static std::mutex lock;
  return lock;
}
std::set<std::string>& registry() {
  static std::set<std::string>* paths = new std::set<std::string>;  // never destroyed:
  return *paths;  // the fatal exit may run during static destruction
}

// The same temporaries in fixed slots that a signal handler can read
// without a lock or an allocation. A slot is filled or cleared under
// state 1 with its version bumped, so the handler takes a path only when
// the slot was live with the same version before and after it copied it.
constexpr int kSignalSlots = 256;
constexpr std::size_t kSlotPathBytes = 4096;
struct SignalSlot {
  std::atomic<int> state{0};  // 0 free, 1 changing, 2 live
  std::atomic<unsigned> version{0};
  std::atomic<bool> directory{false};  // emptied and removed instead of unlinked
  // Zero-initialised, so that the slots are constant-initialised (no
  // initialiser at start-up writes the megabyte of slots).
  char path[kSlotPathBytes] = {};
};
SignalSlot signal_slots[kSignalSlots];
// One past the highest slot ever taken: the handler reads no slot above it,
// so that the untouched slots are never paged in.
std::atomic<int> slots_taken{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the signal handler reads the slots without a lock");

// The slot now holding `path`, or -1 when every slot is taken or the path
// is too long (the fatal exit still removes that file; a signal does not).
int take_signal_slot(const std::string& path, bool directory = false) {
  if (path.size() >= kSlotPathBytes) return -1;
  for (int k = 0; k < kSignalSlots; ++k) {
    int free_state = 0;
    SignalSlot& slot = signal_slots[k];
    if (!slot.state.compare_exchange_strong(free_state, 1, std::memory_order_acquire)) continue;
    int bound = slots_taken.load(std::memory_order_relaxed);
    while (bound <= k && !slots_taken.compare_exchange_weak(bound, k + 1, std::memory_order_release,
                                                            std::memory_order_relaxed)) {
    }
    slot.version.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.directory.store(directory, std::memory_order_relaxed);
    slot.version.fetch_add(1, std::memory_order_release);
    slot.state.store(2, std::memory_order_release);
    return k;
  }
  return -1;
}

void free_signal_slot(int k) {
  if (k < 0) return;
  SignalSlot& slot = signal_slots[k];
  slot.state.store(1, std::memory_order_release);
  slot.version.fetch_add(1, std::memory_order_release);
  slot.state.store(0, std::memory_order_release);
}

}  // namespace

// Through the system calls alone (readdir may allocate).
void remove_flat_directory(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[8192];
  // Each pass reads the directory from its start again: entries removed
  // while it is listed are not listed twice, and the passes end when only
  // "." and ".." (or entries that cannot be removed) are left.
  for (int pass = 0; pass < 64; ++pass) {
    if (::lseek(fd, 0, SEEK_SET) != 0) break;
    bool removed = false;
    long got;
    while ((got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < got;) {
        // struct linux_dirent64: inode (8), offset (8), record length (2),
        // type (1), then the NUL-terminated name.
        unsigned short length;
        std::memcpy(&length, buffer + at + 16, sizeof length);
        const char* name = buffer + at + 19;
        const bool dot = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dot && ::unlinkat(fd, name, 0) == 0) removed = true;
        at += length;
      }
    }
    if (!removed) break;
  }
  ::close(fd);
  ::rmdir(path);
}

namespace {

// Async-signal-safe: removes the temporary of every live slot, the files
// first and then the directories.
void unlink_signal_slots() {
  char path[kSlotPathBytes];
  const int taken = slots_taken.load(std::memory_order_acquire);
  for (const bool directories : {false, true}) {
    for (int k = 0; k < taken; ++k) {
      SignalSlot& slot = signal_slots[k];
      if (slot.state.load(std::memory_order_acquire) != 2) continue;
      const unsigned version = slot.version.load(std::memory_order_acquire);
      const bool directory = slot.directory.load(std::memory_order_relaxed);
      std::size_t i = 0;
      for (; i + 1 < kSlotPathBytes && slot.path[i] != '\0'; ++i) path[i] = slot.path[i];
      path[i] = '\0';
      if (directory != directories || slot.state.load(std::memory_order_acquire) != 2 ||
          slot.version.load(std::memory_order_acquire) != version)
        continue;
      if (directory)
        remove_flat_directory(path);
      else
        ::unlink(path);
    }
  }
}

extern "C" void remove_temporaries_and_die(int sig) {
  const int saved_errno = errno;
  unlink_signal_slots();
  // The handler was reset to the default on entry: the signal, raised again,
  // ends the process as it would have without the handler once this returns.
  ::raise(sig);
  errno = saved_errno;
}

int register_temp(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(registry_lock());
    registry().insert(path);
  }
  return take_signal_slot(path);
}
void unregister_temp(const std::string& path, int& slot) {
  free_signal_slot(slot);
  slot = -1;
  std::lock_guard<std::mutex> guard(registry_lock());
  registry().erase(path);
}

std::atomic<unsigned long> temp_counter{0};

// A path that exists and is not a regular file (a device such as /dev/null
// or /dev/stdout, a pipe) is written in place: it cannot be replaced by a
// rename, and what is written to it is not a file a later run reads.
bool written_in_place(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

std::string new_temporary_path(const std::string& path) {
  std::string temp = path + ".tmp" + std::to_string(static_cast<long>(::getpid())) + "." +
                     std::to_string(temp_counter.fetch_add(1));
  if (!temporary_host_tag().empty()) temp += "." + temporary_host_tag();
  return temp;
}

OutputFile::OutputFile(std::string path, OutputErrors errors)
    : path_(std::move(path)), errors_(errors) {
  temp_ = written_in_place(path_) ? path_ : new_temporary_path(path_);
  // Registered before it exists, so that no moment leaves a temporary that a
  // signal would not remove.
  if (temp_ != path_) signal_slot_ = register_temp(temp_);
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) {
    if (temp_ != path_) unregister_temp(temp_, signal_slot_);
    fatal(errors_.open_error, path_.c_str());
  }
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!committed_ && temp_ != path_) {
    std::remove(temp_.c_str());
    unregister_temp(temp_, signal_slot_);
  }
}

void OutputFile::fail(const char* message) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (temp_ != path_) {
    std::remove(temp_.c_str());
    unregister_temp(temp_, signal_slot_);
  }
  fatal(message, path_.c_str());
}

void OutputFile::write(const void* data, std::size_t length) {
  if (!file_) fail(errors_.write_error);
  if (fwrite_checked(data, length, file_) != 0) fail(errors_.write_error);
}

void OutputFile::reserve(uint64_t bytes) {
  // Blocks allocated up front are not left to be allocated when the file
  // is renamed over an older one (which the file system may then do while
  // the rename waits); a file system that cannot reserve simply does not.
  if (file_ && bytes > 0) (void)fallocate(fileno(file_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

void OutputFile::printf(const char* fmt, ...) {
  if (!file_) fail(errors_.write_error);
  va_list ap;
  va_start(ap, fmt);
  const int written = std::vfprintf(file_, fmt, ap);
  va_end(ap);
  if (written < 0) fail(errors_.write_error);
}

void OutputFile::close() {
  if (!file_) return;
  const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (failed || closed != 0) fail(errors_.write_error);
}

void OutputFile::commit() {
  if (committed_) return;
  close();
  if (temp_ != path_) {
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
      std::remove(temp_.c_str());
      unregister_temp(temp_, signal_slot_);
      fatal(errors_.write_error, path_.c_str());
    }
    unregister_temp(temp_, signal_slot_);
  }
  committed_ = true;
}

void commit_together(const std::vector<OutputFile*>& files) {
  for (OutputFile* f : files) f->close();
  for (OutputFile* f : files) f->commit();
}

void commit_together(std::initializer_list<OutputFile*> files) {
  commit_together(std::vector<OutputFile*>(files));
}

void remove_uncommitted_outputs() {
  // Nothing that holds this lock can take the fatal exit, so waiting for it
  // cannot deadlock.
  std::lock_guard<std::mutex> guard(registry_lock());
  for (const std::string& path : registry()) std::remove(path.c_str());
  registry().clear();
  // The temporaries tracked by their owners (track_temporary).
  unlink_signal_slots();
}

int track_temporary(const std::string& path, bool directory) {
  return take_signal_slot(path, directory);
}

void untrack_temporary(int handle) { free_signal_slot(handle); }

void remove_outputs_on_signals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_temporaries_and_die;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction previous;
    // A signal the caller of the program ignores stays ignored.
    if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

TableWriter::TableWriter(std::string path, const std::string& header, OutputErrors errors)
    : file_(std::move(path), errors) {
  if (!errors.header_error) {
    file_.write(header);
    return;
  }
  if (fwrite_checked(header.data(), header.size(), file_.stream()) != 0 ||
      std::fflush(file_.stream()) != 0)
    file_.fail(errors.header_error);
}

std::string task_file_prefix(const char* out, const TaskSplit& task) {
  std::string prefix = out ? out : "";
  if (task.task_num > 1)
    prefix += "_" + std::to_string(task.task_num) + "_" + std::to_string(task.task_id);
  return prefix;
}
