// First-error recorder for OpenMP worker bodies.
//
// Nothing inside a parallel region takes the fatal exit: a worker records the
// first error (later ones are dropped), the loop skips the rest of its work,
// and the driver ends the run with that message after the region.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class ParallelErrors {
 public:
  // Records `message` when it is the first error; thread-safe.
  void record(const std::string& message) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!failed_.load(std::memory_order_relaxed)) {
      message_ = message;
      failed_.store(true, std::memory_order_release);
    }
  }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  const std::string& message() const { return message_; }
  // After the region: reports the recorded message (which carries its own
  // line end) and takes the fatal exit when an error was recorded.
  void terminate_if_failed() const;

 private:
  std::atomic<bool> failed_{false};
  std::mutex lock_;
  std::string message_;
};
