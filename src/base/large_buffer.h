// Memory for large arrays (data matrices of hundreds of megabytes): taken
// straight from the kernel, aligned to and advised for transparent huge
// pages, so that first touches fault in 2 MiB pages (on the threads that
// fill the array) and the release at the end is a few page-table entries
// instead of a walk over every 4 KiB page. Small sizes come from malloc.
#pragma once

#include <cstddef>

// Bytes from which an array is mapped on its own rather than taken from
// malloc.
inline constexpr std::size_t kLargeBufferBytes = std::size_t(4) << 20;

// `bytes` of memory aligned for any scalar type; the contents of a mapped
// buffer (bytes >= kLargeBufferBytes) are zero, those of a smaller one are
// undefined. Throws std::bad_alloc when the memory cannot be had. Zero
// bytes give a null pointer.
void* allocate_large(std::size_t bytes);

// Returns memory of allocate_large; `bytes` must be the size it was
// allocated with. A null pointer is ignored.
void release_large(void* p, std::size_t bytes);

// An array of `count` T of allocate_large, returned when it goes out of
// scope (empty when default-constructed); movable, not copyable.
template <typename T>
class LargeArray {
 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t count)
      : count_(count), data_(static_cast<T*>(allocate_large(count * sizeof(T)))) {}
  ~LargeArray() { release_large(data_, count_ * sizeof(T)); }
  LargeArray(LargeArray&& other) noexcept : count_(other.count_), data_(other.data_) {
    other.count_ = 0;
    other.data_ = nullptr;
  }
  LargeArray& operator=(LargeArray&& other) noexcept {
    if (this != &other) {
      release_large(data_, count_ * sizeof(T));
      count_ = other.count_;
      data_ = other.data_;
      other.count_ = 0;
      other.data_ = nullptr;
    }
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
  T* data() const { return data_; }

 private:
  std::size_t count_ = 0;
  T* data_ = nullptr;
};

// Advises the whole huge pages inside p[0 .. bytes) (memory from malloc or
// elsewhere, not yet touched) for transparent huge pages: a large matrix
// whose storage is not allocate_large's then also faults in, and is
// released, by 2 MiB pages. Does nothing below kLargeBufferBytes.
void advise_huge_pages(void* p, std::size_t bytes);

// Writes `value` into a[0 .. n), spread over the OpenMP team when n is
// large (the first touch of fresh memory then faults on every thread).
void fill_doubles(double* a, std::size_t n, double value);

// Copies n doubles from src to dst, on the team when n is large.
void copy_doubles(double* dst, const double* src, std::size_t n);
