/*
 * Builds the warning text for an oversized cis window, or an empty string.
 */
#include "base/cis_window.h"

#include <cstdio>

std::string wide_cis_window_warning(int64_t width, const char* unit, int64_t bp_per_unit) {
  // Dividing the limit keeps a huge width from overflowing; at 1000 bp per unit it truncates to
  // 249250, so 249251 warns.
  if (width <= kLongestChromosomeBp / bp_per_unit) return "";
  char text[400];
  std::snprintf(text, sizeof text,
                "Warning: --cis-wind %lld %s is wider than any human chromosome (the longest, "
                "chromosome 1, has %lld bp), so every cis window takes in its whole chromosome. "
                "--cis-wind is read in %s here.\n",
                static_cast<long long>(width), unit, static_cast<long long>(kLongestChromosomeBp),
                unit);
  return text;
}
