/*
 * Every reservation draws on one shared balance, mem_left, and a release pays it back. The I/O
 * buffer shrinks to fit the balance, while named requests are met in full or refused. A refused
 * charge is not rolled back, so mem_left stays negative and later charges fail too.
 */
#include "base/memory_budget.h"

#include <cstdlib>

#include "base/log.h"

namespace {

inline int64_t whole_mib(std::size_t bytes) { return static_cast<int64_t>(bytes >> 20); }

// Zero-filled memory of `size` bytes. A refusal by the system, after the
// budget allowed the size, ends the run: nothing may go on with a null buffer.
char* zeroed_or_fatal(std::size_t size, const char* what) {
  // calloc may return null for zero bytes; asking for one keeps null meaning failure.
  void* p = std::calloc(size > 0 ? size : 1, 1);
  if (!p)
    fatal("Error: the system could not provide %zu bytes of memory for %s.\n", size, what);
  return static_cast<char*>(p);
}

bool charge(std::size_t size, const std::string& name) {
  // Rounding down makes a request under 1 MiB cost nothing.
  mem_left -= whole_mib(size);
  if (mem_left >= 0) return true;
  logprintf("Error: can not allocate more memory for %s than the reserved.\n", name.c_str());
  return false;
}

}  // namespace

std::size_t io_buffer_cap(int64_t budget_mib) {
  if (budget_mib >= 2048) return IO_BUFFER_MAX;
  std::size_t cap = IO_BUFFER_MAX;
  do {
    // For a budget of 1024, the first halving gives 1073676288 bytes, 1023 whole MiB, which is
    // returned.
    cap /= 2;
    if (cap < IO_BUFFER_MIN) return 0;
  } while (whole_mib(cap) >= budget_mib);
  return cap;
}

std::size_t allocReserved(char** buffer, std::size_t size) {
  std::size_t cap = io_buffer_cap(mem_left);
  if (cap == 0) fatal("Error: Not enough memory for writing buffer.\n");
  std::size_t reserved = size < cap ? size : cap;
  // The cap is below the balance in whole MiB, so at least 1 remains.
  mem_left -= whole_mib(reserved);
  *buffer = zeroed_or_fatal(reserved, "I/O buffer");
  logprintf("Reserving %llu MB memory for I/O buffer.\n",
            static_cast<unsigned long long>(reserved >> 20));
  return reserved;
}

bool allocReserved(char** buffer, std::size_t size, const std::string& name) {
  if (!charge(size, name)) return false;
  *buffer = zeroed_or_fatal(size, name.c_str());
  if (size >= (std::size_t(1) << 20))
    logprintf("Reserving %llu MB memory for %s.\n", static_cast<unsigned long long>(size >> 20),
              name.c_str());
  else
    logprintf("Reserving %llu KB memory for %s.\n", static_cast<unsigned long long>(size >> 10),
              name.c_str());
  return true;
}

bool sudoAllocReserved(std::size_t size, const std::string& name) { return charge(size, name); }

void deallocReserved(char** buffer, std::size_t size) {
  if (!*buffer) return;
  std::free(*buffer);
  *buffer = nullptr;
  // The size must equal the bytes charged, for a capped buffer the returned count, or the balance
  // drifts.
  mem_left += whole_mib(size);
}

ReservedBuffer::ReservedBuffer(std::size_t bytes, const char* name) : bytes_(bytes) {
  if (!allocReserved(&data_, bytes_, name)) TERMINATE();
}
