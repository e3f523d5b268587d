// Times reading a PLINK file set, allele frequencies and the GRM, and writes
// the GRM's lower triangle as 32-bit floats (the .grm.bin layout) for the
// reference run to compare. Usage: genotype_grm_bench prefix threads out.bin
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/threads.h"
#include "genotype/allele_frequencies.h"
#include "genotype/binfo.h"
#include "genotype/grm.h"
#include "genotype/plink_files.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s prefix threads out.bin\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[1];
  apply_thread_count(std::atoi(argv[2]));
  using clock = std::chrono::steady_clock;
  auto ms = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  BFILE::bInfo info;
  auto t0 = clock::now();
  BFILE::read_famfile(&info, prefix + ".fam");
  BFILE::read_bimfile(&info, prefix + ".bim");
  BFILE::read_bedfile(&info, prefix + ".bed");
  auto t1 = clock::now();
  BFILE::calcu_mu(&info);
  auto t2 = clock::now();
  BFILE::make_grm(&info, 0, false);
  auto t3 = clock::now();
  std::printf("varn   read %8.1f ms   frequencies %8.1f ms   GRM %8.1f ms\n", ms(t0, t1),
              ms(t1, t2), ms(t2, t3));
  const Eigen::Index n = info.grm.rows();
  std::vector<float> lower;
  lower.reserve(static_cast<std::size_t>(n) * (n + 1) / 2);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index k = 0; k <= i; ++k) lower.push_back(static_cast<float>(info.grm(i, k)));
  FILE* f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(lower.data(), sizeof(float), lower.size(), f) != lower.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
