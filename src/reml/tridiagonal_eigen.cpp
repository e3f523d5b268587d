#include "reml/tridiagonal_eigen.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <cblas.h>

#include "base/threads.h"

// LAPACK's auxiliary routines of the divide and conquer method, which
// LAPACKE does not wrap (Fortran calling convention: arguments by address,
// the lengths of character arguments last).
extern "C" {
lapack_int ilaenv_(const lapack_int* ispec, const char* name, const char* opts,
                   const lapack_int* n1, const lapack_int* n2, const lapack_int* n3,
                   const lapack_int* n4, std::size_t name_length, std::size_t opts_length);
double dlanst_(const char* norm, const lapack_int* n, const double* d, const double* e,
               std::size_t norm_length);
void dlaed2_(lapack_int* k, const lapack_int* n, const lapack_int* n1, double* d, double* q,
             const lapack_int* ldq, lapack_int* indxq, double* rho, double* z, double* dlamda,
             double* w, double* q2, lapack_int* indx, lapack_int* indxc, lapack_int* indxp,
             lapack_int* coltyp, lapack_int* info);
void dlaed4_(const lapack_int* n, const lapack_int* i, const double* d, const double* z,
             double* delta, const double* rho, double* dlam, lapack_int* info);
void dlamrg_(const lapack_int* n1, const lapack_int* n2, const double* a,
             const lapack_int* strd1, const lapack_int* strd2, lapack_int* index);
}

namespace EFILE {

namespace {

// The routines below keep LAPACK's 1-based indices: entry (i, j) of a
// column-major matrix with leading dimension ld, entry i of a vector.
inline double& at(double* a, lapack_int ld, lapack_int i, lapack_int j) {
  return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld) + (i - 1)];
}

// Columns and rows per task of a merge's eigenvector products, multiples
// of the matrix kernels' unroll; rows per task of the updated z-vector.
constexpr lapack_int kProductColumns = 64;
constexpr lapack_int kProductRows = 128;
constexpr lapack_int kVectorRows = 256;

lapack_int smallest_divided_order() {
  const lapack_int ispec = 9, zero = 0;
  return ilaenv_(&ispec, "DSTEDC", " ", &zero, &zero, &zero, &zero, 6, 1);
}

std::unique_ptr<double[]> doubles(std::size_t count) { return std::unique_ptr<double[]>(new double[count]); }

// Keeps the failure of the earliest item (LAPACK stops at the first).
struct FirstFailure {
  lapack_int item = -1;
  lapack_int info = 0;
  void record(lapack_int at_item, lapack_int value) {
#pragma omp critical(tridiagonal_eigen_failure)
    if (item < 0 || at_item < item) {
      item = at_item;
      info = value;
    }
  }
};

// The secular equation of one merge and the eigenvectors it gives (dlaed3):
// k roots of the deflated system, each found on its own; the updated
// z-vector by stretches of rows, each entry's product over the columns in
// LAPACK's order; the eigenvectors of the rank-one modification column by
// column; then the back-products with the merged halves' eigenvectors by
// blocks of columns. `s` holds at least max(n12, n23) x k doubles.
lapack_int secular_merge(lapack_int k, lapack_int n, lapack_int n1, double* d, double* q,
                         lapack_int ldq, double rho, double* dlamda, const double* q2,
                         const lapack_int* indx, const lapack_int* ctot, double* w, double* s,
                         int threads) {
  if (k == 0) return 0;
  FirstFailure failure;
#pragma omp parallel for schedule(static) num_threads(threads)
  for (lapack_int j = 1; j <= k; ++j) {
    lapack_int info = 0;
    dlaed4_(&k, &j, dlamda, w, &at(q, ldq, 1, j), &rho, &d[j - 1], &info);
    if (info != 0) failure.record(j, info);
  }
  if (failure.item >= 0) return failure.info;

  if (k == 2) {
    for (lapack_int j = 1; j <= k; ++j) {
      const double pair[2] = {at(q, ldq, 1, j), at(q, ldq, 2, j)};
      at(q, ldq, 1, j) = pair[indx[0] - 1];
      at(q, ldq, 2, j) = pair[indx[1] - 1];
    }
  } else if (k > 2) {
    std::vector<double> signs(w, w + k);
    const lapack_int stretches = (k + kVectorRows - 1) / kVectorRows;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (lapack_int b = 0; b < stretches; ++b) {
      const lapack_int i0 = b * kVectorRows + 1, i1 = std::min(k, i0 + kVectorRows - 1);
      for (lapack_int i = i0; i <= i1; ++i) w[i - 1] = at(q, ldq, i, i);
      for (lapack_int j = 1; j <= k; ++j) {
        const double* column = &at(q, ldq, 1, j);
        const double root = dlamda[j - 1];
        for (lapack_int i = i0; i <= i1; ++i)
          if (i != j) w[i - 1] = w[i - 1] * (column[i - 1] / (dlamda[i - 1] - root));
      }
      for (lapack_int i = i0; i <= i1; ++i)
        w[i - 1] = std::copysign(std::sqrt(-w[i - 1]), signs[i - 1]);
    }
#pragma omp parallel num_threads(threads)
    {
      std::vector<double> vector(static_cast<std::size_t>(k));
#pragma omp for schedule(static)
      for (lapack_int j = 1; j <= k; ++j) {
        double* column = &at(q, ldq, 1, j);
        for (lapack_int i = 1; i <= k; ++i) vector[i - 1] = w[i - 1] / column[i - 1];
        const double norm = cblas_dnrm2(k, vector.data(), 1);
        for (lapack_int i = 1; i <= k; ++i) column[i - 1] = vector[indx[i - 1] - 1] / norm;
      }
    }
  }

  // Q(n1+1:n, 1:k) = Q2(lower) S(rows of types 2-3), then
  // Q(1:n1, 1:k) = Q2(upper) S(rows of types 1-2).
  const lapack_int n2 = n - n1;
  const lapack_int n12 = ctot[0] + ctot[1];
  const lapack_int n23 = ctot[1] + ctot[2];
  const lapack_int column_blocks = (k + kProductColumns - 1) / kProductColumns;
  auto products = [&](lapack_int rows, lapack_int inner, const double* left, lapack_int first_row,
                      lapack_int source_row) {
    const lapack_int lds = std::max<lapack_int>(1, inner);
    const lapack_int ldl = std::max<lapack_int>(1, rows);
    const lapack_int row_blocks = std::max<lapack_int>(1, (rows + kProductRows - 1) / kProductRows);
    const lapack_int tiles = row_blocks * column_blocks;
#pragma omp parallel num_threads(threads)
    {
      // S, the rows of the rank-one eigenvectors that the product takes,
      // copied by blocks of columns.
#pragma omp for schedule(static)
      for (lapack_int b = 0; b < column_blocks; ++b) {
        const lapack_int j0 = b * kProductColumns + 1;
        const lapack_int columns = std::min(kProductColumns, k - j0 + 1);
        LAPACKE_dlacpy_work(LAPACK_COL_MAJOR, 'A', inner, columns, &at(q, ldq, source_row, j0), ldq,
                            s + static_cast<std::size_t>(j0 - 1) * lds, lds);
      }
      // Then the product by tiles of rows and columns: each entry is the
      // same sum over the inner dimension whatever the tile.
#pragma omp for schedule(dynamic)
      for (lapack_int t = 0; t < tiles; ++t) {
        const lapack_int j0 = (t / row_blocks) * kProductColumns + 1;
        const lapack_int columns = std::min(kProductColumns, k - j0 + 1);
        const lapack_int r0 = (t % row_blocks) * kProductRows;
        const lapack_int height = std::min(kProductRows, rows - r0);
        if (height <= 0) continue;
        if (inner != 0)
          cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, height, columns, inner, 1.0,
                      left + r0, ldl, s + static_cast<std::size_t>(j0 - 1) * lds, lds, 0.0,
                      &at(q, ldq, first_row + r0, j0), ldq);
        else
          LAPACKE_dlaset_work(LAPACK_COL_MAJOR, 'A', height, columns, 0.0, 0.0,
                              &at(q, ldq, first_row + r0, j0), ldq);
      }
    }
  };
  products(n2, n23, q2 + static_cast<std::size_t>(n1) * n12, n1 + 1, ctot[0] + 1);
  products(n1, n12, q2, 1, 1);
  return 0;
}

// Merges the eigensystems of two adjacent blocks (orders cutpnt and
// n - cutpnt) torn apart by rho (dlaed1); `work` holds 4n + n^2 doubles and
// `iwork` 4n integers.
lapack_int merge(lapack_int n, double* d, double* q, lapack_int ldq, lapack_int* indxq,
                 double* rho, lapack_int cutpnt, double* work, lapack_int* iwork, int threads) {
  double* z = work;
  double* dlamda = z + n;
  double* w = dlamda + n;
  double* q2 = w + n;
  lapack_int* indx = iwork;
  lapack_int* indxc = indx + n;
  lapack_int* coltyp = indxc + n;
  lapack_int* indxp = coltyp + n;
  // The z-vector: the last row of the first block's eigenvectors and the
  // first row of the second's.
  cblas_dcopy(cutpnt, &at(q, ldq, cutpnt, 1), ldq, z, 1);
  cblas_dcopy(n - cutpnt, &at(q, ldq, cutpnt + 1, cutpnt + 1), ldq, z + cutpnt, 1);
  lapack_int k = 0, info = 0;
  dlaed2_(&k, &n, &cutpnt, d, q, &ldq, indxq, rho, z, dlamda, w, q2, indx, indxc, indxp, coltyp,
          &info);
  if (info != 0) return info;
  if (k == 0) {
    for (lapack_int i = 1; i <= n; ++i) indxq[i - 1] = i;
    return 0;
  }
  const std::size_t s_offset =
      static_cast<std::size_t>(coltyp[0] + coltyp[1]) * cutpnt +
      static_cast<std::size_t>(coltyp[1] + coltyp[2]) * static_cast<std::size_t>(n - cutpnt);
  info = secular_merge(k, n, cutpnt, d, q, ldq, *rho, dlamda, q2, indxc, coltyp, w,
                       q2 + s_offset, threads);
  if (info != 0) return info;
  const lapack_int n1 = k, n2 = n - k, forward = 1, backward = -1;
  dlamrg_(&n1, &n2, d, &forward, &backward, indxq);
  return 0;
}

// Divide and conquer on one unreduced block, scaled (dlaed0, eigenvectors of
// the tridiagonal matrix itself): q is n x n.
lapack_int divide_and_conquer(lapack_int n, double* d, double* e, double* q, lapack_int ldq,
                              double* work, int team) {
  const lapack_int smlsiz = smallest_divided_order();
  // The sizes of the subproblems, halved until none is above smlsiz, then
  // their cumulative ends (1-based: bounds[i] for i = 1..subpbs).
  std::vector<lapack_int> bounds(2 * static_cast<std::size_t>(n) + 2);
  bounds[1] = n;
  lapack_int subpbs = 1;
  while (bounds[subpbs] > smlsiz) {
    for (lapack_int j = subpbs; j >= 1; --j) {
      bounds[2 * j] = (bounds[j] + 1) / 2;
      bounds[2 * j - 1] = bounds[j] / 2;
    }
    subpbs *= 2;
  }
  for (lapack_int j = 2; j <= subpbs; ++j) bounds[j] += bounds[j - 1];
  // The rank-one tears between the subproblems.
  for (lapack_int i = 1; i < subpbs; ++i) {
    const lapack_int submat = bounds[i] + 1, smm1 = submat - 1;
    d[smm1 - 1] -= std::fabs(e[smm1 - 1]);
    d[submat - 1] -= std::fabs(e[smm1 - 1]);
  }
  // indxq[j]: the position of eigenvalue j within its sorted subproblem.
  std::vector<lapack_int> indxq(static_cast<std::size_t>(n) + 1);
  FirstFailure failure;
#pragma omp parallel num_threads(team)
  {
    std::vector<double> steqr_work(2 * static_cast<std::size_t>(std::max<lapack_int>(1, smlsiz)));
#pragma omp for schedule(dynamic)
    for (lapack_int i = 0; i < subpbs; ++i) {
      const lapack_int submat = i == 0 ? 1 : bounds[i] + 1;
      const lapack_int matsiz = i == 0 ? bounds[1] : bounds[i + 1] - bounds[i];
      const lapack_int info = LAPACKE_dsteqr_work(LAPACK_COL_MAJOR, 'I', matsiz, d + submat - 1,
                                                  e + submat - 1, &at(q, ldq, submat, submat),
                                                  ldq, steqr_work.data());
      if (info != 0) failure.record(i, submat * (n + 1) + submat + matsiz - 1);
      lapack_int position = 1;
      for (lapack_int j = submat; j <= bounds[i + 1]; ++j) indxq[j] = position++;
    }
  }
  if (failure.item >= 0) return failure.info;

  // Adjacent eigensystems merged level by level: the merges of a level on
  // their own threads while there are at least as many as threads, else
  // one after another, each sharing its own work.
  std::vector<lapack_int> shared_iwork(4 * static_cast<std::size_t>(n));
  while (subpbs > 1) {
    const lapack_int merges = subpbs / 2;
    std::vector<lapack_int> submat(merges), matsiz(merges), msd2(merges), end(merges);
    for (lapack_int m = 0; m < merges; ++m) {
      const lapack_int i = 2 * m;
      submat[m] = i == 0 ? 1 : bounds[i] + 1;
      matsiz[m] = i == 0 ? bounds[2] : bounds[i + 2] - bounds[i];
      msd2[m] = i == 0 ? bounds[1] : matsiz[m] / 2;
      end[m] = bounds[i + 2];
    }
    auto run = [&](lapack_int m, double* merge_work, lapack_int* merge_iwork, int threads) {
      const lapack_int at_row = submat[m];
      const lapack_int info = merge(matsiz[m], d + at_row - 1, &at(q, ldq, at_row, at_row), ldq,
                                    &indxq[at_row], e + at_row + msd2[m] - 2, msd2[m], merge_work,
                                    merge_iwork, threads);
      if (info != 0) failure.record(m, at_row * (n + 1) + at_row + matsiz[m] - 1);
    };
    if (merges >= team) {
#pragma omp parallel for schedule(dynamic) num_threads(team)
      for (lapack_int m = 0; m < merges; ++m) {
        const std::size_t order = static_cast<std::size_t>(matsiz[m]);
        std::unique_ptr<double[]> merge_work = doubles(4 * order + order * order);
        std::vector<lapack_int> merge_iwork(4 * order);
        run(m, merge_work.get(), merge_iwork.data(), 1);
      }
    } else {
      for (lapack_int m = 0; m < merges && failure.item < 0; ++m)
        run(m, work, shared_iwork.data(), team);
    }
    if (failure.item >= 0) return failure.info;
    for (lapack_int m = 0; m < merges; ++m) bounds[m + 1] = end[m];
    subpbs = merges;
  }

  // The eigenvalues and vectors deflated at the last merge put back in order.
  // Copies of whole columns, on the team.
  const std::size_t order = static_cast<std::size_t>(n);
#pragma omp parallel for schedule(static) num_threads(team)
  for (lapack_int i = 1; i <= n; ++i) {
    const lapack_int j = indxq[i];
    work[i - 1] = d[j - 1];
    const double* column = &at(q, ldq, 1, j);
    std::copy(column, column + n, work + order * i);
  }
  std::copy(work, work + n, d);
#pragma omp parallel for schedule(static) num_threads(team)
  for (lapack_int j = 1; j <= n; ++j) {
    const double* column = work + order * j;
    std::copy(column, column + n, &at(q, ldq, 1, j));
  }
  return 0;
}

// Whether the matrix splits into independent blocks at a negligible
// off-diagonal entry (dstedc's test).
bool splits(lapack_int n, const double* d, const double* e) {
  const double eps = LAPACKE_dlamch('E');
  for (lapack_int f = 1; f < n; ++f) {
    const double tiny = eps * std::sqrt(std::fabs(d[f - 1])) * std::sqrt(std::fabs(d[f]));
    if (!(std::fabs(e[f - 1]) > tiny)) return true;
  }
  return false;
}

}  // namespace

lapack_int tridiagonal_eigen(lapack_int n, double* d, double* e, double* z, lapack_int ldz,
                             double* work, lapack_int lwork, lapack_int* iwork,
                             lapack_int liwork) {
  // BLAS and LAPACK on the calling thread alone (their threads would change
  // the rounding of the products); the parallel regions below name the team.
  // Inside a parallel region they already are, and there is no team.
  const bool nested = omp_in_parallel();
  const int team = nested ? 1 : omp_get_max_threads();
  std::optional<SerialAlgebra> serial;
  if (!nested) serial.emplace();
  const double norm = n > 0 ? dlanst_("M", &n, d, e, 1) : 0.0;
  if (team < 2 || n <= smallest_divided_order() || !(norm > 0.0) || splits(n, d, e))
    return LAPACKE_dstedc_work(LAPACK_COL_MAJOR, 'I', n, d, e, z, ldz, work, lwork, iwork,
                               liwork);
  // z = I, a column per iteration (so that the team first touches it).
#pragma omp parallel for schedule(static) num_threads(team)
  for (lapack_int j = 1; j <= n; ++j) {
    std::fill(&at(z, ldz, 1, j), &at(z, ldz, 1, j) + n, 0.0);
    at(z, ldz, j, j) = 1.0;
  }
  LAPACKE_dlascl_work(LAPACK_COL_MAJOR, 'G', 0, 0, norm, 1.0, n, 1, d, n);
  LAPACKE_dlascl_work(LAPACK_COL_MAJOR, 'G', 0, 0, norm, 1.0, n - 1, 1, e, n - 1);
  const lapack_int info = divide_and_conquer(n, d, e, z, ldz, work, team);
  if (info != 0) return info;
  LAPACKE_dlascl_work(LAPACK_COL_MAJOR, 'G', 0, 0, 1.0, norm, n, 1, d, n);
  // Eigenvalues ascending by selection sort, which moves fewest vectors.
  for (lapack_int i = 1; i < n; ++i) {
    lapack_int smallest = i;
    double value = d[i - 1];
    for (lapack_int j = i + 1; j <= n; ++j)
      if (d[j - 1] < value) {
        smallest = j;
        value = d[j - 1];
      }
    if (smallest != i) {
      d[smallest - 1] = d[i - 1];
      d[i - 1] = value;
      cblas_dswap(n, z + static_cast<std::size_t>(i - 1) * ldz, 1,
                  z + static_cast<std::size_t>(smallest - 1) * ldz, 1);
    }
  }
  return 0;
}

}  // namespace EFILE
