#include "omics/data/orm.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "omics/data/orm_files.h"
#include "omics/data/standardisation.h"

namespace EFILE {

namespace {

constexpr int64_t kMinBlock = 64;
constexpr int64_t kMaxBlock = 4096;

bool counts_normaliser(int alg) { return alg == 0 || alg == 3; }
bool iterated_values(int alg) { return alg == 2 || alg == 3; }

// Adds `amount` to every entry of the lower triangle (diagonal included).
template <typename Matrix>
void add_to_lower(Matrix& M, typename Matrix::Scalar amount) {
  const int64_t n = M.rows();
#pragma omp parallel for schedule(static)
  for (int64_t k = 0; k < n; ++k)
    for (int64_t i = k; i < n; ++i) M(i, k) += amount;
}

// Copies the lower triangle onto the upper one.
template <typename Matrix>
void mirror_lower(Matrix& M) {
  const int64_t n = M.rows();
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t k = 0; k < i; ++k) M(k, i) = M(i, k);
}

// The per-block work space and the accumulators of one ORM.
class OrmBuilder {
 public:
  OrmBuilder(eInfo* info, int alg, bool raw, double* std_copy, const Eigen::MatrixXd* iterated,
             const PresenceBits* bits)
      : info_(info),
        alg_(alg),
        raw_(raw),
        std_copy_(std_copy),
        iterated_(iterated),
        bits_(bits),
        n_(static_cast<int64_t>(info->indi_keep.size())),
        m_(static_cast<int64_t>(info->probe_keep.size())) {
    width_ = orm_block_width(n_, m_, alg, iterated != nullptr, mem_left);
    if (!iterated_) x_.resize(static_cast<std::size_t>(n_ * width_));
    if (counts_normaliser(alg_))
      presence_f_.resize(static_cast<std::size_t>(n_ * width_));
    else
      presence_d_.resize(static_cast<std::size_t>(n_ * width_));
    if (alg_ == 2) squares_.resize(static_cast<std::size_t>(n_ * width_));
    variances_.resize(static_cast<std::size_t>(width_));
  }

  // Accumulates X X' into `A` and the normaliser into `N` (counts) or `Nd`
  // (the other codes), block by block over the probes.
  void run(Eigen::MatrixXd& A, Eigen::MatrixXf& N, Eigen::MatrixXd& Nd) {
    for (int64_t j0 = 0; j0 < m_; j0 += width_) {
      const int64_t b = std::min(width_, m_ - j0);
      const bool missing = iterated_ ? fill_iterated_block(j0, b) : fill_block(j0, b);
      const double* xb = iterated_ ? iterated_->data() + j0 * n_ : x_.data();
      cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n_, b, 1.0, xb, n_, 1.0, A.data(), n_);
      if (counts_normaliser(alg_)) {
        if (missing)
          cblas_ssyrk(CblasColMajor, CblasLower, CblasNoTrans, n_, b, 1.0f, presence_f_.data(), n_,
                      1.0f, N.data(), n_);
        else
          add_to_lower(N, static_cast<float>(b));
      } else if (alg_ == 1) {
        // presence_d_ holds the presence weighted by sqrt(v_j).
        if (missing) {
          cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n_, b, 1.0, presence_d_.data(), n_,
                      1.0, Nd.data(), n_);
        } else {
          double total = 0;
          for (int64_t jj = 0; jj < b; ++jj) total += variances_[jj];
          add_to_lower(Nd, total);
        }
      } else {
        accumulate_square_sums(xb, b, missing, Nd);
      }
    }
  }

 private:
  // Code 2: Nd(i,k) += sum over the block of x_ij^2 p_kj (all n x n entries).
  void accumulate_square_sums(const double* xb, int64_t b, bool missing, Eigen::MatrixXd& Nd) {
    const int64_t cells = n_ * b;
#pragma omp parallel for schedule(static)
    for (int64_t t = 0; t < cells; ++t) squares_[t] = xb[t] * xb[t];
    if (missing) {
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, n_, n_, b, 1.0, squares_.data(), n_,
                  presence_d_.data(), n_, 1.0, Nd.data(), n_);
      return;
    }
    std::vector<double> row_sums(static_cast<std::size_t>(n_), 0.0);
    for (int64_t jj = 0; jj < b; ++jj)
      for (int64_t i = 0; i < n_; ++i) row_sums[i] += squares_[jj * n_ + i];
#pragma omp parallel for schedule(static)
    for (int64_t k = 0; k < n_; ++k)
      for (int64_t i = 0; i < n_; ++i) Nd(i, k) += row_sums[i];
  }

  // Codes 0 and 1: the block's columns of X from the stored values, with
  // their presence columns. Returns whether any value is missing.
  bool fill_block(int64_t j0, int64_t b) {
    int missing = 0;
#pragma omp parallel for schedule(static) reduction(| : missing)
    for (int64_t jj = 0; jj < b; ++jj) {
      double* col = x_.data() + jj * n_;
      gather_probe(info_, info_->probe_keep[j0 + jj], col);
      uint64_t present = 0;
      for (int64_t i = 0; i < n_; ++i) {
        const bool p = is_present(col[i]);
        present += p;
        set_presence(jj, i, p ? 1.0 : 0.0);
        if (!p && raw_) col[i] = 0;
      }
      if (present < static_cast<uint64_t>(n_)) missing = 1;
      if (!raw_) centre_entries(col, n_, 1);
      if (std_copy_)
        for (int64_t i = 0; i < n_; ++i) std_copy_[i * m_ + j0 + jj] = col[i];
      if (alg_ == 0 && !raw_) scale_entries(col, n_, 1, present);
      if (alg_ == 1) {
        double ss = 0;
        for (int64_t i = 0; i < n_; ++i) ss += col[i] * col[i];
        const double v = present > 1 ? ss / static_cast<double>(present - 1) : 0.0;
        variances_[jj] = v;
        const double w = std::sqrt(v);
        for (int64_t i = 0; i < n_; ++i) presence_d_[jj * n_ + i] *= w;
      }
    }
    return missing != 0;
  }

  // Codes 2 and 3: presence columns of a block of the iterated matrix.
  bool fill_iterated_block(int64_t j0, int64_t b) {
    int missing = 0;
#pragma omp parallel for schedule(static) reduction(| : missing)
    for (int64_t i = 0; i < n_; ++i) {
      const std::vector<bool>& row = (*bits_)[i];
      for (int64_t jj = 0; jj < b; ++jj) {
        const bool p = row[j0 + jj];
        set_presence(jj, i, p ? 1.0 : 0.0);
        if (!p) missing = 1;
      }
    }
    return missing != 0;
  }

  void set_presence(int64_t jj, int64_t i, double p) {
    if (counts_normaliser(alg_))
      presence_f_[jj * n_ + i] = static_cast<float>(p);
    else
      presence_d_[jj * n_ + i] = p;
  }

  eInfo* info_;
  int alg_;
  bool raw_;
  double* std_copy_;
  const Eigen::MatrixXd* iterated_;
  const PresenceBits* bits_;
  int64_t n_, m_, width_ = 0;
  std::vector<double> x_;
  std::vector<float> presence_f_;
  std::vector<double> presence_d_;
  std::vector<double> squares_;
  std::vector<double> variances_;
};

void build_orm(eInfo* info, Eigen::MatrixXd* sums, int alg, bool binary, const char* out,
               bool keep_copies, bool raw) {
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());
  const int64_t m = static_cast<int64_t>(info->probe_keep.size());
  if (n == 0 || m == 0) fatal("Error: no sample or probe included.\n");
  if (loud) logprintf("Recoding %s data...\n", getFileType(static_cast<unsigned>(info->file_type)));

  Eigen::MatrixXd iterated;
  PresenceBits bits;
  double* std_copy = nullptr;
  if (iterated_values(alg)) {
    std_iteration(info, bits, iterated, keep_copies);
    raw = false;
  } else if (keep_copies && !raw) {
    std_copy = new double[static_cast<std::size_t>(n * m)];
    info->std_copy = std_copy;
  }
  if (loud) logprintf("Calculating Omics Relationship Matrix (ORM) ...\n");

  Eigen::MatrixXd& A = info->orm;
  Eigen::MatrixXf& N = info->orm_n;
  Eigen::MatrixXd Nd;
  A.setZero(n, n);
  N.setZero(n, n);
  if (!counts_normaliser(alg)) Nd.setZero(n, n);
  {
    OrmBuilder builder(info, alg, raw, std_copy, iterated_values(alg) ? &iterated : nullptr, &bits);
    builder.run(A, N, Nd);
  }
  iterated.resize(0, 0);

  if (alg == 2) {
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < n; ++i)
      for (int64_t k = 0; k <= i; ++k) Nd(i, k) = std::sqrt(Nd(i, k) * Nd(k, i));
  }
  if (!counts_normaliser(alg)) {
#pragma omp parallel for schedule(static)
    for (int64_t k = 0; k < n; ++k)
      for (int64_t i = k; i < n; ++i) N(i, k) = static_cast<float>(Nd(i, k));
  }
  mirror_lower(N);
  if (sums) {
    mirror_lower(A);
    *sums = A;
  }

  const bool counts = counts_normaliser(alg);
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t k = 0; k <= i; ++k) {
      const double den = counts ? static_cast<double>(N(i, k)) : Nd(i, k);
      const double a = den > 0 ? A(i, k) / den : 0.0;
      A(i, k) = a;
      A(k, i) = a;
    }
  }

  if (out) output_grm(info, out, binary);
  if (keep_copies) {
    double* copy = new double[static_cast<std::size_t>(n * n)];
    std::memcpy(copy, A.data(), sizeof(double) * static_cast<std::size_t>(n * n));  // symmetric
    info->orm_copy = copy;
  }
}

}  // namespace

int64_t orm_block_width(int64_t n, int64_t m, int alg, bool full_matrix, int64_t budget_mib) {
  const int64_t presence_bytes = counts_normaliser(alg) ? 4 : 8;
  const int64_t per_column =
      n * ((full_matrix ? 0 : 8) + presence_bytes + (alg == 2 ? 8 : 0));
  int64_t fixed = n * n * (8 + 4 + (counts_normaliser(alg) ? 0 : 8));
  if (full_matrix) fixed += n * m * 8 + n * m / 8;
  const int64_t available = budget_mib * (int64_t(1) << 20) - fixed;
  int64_t width = available > 0 && per_column > 0 ? available / 2 / per_column : 0;
  width = std::clamp(width, kMinBlock, kMaxBlock);
  return std::max<int64_t>(1, std::min(width, m));
}

void make_erm(eInfo* info, int alg, bool binary, const char* out, bool keep_copies, bool raw) {
  build_orm(info, nullptr, alg, binary, out, keep_copies, raw);
}

void make_erm(eInfo* info, Eigen::MatrixXd& sums, int alg, bool binary, const char* out,
              bool keep_copies, bool raw) {
  build_orm(info, &sums, alg, binary, out, keep_copies, raw);
}

}  // namespace EFILE
