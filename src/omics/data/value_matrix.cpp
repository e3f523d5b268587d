/*
 * Owns one buffer of doubles and tracks whether the cells past its end still need writing. Growth
 * goes through grow, which copies the cells to a new buffer and sets fresh_ when that buffer is
 * large enough to come zeroed. resize reads the flag to skip writing zeros; shrinking, push_back
 * and open_gap clear it. The assign methods empty the matrix before refilling it, so a buffer that
 * is already large enough is used again.
 */
#include "omics/data/value_matrix.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/large_buffer.h"

namespace EFILE {

ValueMatrix& ValueMatrix::operator=(const ValueMatrix& other) {
  if (this != &other) assign(other.begin(), other.end());
  return *this;
}

ValueMatrix& ValueMatrix::operator=(ValueMatrix&& other) noexcept {
  if (this != &other) {
    // Releasing first leaves this matrix empty, so the swap hands `other` an empty state and no
    // buffer.
    release();
    swap(other);
  }
  return *this;
}

ValueMatrix& ValueMatrix::operator=(std::initializer_list<double> cells) {
  assign(cells.begin(), cells.end());
  return *this;
}

ValueMatrix& ValueMatrix::operator=(const std::vector<double>& cells) {
  assign(cells.begin(), cells.end());
  return *this;
}

void ValueMatrix::swap(ValueMatrix& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(fresh_, other.fresh_);
}

void ValueMatrix::release() {
  release_large(data_, capacity_ * sizeof(double));
  data_ = nullptr;
  size_ = capacity_ = 0;
  fresh_ = false;
}

void ValueMatrix::grow(std::size_t n) {
  if (n <= capacity_) return;
  const std::size_t bytes = n * sizeof(double);
  auto* cells = static_cast<double*>(allocate_large(bytes));
  copy_doubles(cells, data_, size_);
  release_large(data_, capacity_ * sizeof(double));
  data_ = cells;
  capacity_ = n;
  fresh_ = bytes >= kLargeBufferBytes;
}

void ValueMatrix::reserve(std::size_t n) { grow(n); }

void ValueMatrix::resize_for_overwrite(std::size_t n) {
  grow(n);
  if (n < size_) fresh_ = false;  // cells past the new end have been written
  size_ = n;
}

void ValueMatrix::resize(std::size_t n, double value) {
  const std::size_t old = size_;
  const bool zero_already = fresh_ && value == 0.0;
  if (n > capacity_) {
    // A fresh large buffer is zero past the copied cells.
    grow(n);
    // fresh_ is read again because grow has just set it for the new buffer; zero_already describes
    // the old one.
    if (!(fresh_ && value == 0.0)) fill_doubles(data_ + old, n - old, value);
  } else if (n > old && !zero_already) {
    fill_doubles(data_ + old, n - old, value);
  }
  if (n < old) fresh_ = false;  // the cells past the new end have been in use
  size_ = n;
}

void ValueMatrix::assign(std::size_t n, double value) {
  // Drops the old cells before growing, so that grow finds size 0 and copies none of them.
  if (n > capacity_) release();
  resize_for_overwrite(0);
  resize(n, value);
}

void ValueMatrix::push_back(double value) {
  if (size_ == capacity_) grow(std::max<std::size_t>(16, 2 * capacity_));
  data_[size_++] = value;
  fresh_ = false;
}

void ValueMatrix::open_gap(std::size_t at, std::size_t count) {
  if (count == 0) return;
  // `at` is an index, so it stays valid when grow replaces the buffer; doubling keeps repeated
  // appends from copying the cells each time.
  if (size_ + count > capacity_) grow(std::max(size_ + count, 2 * capacity_));
  std::memmove(data_ + at + count, data_ + at, (size_ - at) * sizeof(double));
  size_ += count;
  fresh_ = false;
}

bool operator==(const ValueMatrix& a, const ValueMatrix& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const ValueMatrix& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace EFILE
