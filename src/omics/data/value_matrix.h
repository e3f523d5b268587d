// The storage of a data set's probe-major value matrix: a contiguous array
// of doubles with the parts of std::vector<double>'s interface that code
// uses (data, size, indexing, iterators, assign, resize, push_back, insert at
// the end, comparison with and conversion to and from std::vector<double>).
//
// It differs from std::vector<double> in three ways, all for arrays of
// hundreds of megabytes: large arrays live in memory of allocate_large
// (huge pages, released in a few steps); assign and the zero cells of resize
// are written by the OpenMP team (fresh mapped memory is zero already and is
// not written at all); and resize_for_overwrite sets the size without
// writing any cell, for a reader that fills every cell itself.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace EFILE {

class ValueMatrix {
 public:
  using value_type = double;
  using size_type = std::size_t;
  using reference = double&;
  using const_reference = const double&;
  using iterator = double*;
  using const_iterator = const double*;

  ValueMatrix() = default;
  ValueMatrix(std::initializer_list<double> cells) { assign(cells.begin(), cells.end()); }
  ValueMatrix(const std::vector<double>& cells) { assign(cells.begin(), cells.end()); }  // NOLINT
  ValueMatrix(const ValueMatrix& other) { assign(other.begin(), other.end()); }
  ValueMatrix(ValueMatrix&& other) noexcept { swap(other); }
  ~ValueMatrix() { release(); }

  ValueMatrix& operator=(const ValueMatrix& other);
  ValueMatrix& operator=(ValueMatrix&& other) noexcept;
  ValueMatrix& operator=(std::initializer_list<double> cells);
  ValueMatrix& operator=(const std::vector<double>& cells);
  operator std::vector<double>() const { return std::vector<double>(begin(), end()); }  // NOLINT

  double* data() { return data_; }
  const double* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  double& operator[](std::size_t i) { return data_[i]; }
  const double& operator[](std::size_t i) const { return data_[i]; }
  double* begin() { return data_; }
  double* end() { return data_ + size_; }
  const double* begin() const { return data_; }
  const double* end() const { return data_ + size_; }
  const double* cbegin() const { return data_; }
  const double* cend() const { return data_ + size_; }
  double& front() { return data_[0]; }
  double& back() { return data_[size_ - 1]; }

  // Empties the matrix and returns its memory.
  void clear() { release(); }
  void swap(ValueMatrix& other) noexcept;
  void reserve(std::size_t n);
  // New cells are 0 (resp. `value`).
  void resize(std::size_t n) { resize(n, 0.0); }
  void resize(std::size_t n, double value);
  // Sets the size to n; the cells hold undefined values until written.
  void resize_for_overwrite(std::size_t n);
  void assign(std::size_t n, double value);
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  void assign(It first, It last) {
    resize_for_overwrite(0);
    insert(end(), first, last);
  }
  void push_back(double value);
  // Inserts [first, last) before `pos`.
  template <typename It>
  double* insert(const double* pos, It first, It last) {
    const std::size_t at = static_cast<std::size_t>(pos - data_);
    std::size_t count = 0;
    for (It it = first; it != last; ++it) ++count;
    open_gap(at, count);
    double* out = data_ + at;
    for (It it = first; it != last; ++it) *out++ = static_cast<double>(*it);
    return data_ + at;
  }

 private:
  void release();
  // Grows the capacity to at least n, keeping the cells.
  void grow(std::size_t n);
  // Moves the cells from `at` on by `count` (their old places hold undefined
  // values) and adds `count` to the size.
  void open_gap(std::size_t at, std::size_t count);

  double* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool fresh_ = false;  // cells from size_ to capacity_ were never written (mapped: zero)
};

bool operator==(const ValueMatrix& a, const ValueMatrix& b);
bool operator==(const ValueMatrix& a, const std::vector<double>& b);
inline bool operator==(const std::vector<double>& a, const ValueMatrix& b) { return b == a; }
inline bool operator!=(const ValueMatrix& a, const ValueMatrix& b) { return !(a == b); }
inline bool operator!=(const ValueMatrix& a, const std::vector<double>& b) { return !(a == b); }
inline bool operator!=(const std::vector<double>& a, const ValueMatrix& b) { return !(b == a); }

}  // namespace EFILE
