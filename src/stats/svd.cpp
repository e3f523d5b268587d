#include "stats/svd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/kernel_fatal.h"

namespace {

constexpr int kMaxSweeps = 30;
constexpr double kPinvCut = 1e-24;

// Element access shared by both storage forms.
inline double& at(Eigen::MatrixXd& a, int64_t i, int64_t j) { return a(i, j); }
inline double& at(RowMatrix& a, int64_t i, int64_t j) { return a[i][j]; }

inline double with_sign_of(double magnitude, double sign_source) {
  return sign_source >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// Working state of one decomposition: a (m x n) becomes U, w the diagonal and
// e the superdiagonal of the bidiagonal form (e[0] is always 0), v is V.
template <class Mat>
struct GolubReinsch {
  Mat& a;
  std::vector<double>& w;
  RowMatrix& v;
  int64_t m, n;
  std::vector<double> e;
  double anorm = 0.0;

  GolubReinsch(Mat& a_, std::vector<double>& w_, RowMatrix& v_, int64_t m_, int64_t n_)
      : a(a_), w(w_), v(v_), m(m_), n(n_), e(n_, 0.0) {}

  bool negligible(double x) const { return std::fabs(x) + anorm == anorm; }

  // Householder reflector of the entries elem(first .. last-1), scaled by
  // the sum of their absolute values. The entries are left holding the
  // reflector vector (divided by `scale`; the caller multiplies it back after
  // applying it); returns g, the value the reflected vector keeps in its
  // first place divided by `scale`, and h, the reflector's normaliser. A
  // vector of zeros gives scale = g = 0 and is left alone.
  template <class Elem>
  static double reflector(Elem elem, int64_t first, int64_t last, double& scale, double& h) {
    scale = 0.0;
    for (int64_t k = first; k < last; ++k) scale += std::fabs(elem(k));
    if (scale == 0.0) return 0.0;
    double s = 0.0;
    for (int64_t k = first; k < last; ++k) {
      elem(k) /= scale;
      s += elem(k) * elem(k);
    }
    const double f = elem(first);
    const double g = -with_sign_of(std::sqrt(s), f);
    h = f * g - s;
    elem(first) = f - g;
    return g;
  }

  // Householder reduction to upper bidiagonal form: a reflector from the
  // left zeroes column i below the diagonal, one from the right zeroes row i
  // beyond the superdiagonal. The reflector vectors are kept in a; for rows
  // their normalised copies go to e until e[i+1] is set.
  void bidiagonalise() {
    double g = 0.0, scale = 0.0, h = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t next = i + 1;
      e[i] = scale * g;
      g = scale = 0.0;
      if (i < m) {
        auto col = [&](int64_t k) -> double& { return at(a, k, i); };
        g = reflector(col, i, m, scale, h);
        if (scale != 0.0) {
          for (int64_t j = next; j < n; ++j) {
            double dot = 0.0;
            for (int64_t k = i; k < m; ++k) dot += at(a, k, i) * at(a, k, j);
            const double factor = dot / h;
            for (int64_t k = i; k < m; ++k) at(a, k, j) += factor * at(a, k, i);
          }
          for (int64_t k = i; k < m; ++k) at(a, k, i) *= scale;
        }
      }
      w[i] = scale * g;
      g = scale = 0.0;
      if (i < m && i != n - 1) {
        auto row = [&](int64_t k) -> double& { return at(a, i, k); };
        g = reflector(row, next, n, scale, h);
        if (scale != 0.0) {
          for (int64_t k = next; k < n; ++k) e[k] = at(a, i, k) / h;
          for (int64_t j = next; j < m; ++j) {
            double dot = 0.0;
            for (int64_t k = next; k < n; ++k) dot += at(a, j, k) * at(a, i, k);
            for (int64_t k = next; k < n; ++k) at(a, j, k) += dot * e[k];
          }
          for (int64_t k = next; k < n; ++k) at(a, i, k) *= scale;
        }
      }
      anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(e[i]));
    }
  }

  // V as the product of the row reflectors, built from the last one back.
  void accumulate_right() {
    double g = 0.0;
    int64_t next = n;
    for (int64_t i = n - 1; i >= 0; --i) {
      if (i < n - 1) {
        if (g != 0.0) {
          // Divide twice rather than by the product, which may underflow.
          for (int64_t j = next; j < n; ++j) v[j][i] = (at(a, i, j) / at(a, i, next)) / g;
          for (int64_t j = next; j < n; ++j) {
            double dot = 0.0;
            for (int64_t k = next; k < n; ++k) dot += at(a, i, k) * v[k][j];
            for (int64_t k = next; k < n; ++k) v[k][j] += dot * v[k][i];
          }
        }
        for (int64_t j = next; j < n; ++j) v[i][j] = v[j][i] = 0.0;
      }
      v[i][i] = 1.0;
      g = e[i];
      next = i;
    }
  }

  // U, in place of a, as the product of the column reflectors.
  void accumulate_left() {
    for (int64_t i = std::min(m, n) - 1; i >= 0; --i) {
      const int64_t next = i + 1;
      double g = w[i];
      for (int64_t j = next; j < n; ++j) at(a, i, j) = 0.0;
      if (g != 0.0) {
        g = 1.0 / g;
        for (int64_t j = next; j < n; ++j) {
          double dot = 0.0;
          for (int64_t k = next; k < m; ++k) dot += at(a, k, i) * at(a, k, j);
          const double factor = (dot / at(a, i, i)) * g;
          for (int64_t k = i; k < m; ++k) at(a, k, j) += factor * at(a, k, i);
        }
        for (int64_t j = i; j < m; ++j) at(a, j, i) *= g;
      } else {
        for (int64_t j = i; j < m; ++j) at(a, j, i) = 0.0;
      }
      at(a, i, i) += 1.0;
    }
  }

  // Plane rotation of columns p and q of U: (p, q) <- (p c + q s, q c - p s).
  void rotate_u(int64_t p, int64_t q, double c, double s) {
    for (int64_t r = 0; r < m; ++r) {
      const double x = at(a, r, p), y = at(a, r, q);
      at(a, r, p) = x * c + y * s;
      at(a, r, q) = y * c - x * s;
    }
  }
  void rotate_v(int64_t p, int64_t q, double c, double s) {
    for (int64_t r = 0; r < n; ++r) {
      const double x = v[r][p], y = v[r][q];
      v[r][p] = x * c + y * s;
      v[r][q] = y * c - x * s;
    }
  }

  // Bidiagonal block l..k where w[l-1] is negligible: rotations from the left
  // chase e[l] off the band, so the block splits at l.
  void cancel_superdiagonal(int64_t l, int64_t k) {
    const int64_t before = l - 1;
    double c = 0.0, s = 1.0;
    for (int64_t i = l; i <= k; ++i) {
      const double f = s * e[i];
      e[i] = c * e[i];
      if (negligible(f)) break;
      const double g = w[i];
      double h = pythag(f, g);
      w[i] = h;
      h = 1.0 / h;
      c = g * h;
      s = -f * h;
      rotate_u(before, i, c, s);
    }
  }

  // One implicit-shift QR sweep over the block l..k, shift from the trailing
  // 2 x 2 block.
  void qr_sweep(int64_t l, int64_t k) {
    double x = w[l];
    const int64_t km1 = k - 1;
    double y = w[km1];
    double g = e[km1];
    double h = e[k];
    const double z_end = w[k];
    double f = ((y - z_end) * (y + z_end) + (g - h) * (g + h)) / (2.0 * h * y);
    g = pythag(f, 1.0);
    f = ((x - z_end) * (x + z_end) + h * ((y / (f + with_sign_of(g, f))) - h)) / x;
    double c = 1.0, s = 1.0;
    for (int64_t j = l; j <= km1; ++j) {
      const int64_t i = j + 1;
      g = e[i];
      y = w[i];
      h = s * g;
      g = c * g;
      double z = pythag(f, h);
      e[j] = z;
      c = f / z;
      s = h / z;
      f = x * c + g * s;
      g = g * c - x * s;
      h = y * s;
      y *= c;
      rotate_v(j, i, c, s);
      z = pythag(f, h);
      w[j] = z;
      if (z != 0.0) {
        z = 1.0 / z;
        c = f * z;
        s = h * z;
      }
      f = c * g + s * y;
      x = c * y - s * g;
      rotate_u(j, i, c, s);
    }
    e[l] = 0.0;
    e[k] = f;
    w[k] = x;
  }

  // Diagonalises the bidiagonal form, singular values from the last down.
  bool diagonalise() {
    for (int64_t k = n - 1; k >= 0; --k) {
      for (int sweep = 1;; ++sweep) {
        // Find the start l of the unreduced block ending at k.
        int64_t l = k;
        bool cancel = true;
        for (; l >= 0; --l) {
          if (negligible(e[l])) {  // always true at l = 0
            cancel = false;
            break;
          }
          if (negligible(w[l - 1])) break;
        }
        if (cancel) cancel_superdiagonal(l, k);
        if (l == k) {  // w[k] has converged
          if (w[k] < 0.0) {
            w[k] = -w[k];
            for (int64_t j = 0; j < n; ++j) v[j][k] = -v[j][k];
          }
          break;
        }
        if (sweep == kMaxSweeps) return false;
        qr_sweep(l, k);
      }
    }
    return true;
  }

  bool run() {
    bidiagonalise();
    accumulate_right();
    accumulate_left();
    return diagonalise();
  }
};

int64_t row_count(const Eigen::MatrixXd& a) { return a.rows(); }
int64_t row_count(const RowMatrix& a) { return static_cast<int64_t>(a.size()); }
int64_t col_count(const Eigen::MatrixXd& a) { return a.cols(); }
int64_t col_count(const RowMatrix& a) { return a.empty() ? 0 : static_cast<int64_t>(a[0].size()); }

template <class Mat>
bool decompose(Mat& a, std::vector<double>& w, RowMatrix& v) {
  const int64_t m = row_count(a);
  if (m == 0) kernel_fatal_screen_only("Internal problem in SVD function (no observations left?)");
  const int64_t n = col_count(a);
  w.assign(n, 0.0);
  v.assign(n, std::vector<double>(n, 0.0));
  GolubReinsch<Mat> gr(a, w, v, m, n);
  return gr.run();
}

// Decomposes a and scales its columns (now U) by the reciprocal singular
// values, 0 for those below 1e-24 of the largest. Leaves V in v.
template <class Mat>
bool scaled_left_factor(Mat& a, RowMatrix& v) {
  std::vector<double> w;
  const bool converged = decompose(a, w, v);
  double wmax = 0.0;
  for (double s : w) wmax = std::max(wmax, s);
  const double cut = wmax * kPinvCut;
  const int64_t m = row_count(a), n = col_count(a);
  for (int64_t k = 0; k < n; ++k) {
    const double inv = w[k] < cut ? 0.0 : 1.0 / w[k];
    for (int64_t i = 0; i < m; ++i) at(a, i, k) *= inv;
  }
  return converged;
}

Eigen::MatrixXd to_eigen(const RowMatrix& rows) {
  const int64_t m = row_count(rows), n = col_count(rows);
  Eigen::MatrixXd out(m, n);
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) out(i, j) = rows[i][j];
  return out;
}

}  // namespace

double pythag(double a, double b) {
  const double absa = std::fabs(a), absb = std::fabs(b);
  if (absa > absb) {
    const double r = absb / absa;
    return absa * std::sqrt(1.0 + r * r);
  }
  if (absb == 0.0) return 0.0;
  const double r = absa / absb;
  return absb * std::sqrt(1.0 + r * r);
}

double SQR(double x) { return x * x; }

bool svdcmp(Eigen::MatrixXd& a, std::vector<double>& w, RowMatrix& v) { return decompose(a, w, v); }
bool svdcmp(RowMatrix& a, std::vector<double>& w, RowMatrix& v) { return decompose(a, w, v); }

Eigen::MatrixXd svd_inverse(Eigen::MatrixXd& a, bool& converged) {
  if (a.rows() > 0 && a.rows() != a.cols())
    kernel_fatal_screen_only("Internal problem: Cannot invert non-square matrix");
  RowMatrix v;
  converged = scaled_left_factor(a, v);
  return a * to_eigen(v).transpose();
}

RowMatrix svd_inverse(RowMatrix& a, bool& converged) {
  if (a.empty()) kernel_fatal_screen_only("Internal problem: matrix with no rows (inverse function)");
  if (a[0].size() != a.size()) kernel_fatal_screen_only("Internal problem: Cannot invert non-square matrix");
  RowMatrix v;
  converged = scaled_left_factor(a, v);
  const Eigen::MatrixXd inverse = to_eigen(a) * to_eigen(v).transpose();
  RowMatrix result(a.size(), std::vector<double>(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j) result[i][j] = inverse(i, j);
  return result;
}
