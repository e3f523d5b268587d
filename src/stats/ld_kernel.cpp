#include "stats/ld_kernel.h"

#include <cblas.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "base/log.h"
#include "base/threads.h"

namespace LD {

void _calc_ld(double* result, const float* values, int m, int n) {
  apply_thread_count(thread_num);
  if (m < 2) return;
  // Sums and sums of squares once per variable.
  std::vector<float> sums(m, 0.0f), squares(m, 0.0f);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < m; ++i) {
    const float* x = values + static_cast<int64_t>(i) * n;
    float s = 0.0f, q = 0.0f;
    for (int k = 0; k < n; ++k) {
      s += x[k];
      q += x[k] * x[k];
    }
    sums[i] = s;
    squares[i] = q;
  }
  const float nf = static_cast<float>(n);
  // Row i of the triangle: the dot products of variable i with variables
  // 0..i-1 in one single-precision matrix-vector product.
  SingleThreadedAlgebra single;
#pragma omp parallel
  {
    std::vector<float> dots(m);
#pragma omp for schedule(static)
    for (int i = 1; i < m; ++i) {
      const float* xi = values + static_cast<int64_t>(i) * n;
      if (n > 0) cblas_sgemv(CblasRowMajor, CblasNoTrans, i, n, 1.0f, values, n, xi, 1, 0.0f, dots.data(), 1);
      const float si = sums[i];
      const float vi = squares[i] - si * si / nf;
      double* row = result + packed_position(i, 0);
      for (int j = 0; j < i; ++j) {
        const float sj = sums[j];
        const float mm = vi * (squares[j] - sj * sj / nf);
        const float r = (dots[j] - sj * si / nf) / std::sqrt(mm);
        row[j] = static_cast<double>(r);
      }
    }
  }
}

}  // namespace LD
