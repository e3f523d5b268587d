#include "reml/tridiagonal_reduction.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include <cblas.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/threads.h"

// LAPACK's reflector generator, called directly: LAPACKE's wrapper would
// scan every column for NaN once more.
extern "C" void dlarfg_(const lapack_int* n, double* alpha, double* x, const lapack_int* incx,
                        double* tau);

namespace EFILE {

namespace {

// Columns per panel: the reflectors gathered before one rank-2k update of
// the rest of the matrix (LAPACK's usual block size).
constexpr lapack_int kPanel = 32;
// Columns per piece of the symmetric products.
constexpr lapack_int kPiece = 32;
// Products of a smaller order run on the calling thread alone (the same
// pieces, so the same sums): a parallel region costs more than they do.
constexpr lapack_int kParallelOrder = 192;
// Columns of the first panel timed on one thread, against which the team
// is measured on the rest of that panel.
constexpr lapack_int kTrialColumns = 4;

std::size_t at(lapack_int i, lapack_int j, lapack_int ld) {
  return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ld);
}

// Four neighbouring columns c[0..3] of the lower triangle below their own
// rows, for r < len: p[r] += c0[r] v[0] + c1[r] v[1] + c2[r] v[2] + c3[r] v[3]
// (added in that order), and dot[k] = the sum of ck[r] x[r]: one pass over
// the columns for both halves of a symmetric product. The sums run in four
// lanes of rows r = 4i + l, added up as ((l0 + l1) + (l2 + l3)) + the rows
// past the last multiple of four, with products rounded before they are
// added, so that the AVX2 code and the plain code give the same bits.
// The rows from r on (fewer than four) and the four lanes' sums.
void finish_columns(const double* const c[4], const double v[4], const double* x, double* p,
                    long r, long len, const double lanes[4][4], double dot[4]) {
  for (int k = 0; k < 4; ++k) {
    double tail = 0.0;
    for (long t = r; t < len; ++t) {
      const double term = c[k][t] * x[t];
      tail += term;
    }
    dot[k] = ((lanes[k][0] + lanes[k][1]) + (lanes[k][2] + lanes[k][3])) + tail;
  }
  for (; r < len; ++r) {
    double sum = p[r];
    for (int k = 0; k < 4; ++k) {
      const double product = c[k][r] * v[k];
      sum += product;
    }
    p[r] = sum;
  }
}

void add_columns_and_dots_plain(const double* const c[4], const double v[4], const double* x,
                                double* p, long len, double dot[4]) {
  double acc[4][4] = {};
  long r = 0;
  for (; r + 4 <= len; r += 4)
    for (int l = 0; l < 4; ++l) {
      double sum = p[r + l];
      for (int k = 0; k < 4; ++k) {
        const double product = c[k][r + l] * v[k];
        sum += product;
        const double term = c[k][r + l] * x[r + l];
        acc[k][l] += term;
      }
      p[r + l] = sum;
    }
  finish_columns(c, v, x, p, r, len, acc, dot);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VARN_AVX2_COLUMNS 1
__attribute__((target("avx2"))) void add_columns_and_dots_avx2(const double* const c[4],
                                                                const double v[4], const double* x,
                                                                double* p, long len,
                                                                double dot[4]) {
  const __m256d v0 = _mm256_set1_pd(v[0]), v1 = _mm256_set1_pd(v[1]), v2 = _mm256_set1_pd(v[2]),
                v3 = _mm256_set1_pd(v[3]);
  __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  long r = 0;
  for (; r + 4 <= len; r += 4) {
    const __m256d xr = _mm256_loadu_pd(x + r);
    const __m256d c0 = _mm256_loadu_pd(c[0] + r), c1 = _mm256_loadu_pd(c[1] + r),
                  c2 = _mm256_loadu_pd(c[2] + r), c3 = _mm256_loadu_pd(c[3] + r);
    __m256d sum = _mm256_loadu_pd(p + r);
    sum = _mm256_add_pd(sum, _mm256_mul_pd(c0, v0));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(c1, v1));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(c2, v2));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(c3, v3));
    _mm256_storeu_pd(p + r, sum);
    a0 = _mm256_add_pd(a0, _mm256_mul_pd(c0, xr));
    a1 = _mm256_add_pd(a1, _mm256_mul_pd(c1, xr));
    a2 = _mm256_add_pd(a2, _mm256_mul_pd(c2, xr));
    a3 = _mm256_add_pd(a3, _mm256_mul_pd(c3, xr));
  }
  alignas(32) double lanes[4][4];
  _mm256_store_pd(lanes[0], a0);
  _mm256_store_pd(lanes[1], a1);
  _mm256_store_pd(lanes[2], a2);
  _mm256_store_pd(lanes[3], a3);
  finish_columns(c, v, x, p, r, len, lanes, dot);
}
#endif

}  // namespace

namespace tridiagonal_detail {

bool vectorised_columns_available() {
#ifdef VARN_AVX2_COLUMNS
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

void add_columns_and_dots(const double* const c[4], const double v[4], const double* x, double* p,
                          long len, double dot[4], bool vectorised) {
#ifdef VARN_AVX2_COLUMNS
  if (vectorised && vectorised_columns_available()) {
    add_columns_and_dots_avx2(c, v, x, p, len, dot);
    return;
  }
#endif
  add_columns_and_dots_plain(c, v, x, p, len, dot);
}

}  // namespace tridiagonal_detail

namespace {

using tridiagonal_detail::add_columns_and_dots;

// Workspace of the reduction: one row of shares per piece of the symmetric
// product, and a column of zeros.
struct ReductionSpace {
  std::vector<double> shares;
  std::vector<double> zeros;
};

// Piece b of the product y = S v of step i of a panel, S the trailing
// matrix below and right of column i of the panel's m x m matrix at a: the
// columns j of [kPiece b, kPiece (b + 1)) past i, whose share of every row r >= j
// goes to share[r]. Indices are the panel's rows and columns; v[r] and the
// shares are indexed alike.
void product_piece(lapack_int b, lapack_int i, lapack_int m, const double* a, lapack_int lda,
                   const double* v, double* share, const double* zeros) {
  const lapack_int c0 = std::max(i + 1, b * kPiece), c1 = std::min(m, (b + 1) * kPiece);
  std::fill(share + c0, share + m, 0.0);
  for (lapack_int j = c0; j < c1; j += 4) {
    const lapack_int k = std::min<lapack_int>(4, c1 - j);
    // The triangle of the (up to) four columns' own rows.
    for (lapack_int q = j; q < j + k; ++q) {
      const double* col = a + at(0, q, lda);
      share[q] += col[q] * v[q];
      double dot = 0.0;
      for (lapack_int r = q + 1; r < j + k; ++r) {
        share[r] += col[r] * v[q];
        const double term = col[r] * v[r];
        dot += term;
      }
      share[q] += dot;
    }
    // The rows below them, four columns at a time (a missing column is a
    // column of zeros, which adds nothing).
    const lapack_int below = j + k;
    if (below >= m) continue;
    const double* c[4];
    double vk[4], dots[4];
    for (lapack_int q = 0; q < 4; ++q) {
      c[q] = q < k ? a + at(below, j + q, lda) : zeros;
      vk[q] = q < k ? v[j + q] : 0.0;
    }
    add_columns_and_dots(c, vk, v + below, share + below, m - below, dots);
    for (lapack_int q = 0; q < k; ++q) share[j + q] += dots[q];
  }
}

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// LAPACK dlatrd with UPLO = 'L' on the m x m trailing matrix at a: reduces
// its columns [first_column, last_column) of a panel (last_column < m),
// leaving the reflectors in a, the off-diagonal in e, the scalars in tau
// and those columns of the matrix W (at w, leading dimension m) of the
// update A - V W' - W V' of the rest. On a team, the symmetric product
// of each step is shared in pieces of columns, whose shares of each row are
// added in the pieces' order, and the rest runs on one thread. Returns the
// column it stopped before: `last_column`, or, given a deadline
// (seconds_now's time; 0 for none), the first column not begun by then.
lapack_int reduce_panel(lapack_int m, double* a, lapack_int lda, double* e, double* tau, double* w,
                        ReductionSpace& space, int threads, lapack_int first_column,
                        lapack_int last_column, double deadline) {
  const lapack_int ldw = m;
  const lapack_int pieces = (m + kPiece - 1) / kPiece;
  space.shares.resize(static_cast<std::size_t>(pieces) * static_cast<std::size_t>(m));
  double* shares = space.shares.data();
  const double* zeros = space.zeros.data();
  lapack_int stopped = last_column;
  // The start of step i, before its product: the column with the panel's
  // earlier reflectors applied, and the reflector that zeroes it below its
  // subdiagonal; or, past the deadline, the end of the run.
  const auto start_column = [&](lapack_int i) {
    if (deadline > 0.0 && seconds_now() > deadline) {
      stopped = i;
      return;
    }
    const lapack_int len = m - i - 1;
    double* column = a + at(0, i, lda);
    if (i > 0) {
      cblas_dgemv(CblasColMajor, CblasNoTrans, m - i, i, -1.0, a + at(i, 0, lda), lda,
                  w + at(i, 0, ldw), ldw, 1.0, column + i, 1);
      cblas_dgemv(CblasColMajor, CblasNoTrans, m - i, i, -1.0, w + at(i, 0, ldw), ldw,
                  a + at(i, 0, lda), lda, 1.0, column + i, 1);
    }
    const lapack_int one = 1;
    dlarfg_(&len, column + i + 1, column + i + (len > 1 ? 2 : 1), &one, tau + i);
    e[i] = column[i + 1];
    column[i + 1] = 1.0;
  };
  // The end of step i, after its product y (column i of W): y less the
  // panel's earlier reflectors' share, scaled, and made orthogonal to v.
  const auto finish_column = [&](lapack_int i) {
    const lapack_int len = m - i - 1;
    double* y = w + at(0, i, ldw);
    double* wi = y + i + 1;
    const double* v = a + at(i + 1, i, lda);
    if (i > 0) {
      double* top = y;
      cblas_dgemv(CblasColMajor, CblasTrans, len, i, 1.0, w + at(i + 1, 0, ldw), ldw, v, 1, 0.0,
                  top, 1);
      cblas_dgemv(CblasColMajor, CblasNoTrans, len, i, -1.0, a + at(i + 1, 0, lda), lda, top, 1,
                  1.0, wi, 1);
      cblas_dgemv(CblasColMajor, CblasTrans, len, i, 1.0, a + at(i + 1, 0, lda), lda, v, 1, 0.0,
                  top, 1);
      cblas_dgemv(CblasColMajor, CblasNoTrans, len, i, -1.0, w + at(i + 1, 0, ldw), ldw, top, 1,
                  1.0, wi, 1);
    }
    cblas_dscal(len, tau[i], wi, 1);
    const double alpha = -0.5 * tau[i] * cblas_ddot(len, wi, 1, v, 1);
    cblas_daxpy(len, alpha, v, 1, wi, 1);
  };
  // The steps' work-sharing constructs bind to the team of the region
  // below or, run outside any region, to the calling thread alone (whose
  // count of OpenMP threads the caller has set to one, so that BLAS runs on
  // it alone too). The end of one step and the start of the next share one
  // block of the master thread: one wait for the team fewer per column, and
  // the panel's columns, which these steps read, stay in one core's cache.
  const auto steps = [&] {
    if (first_column >= last_column) return;
#pragma omp master
    start_column(first_column);
#pragma omp barrier
    for (lapack_int i = first_column; i < last_column; ++i) {
      // Written by the master thread, read by every thread after the barrier.
      if (stopped < last_column) break;
      double* column = a + at(0, i, lda);
      double* y = w + at(0, i, ldw);
      const lapack_int first = (i + 1) / kPiece;
      // The pieces dealt to the threads back and forth (0, 1, .., T - 1,
      // then T - 1, .., 0, and so on): a piece's product shrinks, and its
      // sum of shares grows, with its index, so that each thread gets about
      // as much of both as any other. Iteration k of the static schedule
      // runs on thread k mod T.
      const lapack_int team = omp_get_num_threads();
      const lapack_int dealt = (pieces - first + team - 1) / team * team;
      const auto piece_of = [&](lapack_int k) {
        const lapack_int round = k / team, seat = k % team;
        return first + round * team + (round % 2 == 0 ? seat : team - 1 - seat);
      };
#pragma omp for schedule(static, 1)
      for (lapack_int k = 0; k < dealt; ++k) {
        const lapack_int b = piece_of(k);
        if (b < pieces) product_piece(b, i, m, a, lda, column, shares + at(0, b, m), zeros);
      }
#pragma omp for schedule(static, 1)
      for (lapack_int k = 0; k < dealt; ++k) {
        const lapack_int b = piece_of(k);
        if (b >= pieces) continue;
        const lapack_int r0 = std::max(i + 1, b * kPiece), r1 = std::min(m, (b + 1) * kPiece);
        std::copy(shares + at(r0, first, m), shares + at(r1, first, m), y + r0);
        for (lapack_int q = first + 1; q <= b; ++q) {
          const double* share = shares + at(0, q, m);
          for (lapack_int r = r0; r < r1; ++r) y[r] += share[r];
        }
      }
#pragma omp master
      {
        finish_column(i);
        if (i + 1 < last_column) start_column(i + 1);
      }
#pragma omp barrier
    }
  };
  if (threads > 1 && m >= kParallelOrder) {
#pragma omp parallel num_threads(threads)
    steps();
  } else {
    steps();
  }
  return stopped;
}

}  // namespace

void tridiagonal_reduction(lapack_int n, double* a, lapack_int lda, double* d, double* e,
                           double* tau) {
  if (n <= 0) return;
  std::vector<double> w(static_cast<std::size_t>(n) * kPanel);
  ReductionSpace space;
  space.zeros.assign(static_cast<std::size_t>(n), 0.0);
  // Every step of a panel ends in a wait for the whole team. Where other
  // work holds the cores, a thread that has lost its core holds up every
  // step, and the team is far slower than one thread. So the first columns
  // of the first panel run on one thread, timed, and the rest of that panel
  // on the team with the time one thread would take for them: a team that
  // takes longer leaves the rest of the matrix to one thread, and one that
  // takes less keeps it. The values are the same either way.
  const int team = omp_get_max_threads();
  const bool trial = team > 1 && n >= 3 * kPanel + kParallelOrder;
  bool on_team = team > 1;
  // While engaged, everything runs on the calling thread. A team panel's
  // steps call BLAS inside the team's region, where it runs on the calling
  // thread by itself, and its rank-2k update runs on the team. Changing
  // OpenBLAS's thread count reallocates its per-thread buffers, so the
  // counts change only where the work goes from one thread to the team or
  // back.
  std::optional<SerialAlgebra> single;
  for (lapack_int p = 0; p + 1 < n; p += kPanel) {
    const lapack_int m = n - p, width = std::min(kPanel, m - 1);
    double* panel = a + at(p, p, lda);
    const auto run = [&](int threads, lapack_int first, lapack_int last, double deadline) {
      return reduce_panel(m, panel, lda, e + p, tau + p, w.data(), space, threads, first, last,
                          deadline);
    };
    lapack_int done = 0;
    if (trial && p == 0) {
      // Step i's work is about its product's, the square of the order left.
      const auto work = [&](lapack_int first, lapack_int last) {
        double sum = 0.0;
        for (lapack_int i = first; i < last; ++i)
          sum += static_cast<double>(m - i - 1) * static_cast<double>(m - i - 1);
        return sum;
      };
      single.emplace();
      const double start = seconds_now();
      run(1, 0, kTrialColumns, 0.0);
      const double now = seconds_now();
      const double rate = work(0, kTrialColumns) / std::max(now - start, 1e-9);
      single.reset();
      done = run(team, kTrialColumns, width, now + work(kTrialColumns, width) / rate);
    } else {
      const bool team_panel = on_team && m >= kParallelOrder;
      if (team_panel) single.reset();
      else if (!single) single.emplace();
      done = run(team_panel ? team : 1, 0, width, 0.0);
    }
    if (done < width) {  // the team was slower than one thread
      on_team = false;
      single.emplace();
      run(1, done, width, 0.0);
    }
    // The rest of the matrix less V W' + W V'.
    cblas_dsyr2k(CblasColMajor, CblasLower, CblasNoTrans, m - width, width, -1.0, panel + width,
                 lda, w.data() + width, m, 1.0, panel + at(width, width, lda), lda);
    for (lapack_int j = 0; j < width; ++j) {
      panel[at(j + 1, j, lda)] = e[p + j];
      d[p + j] = panel[at(j, j, lda)];
    }
  }
  d[n - 1] = a[at(n - 1, n - 1, lda)];
}

}  // namespace EFILE
