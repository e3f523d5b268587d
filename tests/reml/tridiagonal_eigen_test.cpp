#include "reml/tridiagonal_eigen.h"

#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "base/threads.h"

namespace {

struct Tridiagonal {
  const char* name;
  std::vector<double> d, e;
};

// A diagonal with few distinct values under a constant off-diagonal (many
// deflated eigenvalues at every merge), a smooth one, and one that splits
// into two independent blocks at a zero off-diagonal entry.
std::vector<Tridiagonal> cases() {
  std::vector<Tridiagonal> out;
  const int n = 301;
  Tridiagonal repeated{"repeated", std::vector<double>(n), std::vector<double>(n - 1, 1.0)};
  Tridiagonal smooth{"smooth", std::vector<double>(n), std::vector<double>(n - 1)};
  for (int i = 0; i < n; ++i) {
    repeated.d[i] = i % 5;
    smooth.d[i] = 2.0 + std::sin(0.1 * i);
    if (i + 1 < n) smooth.e[i] = 0.5 + 0.3 * std::cos(0.37 * i);
  }
  Tridiagonal split = smooth;
  split.name = "split";
  split.e[150] = 0.0;
  Tridiagonal small{"small", std::vector<double>(smooth.d.begin(), smooth.d.begin() + 20),
                    std::vector<double>(smooth.e.begin(), smooth.e.begin() + 19)};
  out.push_back(repeated);
  out.push_back(smooth);
  out.push_back(split);
  out.push_back(small);
  return out;
}

// The eigenvalues and eigenvectors of the divide and conquer shared over a
// team are LAPACK dstedc's bits on one thread, whatever the team.
TEST(TridiagonalEigen, gives_the_one_thread_dstedc_bits_on_any_team) {
  const int saved = omp_get_max_threads();
  for (const Tridiagonal& t : cases()) {
    SCOPED_TRACE(t.name);
    const lapack_int n = static_cast<lapack_int>(t.d.size());
    apply_thread_count(1);
    std::vector<double> d0 = t.d, e0 = t.e, z0(static_cast<std::size_t>(n) * n);
    e0.resize(n);
    ASSERT_EQ(LAPACKE_dstedc(LAPACK_COL_MAJOR, 'I', n, d0.data(), e0.data(), z0.data(), n), 0);
    for (int threads : {1, 3, 8, 15}) {
      SCOPED_TRACE(threads);
      apply_thread_count(threads);
      std::vector<double> d = t.d, e = t.e, z(z0.size(), -1.0);
      e.resize(n);
      std::vector<double> work(1 + 4 * static_cast<std::size_t>(n) + static_cast<std::size_t>(n) * n);
      std::vector<lapack_int> iwork(3 + 5 * static_cast<std::size_t>(n));
      ASSERT_EQ(EFILE::tridiagonal_eigen(n, d.data(), e.data(), z.data(), n, work.data(),
                                         static_cast<lapack_int>(work.size()), iwork.data(),
                                         static_cast<lapack_int>(iwork.size())),
                0);
      EXPECT_EQ(std::memcmp(d.data(), d0.data(), sizeof(double) * n), 0);
      EXPECT_EQ(std::memcmp(z.data(), z0.data(), sizeof(double) * z.size()), 0);
    }
  }
  apply_thread_count(saved);
}

}  // namespace
