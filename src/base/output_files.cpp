#include "base/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "base/file_utils.h"
#include "base/log.h"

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

void register_temp(const std::string& path) {
  std::lock_guard<std::mutex> guard(registry_lock());
  registry().insert(path);
}
void unregister_temp(const std::string& path) {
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

OutputFile::OutputFile(std::string path, OutputErrors errors)
    : path_(std::move(path)), errors_(errors) {
  if (written_in_place(path_)) {
    temp_ = path_;
  } else {
    temp_ = path_ + ".tmp" + std::to_string(static_cast<long>(::getpid())) + "." +
            std::to_string(temp_counter.fetch_add(1));
  }
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) fatal(errors_.open_error, path_.c_str());
  if (temp_ != path_) register_temp(temp_);
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!committed_ && temp_ != path_) {
    std::remove(temp_.c_str());
    unregister_temp(temp_);
  }
}

void OutputFile::fail(const char* message) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (temp_ != path_) {
    std::remove(temp_.c_str());
    unregister_temp(temp_);
  }
  fatal(message, path_.c_str());
}

void OutputFile::write(const void* data, std::size_t length) {
  if (!file_) fail(errors_.write_error);
  if (fwrite_checked(data, length, file_) != 0) fail(errors_.write_error);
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
      unregister_temp(temp_);
      fatal(errors_.write_error, path_.c_str());
    }
    unregister_temp(temp_);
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
