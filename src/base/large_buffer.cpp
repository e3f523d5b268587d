/*
 * Serves large requests with zeroed anonymous mappings aligned to huge pages and small ones with
 * malloc, and fills or copies arrays of doubles on the OpenMP team once they are long enough.
 * Nothing in a block records how it was obtained: release works that out again from the byte
 * count, so it has to be given the count used for the allocation. The fill and copy routines keep
 * no state and work on memory from elsewhere too.
 */
#include "base/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this many doubles a fill or copy stays on the calling thread.
constexpr std::size_t kParallelCells = std::size_t(1) << 20;

// Rounds up to whole huge pages, so 5 MiB becomes 6 MiB. Allocation and release share this
// rounding, which makes the final munmap cover exactly what was kept.
std::size_t mapped_bytes(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes < kLargeBufferBytes) {
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Map one huge page more than needed and trim both ends, so that the
  // buffer starts on a huge-page boundary.
  const std::size_t size = mapped_bytes(bytes);
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
  // If raw lies 4 KiB past a boundary, 2 MiB less 4 KiB go from the front and 4 KiB from the back.
  // Each trim is guarded because munmap rejects a zero length.
  if (start > base) munmap(raw, start - base);
  const std::uintptr_t end = base + size + kHugePage;
  if (end > start + size) munmap(reinterpret_cast<void*>(start + size), end - (start + size));
  void* p = reinterpret_cast<void*>(start);
  madvise(p, size, MADV_HUGEPAGE);  // advice only: without huge pages it still works
  return p;
}

void release_large(void* p, std::size_t bytes) {
  if (!p) return;
  if (bytes < kLargeBufferBytes)
    std::free(p);
  else
    munmap(p, mapped_bytes(bytes));
}

void advise_huge_pages(void* p, std::size_t bytes) {
  if (!p || bytes < kLargeBufferBytes) return;
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  // The start rounds up and the end down, so the advice stays off huge pages shared with
  // neighbouring memory.
  const std::uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t end = (base + bytes) / kHugePage * kHugePage;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // advice only
}

void fill_doubles(double* a, std::size_t n, double value) {
  if (n < kParallelCells) {
    for (std::size_t i = 0; i < n; ++i) a[i] = value;
    return;
  }
  const auto cells = static_cast<int64_t>(n);
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < cells; ++i) a[i] = value;
}

void copy_doubles(double* dst, const double* src, std::size_t n) {
  if (n < kParallelCells) {
    // An empty copy may come with null pointers, which memcpy does not allow even for zero bytes.
    if (n) std::memcpy(dst, src, n * sizeof(double));
    return;
  }
  constexpr int64_t kChunk = int64_t(1) << 16;
  const auto cells = static_cast<int64_t>(n);
  const int64_t chunks = (cells + kChunk - 1) / kChunk;
#pragma omp parallel for schedule(static)
  for (int64_t c = 0; c < chunks; ++c) {
    const int64_t first = c * kChunk;
    // The last chunk may be short: 2^20 + 1 doubles make 17 chunks, the last holding one.
    const int64_t count = std::min(kChunk, cells - first);
    std::memcpy(dst + first, src + first, static_cast<std::size_t>(count) * sizeof(double));
  }
}
