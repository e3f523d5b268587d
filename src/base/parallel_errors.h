// First-error recorder for OpenMP worker bodies.
//
// Nothing inside a parallel region takes the fatal exit: a worker records the
// first error (later ones are dropped), the loop skips the rest of its work,
// and the driver ends the run with that message after the region.
#pragma once

#include <atomic>
#include <cstdint>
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
  // For a loop over ordered items (blocks of probes, say): keeps the error
  // of the earliest item instead of the first recorded, so that the message
  // does not depend on which thread failed first, provided every item
  // before a failed one is still run (skip only what failed_before allows).
  void record_at(int64_t item, const std::string& message) {
    std::lock_guard<std::mutex> guard(lock_);
    if (item >= first_item_.load(std::memory_order_relaxed)) return;
    message_ = message;
    first_item_.store(item, std::memory_order_relaxed);
    failed_.store(true, std::memory_order_release);
  }
  // Whether an item before `item` has failed (its own error then stands).
  bool failed_before(int64_t item) const { return first_item_.load(std::memory_order_acquire) < item; }
  const std::string& message() const { return message_; }
  // After the region: reports the recorded message (which carries its own
  // line end) and takes the fatal exit when an error was recorded.
  void terminate_if_failed() const;

 private:
  std::atomic<bool> failed_{false};
  std::atomic<int64_t> first_item_{INT64_MAX};
  std::mutex lock_;
  std::string message_;
};
