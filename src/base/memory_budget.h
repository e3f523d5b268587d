// The memory budget of the large read and write buffers: `mem_left` (in
// MiB, see log.h) is charged when a buffer is reserved and credited when it
// is returned. Sizes are charged in whole MiB, rounded down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Largest I/O buffer, and the smallest one worth reserving.
inline constexpr std::size_t IO_BUFFER_MAX = 2147352576;
inline constexpr std::size_t IO_BUFFER_MIN = 16777216;

// The largest I/O buffer a budget of `budget_mib` allows: IO_BUFFER_MAX from
// 2048 MiB on, otherwise IO_BUFFER_MAX halved until it is below the budget;
// 0 when that falls below IO_BUFFER_MIN (budgets of 31 MiB or less).
std::size_t io_buffer_cap(int64_t budget_mib);

// Reserves a zero-filled I/O buffer of at most `size` bytes, capped by the
// budget, in *buffer; charges the budget, logs the size and returns the
// bytes reserved. Ends the run when the budget is too small.
std::size_t allocReserved(char** buffer, std::size_t size);

// Charges `size` to the budget and, when the budget stays non-negative,
// stores a zero-filled buffer of `size` bytes in *buffer, logs it under
// `name` and returns true; otherwise reports the refusal and returns false
// (the charge stays; the caller ends the run).
bool allocReserved(char** buffer, std::size_t size, const std::string& name);

// Charges `size` to the budget without allocating (the caller grows its own
// containers by that much); false, after the refusal message, when the
// budget goes negative.
bool sudoAllocReserved(std::size_t size, const std::string& name);

// Releases a buffer of allocReserved and credits `size` back; a null buffer
// changes nothing. *buffer is set to null.
void deallocReserved(char** buffer, std::size_t size);

// A zero-filled buffer of `bytes` charged to the budget under `name` for its
// lifetime (allocReserved; a refusal ends the run) and returned with
// deallocReserved when it goes.
class ReservedBuffer {
 public:
  ReservedBuffer(std::size_t bytes, const char* name);
  ~ReservedBuffer() { deallocReserved(&data_, bytes_); }
  ReservedBuffer(const ReservedBuffer&) = delete;
  ReservedBuffer& operator=(const ReservedBuffer&) = delete;
  char* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  char* data_ = nullptr;
  std::size_t bytes_;
};
