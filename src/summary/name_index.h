// A hash index of the names held in a vector: name -> its position. Open
// addressing in one flat array (a 32-bit tag of the name's hash and the
// position per slot), so that a look-up costs about one cache miss in the
// table and one in the names, and the index allocates nothing per name:
// summary files of millions of rows are joined through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace QPX {

class NameIndex {
 public:
  // An index over `names`, which must outlive it (the vector may grow).
  explicit NameIndex(const std::vector<std::string>* names = nullptr) : names_(names) {}
  void attach(const std::vector<std::string>* names) { names_ = names; }

  // Room for `n` names without growing.
  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    if (cap > slots_.size()) rehash(cap);
  }
  void clear() {
    slots_.clear();
    size_ = 0;
  }
  std::size_t size() const { return size_; }

  // The position of `name`, or -1.
  int32_t find(std::string_view name) const {
    if (slots_.empty()) return -1;
    const uint64_t h = hash(name);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    for (std::size_t i = h & mask(); slots_[i] != 0; i = (i + 1) & mask())
      if (static_cast<uint32_t>(slots_[i] >> 32) == tag) {
        const int32_t at = static_cast<int32_t>(static_cast<uint32_t>(slots_[i]) - 1);
        if ((*names_)[at] == name) return at;
      }
    return -1;
  }

  // Enters position `at` under (*names)[at] unless that name is present:
  // returns the position already there, or -1 when `at` was entered.
  int32_t insert(int32_t at) {
    if (2 * (size_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    const std::string_view name = (*names_)[at];
    const uint64_t h = hash(name);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    std::size_t i = h & mask();
    for (; slots_[i] != 0; i = (i + 1) & mask())
      if (static_cast<uint32_t>(slots_[i] >> 32) == tag) {
        const int32_t there = static_cast<int32_t>(static_cast<uint32_t>(slots_[i]) - 1);
        if ((*names_)[there] == name) return there;
      }
    slots_[i] = (uint64_t(tag) << 32) | (static_cast<uint32_t>(at) + 1u);
    ++size_;
    return -1;
  }

 private:
  static uint64_t hash(std::string_view name) { return std::hash<std::string_view>()(name); }
  std::size_t mask() const { return slots_.size() - 1; }
  void rehash(std::size_t capacity) {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(capacity, 0);
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      const std::string_view name = (*names_)[static_cast<uint32_t>(slot) - 1];
      std::size_t i = hash(name) & mask();
      while (slots_[i] != 0) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  const std::vector<std::string>* names_;
  std::vector<uint64_t> slots_;  // (tag << 32) | (position + 1); 0 empty
  std::size_t size_ = 0;
};

}  // namespace QPX
