// One bare product of the size of an ORM: X X' for an n x m matrix of
// doubles, as one symmetric rank-k update (cblas_dsyrk, lower triangle) on
// OpenBLAS, timed. Usage: orm_product_bench n m
#include <cblas.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s n m\n", argv[0]);
    return 2;
  }
  const long n = std::atol(argv[1]), m = std::atol(argv[2]);
  std::vector<double> x(static_cast<std::size_t>(n) * m), c(static_cast<std::size_t>(n) * n, 0.0);
  std::mt19937_64 gen(1);
  std::normal_distribution<double> normal;
  for (double& v : x) v = normal(gen);
  const auto t0 = std::chrono::steady_clock::now();
  cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, m, 1.0, x.data(), n, 0.0, c.data(), n);
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("%.3f\n", std::chrono::duration<double>(t1 - t0).count());
  return c[0] > 0 ? 0 : 1;
}
