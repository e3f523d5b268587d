// Times average ranks and q-values of n p-values (with ties) and writes the
// ranks for the reference run to check. Usage: ranks_qvalues_bench n out.bin
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "stats/ranks_qvalues.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s n ranks.bin\n", argv[0]);
    return 2;
  }
  const long n = std::atol(argv[1]);
  // Same values as the reference: 100000 levels, so about half of them tie.
  std::vector<double> p(n);
  for (long i = 0; i < n; ++i) {
    const double u = static_cast<double>((i * 7919 + 13) % 1000003) / 1000003.0;
    p[i] = std::floor(u * 1e5) / 1e5;
  }
  std::vector<double> rank, q;
  auto t0 = std::chrono::steady_clock::now();
  getRank2R(p, rank);
  auto t1 = std::chrono::steady_clock::now();
  getQval(p, q);
  auto t2 = std::chrono::steady_clock::now();
  std::printf("varn   getRank2R %8.1f ms   getQval %8.1f ms\n",
              std::chrono::duration<double, std::milli>(t1 - t0).count(),
              std::chrono::duration<double, std::milli>(t2 - t1).count());
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(rank.data(), sizeof(double), rank.size(), f) != rank.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
