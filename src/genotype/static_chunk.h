// Static split of a loop range over an OpenMP team.
#pragma once

#include <algorithm>
#include <cstddef>

namespace BFILE {

// Items [begin, end) of thread t of `threads` in a static split of n items:
// contiguous chunks, the first ones one longer when n does not divide evenly.
inline void static_chunk(std::size_t n, int threads, int t, std::size_t& begin, std::size_t& end) {
  const std::size_t q = n / static_cast<std::size_t>(threads);
  const std::size_t r = n % static_cast<std::size_t>(threads);
  const std::size_t ut = static_cast<std::size_t>(t);
  begin = ut * q + std::min(ut, r);
  end = begin + q + (ut < r ? 1 : 0);
}

}  // namespace BFILE
