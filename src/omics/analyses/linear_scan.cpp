// The exact linear scan: one complete least-squares fit per probe on the
// individuals with a present value.
//
// Every fit is solved from the cross-products of [X, tested variable] and
// the response, partitioned: the Cholesky factor L of the design's
// cross-products X'X gives u = L^-1 X't and w = L^-1 X'r, the Schur
// complement s = t't - u'u, and b = (t'r - u'w) / s with
// rss = r'r - w'w - b^2 s and se^2 = rss / df / s. A probe with every value
// present shares L with all such probes; a probe with missing values
// downdates the shared cross-products by its missing rows (or sums its
// present rows, when those are fewer or when the missing rows hold most of
// a diagonal cross-product) and factors its own. Whether the
// cross-product matrix M = [X, t]'[X, t] has an eigenvalue below the cut is
// decided from the cheap bound 1 / trace(M^-1) <= lambda_min: only a probe
// whose bound does not clear the cut by a margin (rounding included) has
// the eigenvalues of M computed. Work space is taken once per thread and
// reused from block to block.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/pvalues.h"
#include "omics/analyses/association_scans.h"

namespace EFILE {

namespace {

constexpr double kEigenCut = 1e-8;
constexpr int64_t kBlockSize = 128;

// Cross-products of one fit: design X (k columns), tested variable t,
// response r, over n individuals.
struct FitSums {
  Eigen::MatrixXd XX;
  Eigen::VectorXd Xt, Xr;
  double tt = 0, tr = 0, rr = 0;
  int64_t n = 0;
};

// Least squares of r on [X, t] from the cross-products through the
// eigenvalues of M: b and se of t, and the 1-df chi-square p of (b/se)^2
// (n must exceed k + 1). Leaves `out` untested when M has an eigenvalue
// below the cut. Used where the bound cannot decide.
void solve_fit(const FitSums& s, ProbeTest& out) {
  const Eigen::Index k = s.XX.rows();
  Eigen::MatrixXd M(k + 1, k + 1);
  M.topLeftCorner(k, k) = s.XX;
  M.topRightCorner(k, 1) = s.Xt;
  M.bottomLeftCorner(1, k) = s.Xt.transpose();
  M(k, k) = s.tt;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(M);
  if (eig.info() != Eigen::Success) return;
  const Eigen::VectorXd& lambda = eig.eigenvalues();
  if (lambda.cwiseAbs().minCoeff() < kEigenCut) return;
  const Eigen::MatrixXd& U = eig.eigenvectors();
  const Eigen::MatrixXd M_inv = U * lambda.cwiseInverse().asDiagonal() * U.transpose();
  Eigen::VectorXd rhs(k + 1);
  rhs.head(k) = s.Xr;
  rhs(k) = s.tr;
  const Eigen::VectorXd b = M_inv * rhs;
  const double rss = std::max(0.0, s.rr - b.dot(rhs));
  const double df = static_cast<double>(s.n - (k + 1));
  const double se = std::sqrt(rss / df * M_inv(k, k));
  const double z = b(k) / se;
  if (!std::isfinite(z)) return;
  out.b = b(k);
  out.se = se;
  out.p = pchisq(z * z, 1);
  out.tested = true;
}

// ---- small dense kernels on column-major k x k arrays ----

// The lower Cholesky factor of the symmetric matrix whose lower triangle `a`
// holds, in place; false when a pivot is not positive.
bool cholesky_in_place(double* a, int64_t k) {
  for (int64_t j = 0; j < k; ++j) {
    double d = a[j + j * k];
    for (int64_t p = 0; p < j; ++p) d -= a[j + p * k] * a[j + p * k];
    if (!(d > 0)) return false;
    d = std::sqrt(d);
    a[j + j * k] = d;
    for (int64_t i = j + 1; i < k; ++i) {
      double v = a[i + j * k];
      for (int64_t p = 0; p < j; ++p) v -= a[i + p * k] * a[j + p * k];
      a[i + j * k] = v / d;
    }
  }
  return true;
}

// v <- L^-1 v.
void forward_solve(const double* L, int64_t k, double* v) {
  for (int64_t i = 0; i < k; ++i) {
    double x = v[i];
    for (int64_t p = 0; p < i; ++p) x -= L[i + p * k] * v[p];
    v[i] = x / L[i + i * k];
  }
}

// v <- L^-T v.
void backward_solve_transposed(const double* L, int64_t k, double* v) {
  for (int64_t i = k - 1; i >= 0; --i) {
    double x = v[i];
    for (int64_t p = i + 1; p < k; ++p) x -= L[p + i * k] * v[p];
    v[i] = x / L[i + i * k];
  }
}

// trace((L L')^-1) = the squared Frobenius norm of L^-1, column by column
// (`column` holds k doubles of work space).
double inverse_trace(const double* L, int64_t k, double* column) {
  double sum = 0;
  for (int64_t c = 0; c < k; ++c) {
    for (int64_t i = 0; i < c; ++i) column[i] = 0;
    for (int64_t i = c; i < k; ++i) {
      double x = i == c ? 1.0 : 0.0;
      for (int64_t p = c; p < i; ++p) x -= L[i + p * k] * column[p];
      column[i] = x / L[i + i * k];
      sum += column[i] * column[i];
    }
  }
  return sum;
}

double dot(const double* a, const double* b, int64_t k) {
  double s = 0;
  for (int64_t i = 0; i < k; ++i) s += a[i] * b[i];
  return s;
}

// The design side of a fit: the Cholesky factor of X'X over the fit's
// individuals, trace((X'X)^-1) and trace(X'X).
struct FactoredDesign {
  const double* L;
  double inverse_trace;
  double trace;
};

// The fit of r on [X, t] through the partitioned solution. Returns false,
// leaving `out` alone, when the bound on M's smallest eigenvalue does not
// clear the cut with room for rounding: the caller then decides by the
// eigenvalues. `work` holds 3 k doubles.
bool partitioned_fit(const FactoredDesign& d, int64_t k, const double* Xt, double tt, const double* Xr,
                     double tr, double rr, int64_t n, double* work, ProbeTest& out) {
  double* u = work;
  double* w = work + k;
  double* g = work + 2 * k;
  std::copy(Xt, Xt + k, u);
  std::copy(Xr, Xr + k, w);
  forward_solve(d.L, k, u);
  forward_solve(d.L, k, w);
  const double s = tt - dot(u, u, k);
  if (!(s > 0)) return false;
  std::copy(u, u + k, g);
  backward_solve_transposed(d.L, k, g);  // (X'X)^-1 X't
  // M^-1 = [[(X'X)^-1 + g g'/s, -g/s], [-g'/s, 1/s]].
  const double trace_inv = d.inverse_trace + (1.0 + dot(g, g, k)) / s;
  // The eigenvalues the eigen-solver would give are off by up to a few
  // units of rounding of ||M|| <= trace(M).
  const double rounding = 16.0 * static_cast<double>(k + 1) * std::numeric_limits<double>::epsilon() *
                          (d.trace + tt);
  if (!(1.0 / trace_inv > 2.0 * kEigenCut + rounding)) return false;
  const double b = (tr - dot(u, w, k)) / s;
  const double rss = std::max(0.0, rr - dot(w, w, k) - b * b * s);
  const double df = static_cast<double>(n - (k + 1));
  const double se = std::sqrt(rss / df / s);
  const double z = b / se;
  if (!std::isfinite(z)) return true;  // untested, as the eigen route leaves it
  out.b = b;
  out.se = se;
  out.p = pchisq(z * z, 1);
  out.tested = true;
  return true;
}

// What one thread reuses from block to block.
struct BlockWork {
  Eigen::MatrixXd block, zeroed, Xb;
  std::vector<char> whole;
  std::vector<double> lo, hi;
  std::vector<int64_t> rows;
  std::vector<double> XX_own, Xy_own, fit;
};

// Lower triangle of a k x k column-major array: a += sign * x x' for row
// `i` of the n x k design.
void add_row_outer(double* a, const double* X, int64_t n, int64_t k, int64_t i, double sign) {
  for (int64_t c = 0; c < k; ++c) {
    const double xc = sign * X[i + c * n];
    for (int64_t r = c; r < k; ++r) a[r + c * k] += xc * X[i + r * n];
  }
}

}  // namespace

std::vector<ProbeTest> linear_probe_tests(const eInfo& info, const Eigen::MatrixXd& X,
                                          bool reverse, ScanProgress* progress) {
  const int64_t n = kept_individuals(info), m = kept_probes(info);
  const int64_t k = X.cols();
  // Collinear covariates would leave every probe untested: the run ends
  // instead, once.
  design_cross_product_inverse(info, X);
  const Eigen::VectorXd y = kept_trait(info);
  std::vector<char> y_present(n);
  int64_t y_count = 0;
  for (int64_t i = 0; i < n; ++i) y_count += y_present[i] = trait_present(y(i));
  // The base of every fit: the individuals with a trait value, their
  // cross-products, and y with 0 in the other rows.
  Eigen::VectorXd y0 = y;
  for (int64_t i = 0; i < n; ++i)
    if (!y_present[i]) y0(i) = 0;
  Eigen::MatrixXd XX_base;
  if (y_count == n) {
    XX_base = X.transpose() * X;
  } else {
    XX_base = Eigen::MatrixXd::Zero(k, k);
    for (int64_t i = 0; i < n; ++i)
      if (y_present[i]) add_row_outer(XX_base.data(), X.data(), n, k, i, 1.0);
    XX_base = XX_base.selfadjointView<Eigen::Lower>();
  }
  const Eigen::VectorXd Xy_base = X.transpose() * y0;
  const double yy_base = y0.squaredNorm();
  double y_lo = 0, y_hi = 0;
  bool y_seen = false;
  for (int64_t i = 0; i < n; ++i) {
    if (!y_present[i]) continue;
    y_lo = y_seen ? std::min(y_lo, y(i)) : y(i);
    y_hi = y_seen ? std::max(y_hi, y(i)) : y(i);
    y_seen = true;
  }
  const bool y_base_varies = y_seen && y_hi > y_lo;

  // The shared factor; a design whose factor fails (numerically singular
  // over the base) leaves every probe to the eigen route.
  Eigen::MatrixXd L_base = XX_base;
  std::vector<double> column(static_cast<std::size_t>(k));
  const bool base_factored = cholesky_in_place(L_base.data(), k);
  const FactoredDesign base{L_base.data(), base_factored ? inverse_trace(L_base.data(), k, column.data()) : 0.0,
                            XX_base.trace()};
  const double* Xd = X.data();

  std::vector<ProbeTest> tests(m);
  ScanProgress quiet(ScanProgress::Style::kMilestones, 0);
  PerThread<BlockWork> work;
  for_probe_blocks(m, kBlockSize, progress ? *progress : quiet, [&](int64_t first, int64_t count) {
    BlockWork& w = work.local();
    gather_probe_block(info, first, count, w.block);
    const Eigen::MatrixXd& block = w.block;
    // Probes whose every row is used (every value present, and the trait
    // too), with their smallest and largest value.
    w.whole.resize(count);
    w.lo.resize(count);
    w.hi.resize(count);
    bool any_unused = false;
    for (int64_t j = 0; j < count; ++j) {
      w.whole[j] = y_count == n && all_present(block.col(j).data(), n, w.lo[j], w.hi[j]);
      any_unused |= !w.whole[j];
    }
    // The block with 0 in every unused cell: X' of it gives each probe's
    // X't over its own individuals.
    const Eigen::MatrixXd* used_cells = &block;
    if (any_unused) {
      w.zeroed = block;
      for (int64_t j = 0; j < count; ++j)
        for (int64_t i = 0; i < n && !w.whole[j]; ++i)
          if (!is_present(w.zeroed(i, j)) || !y_present[i]) w.zeroed(i, j) = 0;
      used_cells = &w.zeroed;
    }
    w.Xb.noalias() = X.transpose() * *used_cells;
    const Eigen::MatrixXd& Xb = w.Xb;
    // Work space of one probe at a time.
    std::vector<int64_t>& rows = w.rows;
    std::vector<double>& XX_own = w.XX_own;
    std::vector<double>& Xy_own = w.Xy_own;
    rows.resize(static_cast<std::size_t>(n));
    XX_own.resize(static_cast<std::size_t>(k * k));
    Xy_own.resize(static_cast<std::size_t>(k));
    w.fit.resize(static_cast<std::size_t>(4 * k));
    double* const fit_work = w.fit.data();
    for (int64_t j = 0; j < count; ++j) {
      const double* x = block.col(j).data();
      int64_t used = 0, dropped = 0;
      double xx = 0, xy = 0, x_lo = 0, x_hi = 0, r_lo = 0, r_hi = 0;
      if (w.whole[j]) {
        // Every row, in order.
        const double* t = y.data();
        for (int64_t i = 0; i < n; ++i) {
          xx += x[i] * x[i];
          xy += x[i] * t[i];
        }
        used = n;
        x_lo = w.lo[j];
        x_hi = w.hi[j];
      } else {
        // One pass: the unused rows (with a trait value but no probe value),
        // and the probe's sums over its individuals.
        for (int64_t i = 0; i < n; ++i) {
          if (!y_present[i]) continue;
          if (!is_present(x[i])) {
            rows[dropped++] = i;
            continue;
          }
          const double v = x[i], t = y(i);
          x_lo = used ? std::min(x_lo, v) : v;
          x_hi = used ? std::max(x_hi, v) : v;
          r_lo = used ? std::min(r_lo, t) : t;
          r_hi = used ? std::max(r_hi, t) : t;
          xx += v * v;
          xy += v * t;
          ++used;
        }
      }
      ProbeTest& out = tests[first + j];
      out.n_used = used;
      if (used <= k + 1) continue;  // no residual degree of freedom
      const bool complete = dropped == 0;
      const bool x_varies = x_hi > x_lo;
      const bool r_varies = complete ? y_base_varies : r_hi > r_lo;
      if (!x_varies || !r_varies) continue;

      const double* Xx = Xb.col(j).data();
      const double* Xy = Xy_base.data();
      double yy = yy_base;
      FactoredDesign design = base;
      bool decided = false;
      if (complete && base_factored) {
        decided = true;
      } else if (!complete) {
        // The probe's own cross-products: the base less its dropped rows,
        // or the sums over its rows when those are fewer. A downdate that
        // takes away more than half of a diagonal entry (dropped rows that
        // carry most of a covariate's or the trait's sum of squares) would
        // cancel away the digits of what is left: those sums are formed
        // from the probe's rows instead.
        double* A = XX_own.data();
        double* b = Xy_own.data();
        bool downdated = dropped <= used;
        if (downdated) {
          for (int64_t c = 0; c < k; ++c) {
            b[c] = Xy_base(c);
            for (int64_t r = c; r < k; ++r) A[r + c * k] = XX_base(r, c);
          }
          for (int64_t q = 0; q < dropped; ++q) {
            const int64_t i = rows[q];
            add_row_outer(A, Xd, n, k, i, -1.0);
            for (int64_t c = 0; c < k; ++c) b[c] -= Xd[i + c * n] * y0(i);
            yy -= y0(i) * y0(i);
          }
          downdated = yy >= 0.5 * yy_base;
          for (int64_t c = 0; c < k && downdated; ++c) downdated = A[c + c * k] >= 0.5 * XX_base(c, c);
        }
        if (!downdated) {
          std::fill(A, A + k * k, 0.0);
          std::fill(b, b + k, 0.0);
          yy = 0;
          for (int64_t i = 0; i < n; ++i) {
            if (!y_present[i] || !is_present(x[i])) continue;
            add_row_outer(A, Xd, n, k, i, 1.0);
            for (int64_t c = 0; c < k; ++c) b[c] += Xd[i + c * n] * y(i);
            yy += y(i) * y(i);
          }
        }
        double trace = 0;
        for (int64_t c = 0; c < k; ++c) trace += A[c + c * k];
        Xy = b;
        if (cholesky_in_place(A, k)) {
          design = FactoredDesign{A, inverse_trace(A, k, fit_work), trace};
          decided = true;
        }
      }
      if (decided) {
        if (reverse)  // the probe is the response, the trait the tested variable
          decided = partitioned_fit(design, k, Xy, yy, Xx, xy, xx, used, fit_work, out);
        else
          decided = partitioned_fit(design, k, Xx, xx, Xy, xy, yy, used, fit_work, out);
      }
      if (decided) continue;

      // Near singular, or not factored: the eigenvalues decide, from the
      // cross-products summed over the probe's rows.
      FitSums sums;
      sums.n = used;
      Eigen::VectorXd Xx_rows;
      double xx_rows, xy_rows, rr_rows;
      if (complete) {
        sums.XX = XX_base;
        Xx_rows = Xb.col(j);
        sums.Xr = Xy_base;
        xx_rows = xx;
        xy_rows = xy;
        rr_rows = yy_base;
      } else {
        std::vector<Eigen::Index> present;
        for (int64_t i = 0; i < n; ++i)
          if (is_present(x[i]) && y_present[i]) present.push_back(i);
        const Eigen::MatrixXd XR = X(present, Eigen::all);
        const Eigen::VectorXd xR = block.col(j)(present), yR = y(present);
        sums.XX = XR.transpose() * XR;
        Xx_rows = XR.transpose() * xR;
        sums.Xr = XR.transpose() * yR;
        xx_rows = xR.squaredNorm();
        xy_rows = xR.dot(yR);
        rr_rows = yR.squaredNorm();
      }
      if (reverse) {
        sums.Xt = sums.Xr;
        sums.tt = rr_rows;
        sums.Xr = Xx_rows;
        sums.rr = xx_rows;
      } else {
        sums.Xt = Xx_rows;
        sums.tt = xx_rows;
        sums.rr = rr_rows;
      }
      sums.tr = xy_rows;
      solve_fit(sums, out);
    }
  });
  return tests;
}

void testLinear(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info,
                const Eigen::MatrixXd& extra, bool reverse, bool fdr) {
  std::unique_ptr<TableWriter> table;
  if (out) table = std::make_unique<TableWriter>(std::string(out) + ".linear", linear_header(fdr));
  results.clear();
  const Eigen::MatrixXd X = scan_design(info, extra);
  logprintf("\nPerforming linear regression analysis...\n");
  ScanProgress progress(ScanProgress::Style::kMilestones, kept_probes(info));
  const std::vector<ProbeTest> tests = linear_probe_tests(info, X, reverse, &progress);
  finish_linear_scan(table.get(), results, info, tests, fdr && table, CountForm::kFloating, 0.0);
}

}  // namespace EFILE
