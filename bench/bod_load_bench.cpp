// Loading a BOD set into memory: the tables, then the value matrix
// (read_beed), on the OpenMP team of T threads, and releasing it. Prints the
// seconds of the value read (header check, allocation, read) on its last
// line, after a line with the release time.
// Usage: bod_load_bench <prefix> <threads>
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "base/startup.h"
#include "base/threads.h"
#include "omics/data/bod_files.h"
#include "omics/data/einfo.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s prefix threads\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[1];
  apply_thread_count(std::atoi(argv[2]));
  logfile = std::fopen("/dev/null", "w");
  mem_left = static_cast<int64_t>(getAllocMB_Plink(getMemSize_Plink()));
  auto* info = new EFILE::eInfo;
  EFILE::init_einfo(info);
  EFILE::read_eii((prefix + ".oii").c_str(), info);
  EFILE::read_epi((prefix + ".opi").c_str(), info);
  const auto t0 = std::chrono::steady_clock::now();
  EFILE::read_beed((prefix + ".bod").c_str(), info);
  const auto t1 = std::chrono::steady_clock::now();
  double sum = 0;
  for (std::size_t k = 0; k < info->values.size(); k += 4096) sum += info->values[k];
  const auto t2 = std::chrono::steady_clock::now();
  delete info;
  const auto t3 = std::chrono::steady_clock::now();
  std::printf("release %.4f (check %g)\n", std::chrono::duration<double>(t3 - t2).count(), sum);
  std::printf("%.4f\n", std::chrono::duration<double>(t1 - t0).count());
  return 0;
}
