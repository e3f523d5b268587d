#include "omics/data/orm.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/large_buffer.h"
#include "base/log.h"
#include "base/parallel_errors.h"
#include "omics/data/bod_files.h"
#include "omics/data/orm_files.h"
#include "omics/data/standardisation.h"

namespace EFILE {

namespace {

constexpr int64_t kMinBlock = 64;
constexpr int64_t kMaxBlock = 2048;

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

// M becomes an n x n matrix, its storage advised for huge pages before it
// is first touched.
template <typename Matrix>
void resize_square(Matrix& M, int64_t n) {
  M.resize(n, n);
  advise_huge_pages(M.data(), static_cast<std::size_t>(n * n) * sizeof(typename Matrix::Scalar));
}

// M becomes an n x n zero matrix, cleared on the threads.
template <typename Matrix>
void set_zero(Matrix& M, int64_t n) {
  resize_square(M, n);
#pragma omp parallel for schedule(static)
  for (int64_t k = 0; k < n; ++k) M.col(k).setZero();
}

// The per-block work space and the accumulators of one ORM.
class OrmBuilder {
 public:
  OrmBuilder(eInfo* info, int alg, bool raw, double* std_copy, const Eigen::MatrixXd* iterated,
             const PresenceBits* bits, const BodColumns* columns)
      : info_(info),
        alg_(alg),
        raw_(raw),
        std_copy_(std_copy),
        iterated_(iterated),
        bits_(bits),
        columns_(columns),
        n_(static_cast<int64_t>(info->indi_keep.size())),
        m_(static_cast<int64_t>(info->probe_keep.size())) {
    width_ = orm_block_width(n_, m_, alg, iterated != nullptr, block_budget());
    allocate(buf_);
    if (alg_ == 2) squares_.reset(new double[static_cast<std::size_t>(n_ * width_)]);
    if (columns_ && columns_->row_scratch() > 0)
      rows_.resize(columns_->row_scratch() * static_cast<std::size_t>(std::max(1, omp_get_max_threads())));
  }

  // The budget the blocks are sized to. Values read from the file are not
  // held, but their blocks are sized as if they were (the budget less what
  // loading them charges, in whole MiB): the width sets the order in which
  // the block products are summed, and so the bits of the ORM, which must
  // not depend on whether the values were loaded. Only values too large to
  // load get the whole budget.
  int64_t block_budget() const {
    if (!columns_) return mem_left;
    const uint64_t cells = static_cast<uint64_t>(n_) * static_cast<uint64_t>(m_);
    const int64_t loaded = mem_left - static_cast<int64_t>((cells * sizeof(double)) >> 20);
    return loaded >= 0 ? loaded : mem_left;
  }

  // Accumulates X X' into `A` and the normaliser into `N` (counts) or `Nd`
  // (the other codes), block by block over the probes. Blocks without
  // missing values (and, for the counts, blocks with few) add the same
  // amount to whole rows; those terms are gathered and added in one pass at
  // the end.
  void run(Eigen::MatrixXd& A, Eigen::MatrixXf& N, Eigen::MatrixXd& Nd) {
    common_width_ = 0;
    common_variance_ = 0;
    missing_in_.assign(static_cast<std::size_t>(n_), 0.0);
    row_terms_.assign(static_cast<std::size_t>(n_), 0.0);
    for (int64_t j0 = 0; j0 < m_; j0 += width_) {
      const int64_t b = std::min(width_, m_ - j0);
      // Filling a block is a few memory passes on the whole team, small
      // beside its product; the two run one after the other, each on every
      // thread, so no thread waits on another pool.
      const bool missing = iterated_ ? fill_iterated_block(j0, b) : fill_block(j0, b);
      const double* xb = iterated_ ? iterated_->data() + j0 * n_ : buf_.x.data();
      // The first block overwrites the lower triangle of A, which is not
      // cleared beforehand.
      const double beta = j0 == 0 ? 0.0 : 1.0;
      cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n_, b, 1.0, xb, n_, beta, A.data(), n_);
      accumulate_normaliser(b, missing, xb, N, Nd);
    }
    add_deferred_terms(N, Nd);
  }

 private:
  // The buffers of one block: its columns of X, their presence columns
  // (float for the counts, double weighted for code 1), the variances and
  // the lists of missing rows of its columns.
  struct BlockBuffers {
    LargeArray<double> x;  // huge pages: cheap to fault in and to release
    std::unique_ptr<float[]> presence_f;
    std::unique_ptr<double[]> presence_d;
    std::vector<double> variances;
    std::vector<std::vector<int32_t>> missing_rows;
  };

  // Block buffers are left uninitialised: every block fills its part.
  void allocate(BlockBuffers& into) {
    const std::size_t cells = static_cast<std::size_t>(n_ * width_);
    if (!iterated_)
      into.x = LargeArray<double>(cells);
    if (counts_normaliser(alg_))
      into.presence_f.reset(new float[cells]);
    else
      into.presence_d.reset(new double[cells]);
    into.variances.resize(static_cast<std::size_t>(width_));
    into.missing_rows.resize(static_cast<std::size_t>(width_));
  }

  // The block's part of the normaliser: counts, summed variances or sums of
  // squares.
  void accumulate_normaliser(int64_t b, bool missing, const double* xb, Eigen::MatrixXf& N,
                             Eigen::MatrixXd& Nd) {
    if (counts_normaliser(alg_)) {
      if (!missing) {
        common_width_ += static_cast<double>(b);
      } else {
        // The stored values' blocks list their missing rows while they are
        // filled; the iterated matrix's blocks have presence columns.
        if (iterated_) list_missing_rows(b);
        if (!count_sparse_missing(b, N)) {
          if (!iterated_) fill_presence_from_lists(b);
          cblas_ssyrk(CblasColMajor, CblasLower, CblasNoTrans, n_, b, 1.0f, buf_.presence_f.get(),
                      n_, 1.0f, N.data(), n_);
        }
      }
    } else if (alg_ == 1) {
      // presence_d holds the presence weighted by sqrt(v_j).
      if (missing) {
        cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n_, b, 1.0, buf_.presence_d.get(),
                    n_, 1.0, Nd.data(), n_);
      } else {
        for (int64_t jj = 0; jj < b; ++jj) common_variance_ += buf_.variances[jj];
      }
    } else {
      accumulate_square_sums(xb, b, missing, Nd);
    }
  }

  // N(i,k) += W - r_i - r_k over the lower triangle (counts), Nd += V
  // (code 1), Nd(i,k) += s_i (code 2).
  void add_deferred_terms(Eigen::MatrixXf& N, Eigen::MatrixXd& Nd) {
    if (counts_normaliser(alg_)) {
      if (common_width_ == 0) return;
      const float width = static_cast<float>(common_width_);
#pragma omp parallel for schedule(static)
      for (int64_t k = 0; k < n_; ++k)
        for (int64_t i = k; i < n_; ++i)
          N(i, k) += width - static_cast<float>(missing_in_[i]) - static_cast<float>(missing_in_[k]);
    } else if (alg_ == 1) {
      if (common_variance_ != 0) add_to_lower(Nd, common_variance_);
    } else {
#pragma omp parallel for schedule(static)
      for (int64_t k = 0; k < n_; ++k)
        for (int64_t i = 0; i < n_; ++i) Nd(i, k) += row_terms_[i];
    }
  }

  // Counts of probes present in both, for a block with few missing cells:
  // N(i,k) += b - r_i - r_k + q_ik, r_i the block's probes missing in i and
  // q_ik those missing in both. q comes from the lists of missing
  // individuals (missing_rows, ascending); b - r_i - r_k is deferred. Exact
  // like the product of the presence columns, and taken only when the pairs
  // of missing cells are far fewer than the product's terms. Returns false
  // (nothing done) otherwise. The pairs are added by column stripes of N on
  // the team (no two threads write one entry).
  bool count_sparse_missing(int64_t b, Eigen::MatrixXf& N) {
    double pairs = 0;
    for (int64_t jj = 0; jj < b; ++jj) {
      const double size = static_cast<double>(buf_.missing_rows[jj].size());
      pairs += 0.5 * size * (size + 1);
    }
    if (pairs * 16 > 0.5 * static_cast<double>(n_) * static_cast<double>(n_ + 1) * static_cast<double>(b))
      return false;
    common_width_ += static_cast<double>(b);
    for (int64_t jj = 0; jj < b; ++jj)
      for (int32_t i : buf_.missing_rows[jj]) missing_in_[i] += 1;
    constexpr int64_t kStripe = 64;
    const int64_t stripes = (n_ + kStripe - 1) / kStripe;
    float* counts = N.data();
    const int64_t n = n_;
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t s = 0; s < stripes; ++s) {
      const int32_t lo = static_cast<int32_t>(s * kStripe);
      const int32_t hi = static_cast<int32_t>(std::min(n, (s + 1) * kStripe));
      for (int64_t jj = 0; jj < b; ++jj) {
        const std::vector<int32_t>& list = buf_.missing_rows[jj];
        // Columns k = list[c] in [lo, hi), rows i = list[a] >= k.
        auto c = std::lower_bound(list.begin(), list.end(), lo);
        for (; c != list.end() && *c < hi; ++c) {
          float* column = counts + static_cast<int64_t>(*c) * n;
          for (auto a = c; a != list.end(); ++a) column[*a] += 1.0f;
        }
      }
    }
    return true;
  }

  // Missing rows of every column of the block from its presence columns.
  void list_missing_rows(int64_t b) {
#pragma omp parallel for schedule(static)
    for (int64_t jj = 0; jj < b; ++jj) {
      std::vector<int32_t>& list = buf_.missing_rows[jj];
      list.clear();
      const float* column = buf_.presence_f.get() + jj * n_;
      for (int64_t i = 0; i < n_; ++i)
        if (column[i] == 0.0f) list.push_back(static_cast<int32_t>(i));
    }
  }

  // Presence columns of the block from its lists of missing rows.
  void fill_presence_from_lists(int64_t b) {
#pragma omp parallel for schedule(static)
    for (int64_t jj = 0; jj < b; ++jj) {
      float* column = buf_.presence_f.get() + jj * n_;
      std::fill(column, column + n_, 1.0f);
      for (int32_t i : buf_.missing_rows[jj]) column[i] = 0.0f;
    }
  }

  // Code 2: Nd(i,k) += sum over the block of x_ij^2 p_kj (all n x n
  // entries); without missing values the block adds the row sums of the
  // squares, deferred.
  void accumulate_square_sums(const double* xb, int64_t b, bool missing, Eigen::MatrixXd& Nd) {
    const int64_t cells = n_ * b;
#pragma omp parallel for schedule(static)
    for (int64_t t = 0; t < cells; ++t) squares_[t] = xb[t] * xb[t];
    if (missing) {
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, n_, n_, b, 1.0, squares_.get(), n_,
                  buf_.presence_d.get(), n_, 1.0, Nd.data(), n_);
      return;
    }
    for (int64_t jj = 0; jj < b; ++jj)
      for (int64_t i = 0; i < n_; ++i) row_terms_[i] += squares_[jj * n_ + i];
  }

  // Codes 0 and 1: the block's columns of X from the stored values (or read
  // from the file), with their presence columns, into buf_, on the team, in
  // groups of four columns (standardised together where the code allows).
  // Returns whether any value is missing.
  bool fill_block(int64_t j0, int64_t b) {
    constexpr int64_t kGroup = 4;
    const int64_t groups = (b + kGroup - 1) / kGroup;
    int missing = 0;
    int read_failed = 0;
    // The first probe (then individual) of the block holding minus
    // infinity, as a cell index j * n + i.
    int64_t first_bad = INT64_MAX;
    // Values read through the data set's stream may be refused (thrown).
    ParallelErrors stream_errors;
#pragma omp parallel reduction(| : missing, read_failed) reduction(min : first_bad)
    {
      double* row = rows_.empty() ? nullptr
                                  : rows_.data() + static_cast<std::size_t>(omp_get_thread_num()) *
                                                       columns_->row_scratch();
#pragma omp for schedule(dynamic, 1)
      for (int64_t g = 0; g < groups; ++g) {
        const int64_t first = g * kGroup;
        const int count = static_cast<int>(std::min(kGroup, b - first));
        bool all_read = true;
        if (columns_) {
          // The group's columns with one read where their rows follow one
          // another in the file.
          int64_t column = 0, where = 0;
          const BodColumns::Column got =
              columns_->read_run(j0 + first, count, buf_.x.data() + first * n_, row, &column, &where);
          if (got == BodColumns::Column::kReadFailed) read_failed = 1;
          if (got == BodColumns::Column::kMinusInfinity)
            first_bad = std::min(first_bad, (j0 + first + column) * n_ + where);
          all_read = got == BodColumns::Column::kRead;
        } else {
          for (int64_t jj = first; jj < first + count; ++jj) {
            all_read = all_read && !stream_errors.failed_before(j0 + jj);
            if (!all_read) continue;
            try {
              gather_probe(info_, info_->probe_keep[j0 + jj], buf_.x.data() + jj * n_);
            } catch (const std::exception& e) {
              stream_errors.record_at(j0 + jj, e.what());
              all_read = false;
            }
          }
        }
        // A block that could not be read ends the run below.
        if (all_read) standardise_group(j0, first, count, missing);
      }
    }
    stream_errors.terminate_if_failed();
    if (read_failed) columns_->fail_read();
    if (first_bad != INT64_MAX) columns_->refuse_minus_infinity(info_, first_bad / n_, first_bad % n_);
    return missing != 0;
  }

  // Columns first .. first + count - 1 of the block starting at probe j0, as
  // read: code 0 from its values (the common case) centres and scales the
  // group together; the other cases go column by column.
  void standardise_group(int64_t j0, int64_t first, int count, int& missing) {
    if (alg_ != 0 || raw_ || std_copy_) {
      for (int64_t jj = first; jj < first + count; ++jj)
        standardise_column(j0, jj, buf_.x.data() + jj * n_, missing);
      return;
    }
    double* cols[4];
    std::vector<int32_t>* lists[4];
    uint64_t present[4];
    for (int k = 0; k < count; ++k) {
      cols[k] = buf_.x.data() + (first + k) * n_;
      lists[k] = &buf_.missing_rows[first + k];
      lists[k]->clear();
    }
    standardise_columns(cols, count, n_, present, lists);
    for (int k = 0; k < count; ++k)
      if (present[k] < static_cast<uint64_t>(n_)) missing = 1;
  }

  // Column jj of the block starting at probe j0, as read into `col`: its
  // missing rows listed (counts) or its presence column made, then centred,
  // copied and scaled as the code asks; `missing` is set when a value is
  // missing.
  void standardise_column(int64_t j0, int64_t jj, double* col, int& missing) {
    BlockBuffers& into = buf_;
    uint64_t present = 0;
    if (counts_normaliser(alg_)) {
      // The missing rows are listed; presence columns are made only when
      // the block's counts need the product.
      std::vector<int32_t>& list = into.missing_rows[jj];
      list.clear();
      for (int64_t i = 0; i < n_; ++i) {
        if (is_present(col[i])) {
          ++present;
          continue;
        }
        list.push_back(static_cast<int32_t>(i));
        if (raw_) col[i] = 0;
      }
    } else {
      for (int64_t i = 0; i < n_; ++i) {
        const bool p = is_present(col[i]);
        present += p;
        into.presence_d[jj * n_ + i] = p ? 1.0 : 0.0;
        if (!p && raw_) col[i] = 0;
      }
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
      into.variances[jj] = v;
      const double w = std::sqrt(v);
      for (int64_t i = 0; i < n_; ++i) into.presence_d[jj * n_ + i] *= w;
    }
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
      buf_.presence_f[jj * n_ + i] = static_cast<float>(p);
    else
      buf_.presence_d[jj * n_ + i] = p;
  }

  eInfo* info_;
  int alg_;
  bool raw_;
  double* std_copy_;
  const Eigen::MatrixXd* iterated_;
  const PresenceBits* bits_;
  const BodColumns* columns_;  // the file the values are read from, or none (stored values)
  std::vector<double> rows_;   // a file row per thread, when individuals are left out
  int64_t n_, m_, width_ = 0;
  BlockBuffers buf_;
  std::unique_ptr<double[]> squares_;
  // Deferred terms: probes added to every pair (less those missing in
  // either individual), variance added to every pair, row terms.
  double common_width_ = 0;
  double common_variance_ = 0;
  std::vector<double> missing_in_;
  std::vector<double> row_terms_;
};

void build_orm(eInfo* info, Eigen::MatrixXd* sums, int alg, bool binary, const char* out,
               bool keep_copies, bool raw, const BodColumns* columns = nullptr) {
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
  resize_square(A, n);
  set_zero(N, n);
  if (!counts_normaliser(alg)) set_zero(Nd, n);
  {
    OrmBuilder builder(info, alg, raw, std_copy, iterated_values(alg) ? &iterated : nullptr, &bits,
                       columns);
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

  // The lower triangle divided column by column, then mirrored.
  const bool counts = counts_normaliser(alg);
#pragma omp parallel for schedule(dynamic, 16)
  for (int64_t k = 0; k < n; ++k) {
    for (int64_t i = k; i < n; ++i) {
      const double den = counts ? static_cast<double>(N(i, k)) : Nd(i, k);
      A(i, k) = den > 0 ? A(i, k) / den : 0.0;
    }
  }
  mirror_lower(A);

  if (out) output_grm(info, out, binary);
  if (keep_copies) {
    double* copy = new double[static_cast<std::size_t>(n * n)];
    std::memcpy(copy, A.data(), sizeof(double) * static_cast<std::size_t>(n * n));  // symmetric
    info->orm_copy = copy;
  }
}

}  // namespace

bool orm_reads_probes_once(int alg) { return !iterated_values(alg); }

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

void make_erm(eInfo* info, const BodColumns& columns, int alg, bool binary, const char* out) {
  if (!orm_reads_probes_once(alg)) fatal("Error: ORM algorithm %d needs the values loaded.\n", alg + 1);
  build_orm(info, nullptr, alg, binary, out, false, false, &columns);
}

void make_erm(eInfo* info, Eigen::MatrixXd& sums, int alg, bool binary, const char* out,
              bool keep_copies, bool raw) {
  build_orm(info, &sums, alg, binary, out, keep_copies, raw);
}

}  // namespace EFILE
