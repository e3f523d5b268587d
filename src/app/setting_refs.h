// Settings named by their place in the settings record: what an option row
// writes and what an analysis reads are compared as byte ranges of one
// record, so that a whole argument block (a base of the record) covers every
// setting it holds.
#pragma once

#include <cstddef>
#include <vector>

#include "app/settings.h"

// The bytes [offset, offset + size) of the settings record.
struct SettingRef {
  std::size_t offset = 0;
  std::size_t size = 0;
  bool covers(const SettingRef& other) const {
    return other.offset >= offset && other.offset + other.size <= offset + size;
  }
};

// A record whose layout the references are measured on.
inline const Settings& layout_settings() {
  static const Settings layout;
  return layout;
}

inline SettingRef place_in_settings(const void* at, std::size_t size) {
  const char* base = reinterpret_cast<const char*>(&layout_settings());
  return {static_cast<std::size_t>(static_cast<const char*>(at) - base), size};
}

// One setting, given as a member of the record or of one of its blocks.
template <typename T, typename C>
SettingRef setting_ref(T C::*member) {
  const Settings& s = layout_settings();
  return place_in_settings(&(s.*member), sizeof(T));
}

// A whole argument block.
template <typename Block>
SettingRef block_ref() {
  return place_in_settings(static_cast<const Block*>(&layout_settings()), sizeof(Block));
}

// Several settings at once.
template <typename... M>
std::vector<SettingRef> setting_refs(M... members) {
  return {setting_ref(members)...};
}

// The settings an analysis reads.
struct SettingReads {
  std::vector<SettingRef> refs;
  void add(SettingRef r) { refs.push_back(r); }
  bool covers(const SettingRef& r) const {
    for (const SettingRef& read : refs)
      if (read.covers(r)) return true;
    return false;
  }
};
