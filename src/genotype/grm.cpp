#include "genotype/grm.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/large_buffer.h"
#include "genotype/genotype_matrices.h"
#include "genotype/snp_filters.h"
#include "genotype/static_chunk.h"

namespace BFILE {

namespace {

// Sums of 0/1 products stay exact in single precision below 2^24; the
// counts of longer runs of SNPs are moved into the double accumulator.
constexpr std::size_t kExactFloatColumns = std::size_t(1) << 24;

// Lower triangle (diagonal included) of C = beta C + A A' for the n x k
// column-major matrix A.
void lower_rank_update(const double* a, std::size_t n, std::size_t k, double beta, double* c) {
  const int ld = static_cast<int>(std::max<std::size_t>(1, n));
  cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, static_cast<int>(n), static_cast<int>(k),
              1.0, a, ld, beta, c, ld);
}

void lower_rank_update(const float* a, std::size_t n, std::size_t k, float beta, float* c) {
  const int ld = static_cast<int>(std::max<std::size_t>(1, n));
  cblas_ssyrk(CblasColMajor, CblasLower, CblasNoTrans, static_cast<int>(n), static_cast<int>(k),
              1.0f, a, ld, beta, c, ld);
}

// The SNPs genotyped in both individuals of every pair, gathered block by
// block of SNPs: a block without missing genotypes adds its width to every
// pair, and one with missing genotypes adds the product of its 0/1 presence
// matrix with itself (in single precision, which holds these integer sums
// exactly below 2^24; longer runs are moved into a double accumulator).
// Sums of integers, so the counts do not depend on the blocks.
class PairCounts {
 public:
  explicit PairCounts(std::size_t n) : n_(n) {}

  // Sets the block's missing entries to 0 and adds its presence products.
  void add_block_with_missing(double* block, std::size_t columns) {
    const Eigen::Index en = static_cast<Eigen::Index>(n_);
    if (partial_.size() == 0) partial_ = Eigen::MatrixXf::Zero(en, en);
    if (presence_.cols() < static_cast<Eigen::Index>(columns))
      presence_.resize(en, static_cast<Eigen::Index>(columns));
    const long long w = static_cast<long long>(columns);
#pragma omp parallel for schedule(static)
    for (long long c = 0; c < w; ++c) {
      double* x = block + static_cast<std::size_t>(c) * n_;
      float* p = presence_.col(static_cast<Eigen::Index>(c)).data();
      for (std::size_t k = 0; k < n_; ++k) {
        const bool present = geno_present(x[k]);
        p[k] = present ? 1.0f : 0.0f;
        if (!present) x[k] = 0.0;
      }
    }
    if (in_partial_ + columns > kExactFloatColumns) {
      if (total_.size() == 0) total_ = Eigen::MatrixXd::Zero(en, en);
      total_.triangularView<Eigen::Lower>() += partial_.cast<double>();
      partial_.setZero();
      in_partial_ = 0;
    }
    lower_rank_update(presence_.data(), n_, columns, 1.0f, partial_.data());
    in_partial_ += columns;
  }

  void add_complete_block(std::size_t columns) { complete_ += columns; }

  bool any_missing() const { return partial_.size() > 0; }

  // The count of pair (i, k), i >= k, once every block is in.
  double count(Eigen::Index i, Eigen::Index k) const {
    double c = static_cast<double>(complete_) + static_cast<double>(partial_(i, k));
    if (total_.size() > 0) c += total_(i, k);
    return c;
  }

 private:
  std::size_t n_;
  std::size_t complete_ = 0;
  std::size_t in_partial_ = 0;
  Eigen::MatrixXf partial_, presence_;
  Eigen::MatrixXd total_;
};

void build_grm(bInfo* info, Eigen::MatrixXd* product, int grm_alg, bool diagonal,
               std::size_t block_columns) {
  check_autosome(info);
  const std::size_t n = info->indi_keep.size();
  const std::size_t m = info->snp_keep.size();
  const Eigen::Index en = static_cast<Eigen::Index>(n);
  const StandardisedColumns columns(info, grm_alg == 0);
  const Eigen::VectorXd& factor = columns.sd();
  std::fputs("Recoding genotypes (individual major mode) ...\n", stdout);
  std::fputs("Calculating the genetic relationship matrix (GRM) ... \n", stdout);

  // X X' by blocks of SNPs: each block of standardised dosages is decoded
  // into one buffer and added to the lower triangle, so that the dosage
  // matrix of all SNPs is never held (nor its memory faulted in).
  Eigen::MatrixXd& G = info->grm;
  G.resize(en, en);
  advise_huge_pages(G.data(), n * n * sizeof(double));
  if (m == 0) G.setZero();
  const std::size_t width = std::max<std::size_t>(1, std::min(m, block_columns));
  LargeArray<double> block(n * width);
  PairCounts counts(n);
  std::vector<double> two_p_minus_1, diagonal_sums;
  if (diagonal) {
    two_p_minus_1.resize(m);
    for (std::size_t j = 0; j < m; ++j) two_p_minus_1[j] = info->snp_mu[info->snp_keep[j]] - 1.0;
    diagonal_sums.assign(n, 0.0);
  }
  for (std::size_t start = 0; start < m; start += width) {
    const std::size_t cols = std::min(width, m - start);
    if (columns.fill(start, cols, block.data()))
      counts.add_block_with_missing(block.data(), cols);
    else
      counts.add_complete_block(cols);
    if (diagonal) {
      // sum over the SNPs, in their order, of x^2 + (2p - 1) v x per individual
#pragma omp parallel
      {
        std::size_t k0, k1;
        static_chunk(n, omp_get_num_threads(), omp_get_thread_num(), k0, k1);
        for (std::size_t c = 0; c < cols; ++c) {
          const double* x = block.data() + c * n;
          const std::size_t j = start + c;
          const double slope = two_p_minus_1[j] * factor[static_cast<Eigen::Index>(j)];
          for (std::size_t k = k0; k < k1; ++k) diagonal_sums[k] += x[k] * x[k] + slope * x[k];
        }
      }
    }
    lower_rank_update(block.data(), n, cols, start == 0 ? 0.0 : 1.0, G.data());
  }

  // SNPs genotyped per individual, for the diagonal flag. The counts are
  // filled on the team by 2 MiB pages, as the rest of the matrices.
  std::vector<double> genotyped(n, static_cast<double>(m));
  info->grm_n.resize(en, en);
  advise_huge_pages(info->grm_n.data(), n * n * sizeof(float));
  const long long rows = static_cast<long long>(n);
  if (!counts.any_missing()) {
    const float count = static_cast<float>(m);
#pragma omp parallel for schedule(static)
    for (long long k = 0; k < rows; ++k) info->grm_n.col(k).setConstant(count);
  } else {
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < rows; ++i) {
      for (long long k = 0; k <= i; ++k) {
        const float count = static_cast<float>(counts.count(i, k));
        info->grm_n(i, k) = count;
        info->grm_n(k, i) = count;
      }
      genotyped[static_cast<std::size_t>(i)] = counts.count(i, i);
    }
  }

  if (product) {
    *product = G.selfadjointView<Eigen::Lower>();
  }

  if (grm_alg == 1) {
    double mean_variance = 0;
    for (Eigen::Index j = 0; j < factor.size(); ++j) mean_variance += factor[j];
    mean_variance = m > 0 ? mean_variance / static_cast<double>(m) : 0.0;
    info->grm_n *= static_cast<float>(mean_variance);
  }

#pragma omp parallel for schedule(static)
  for (long long i = 0; i < rows; ++i)
    for (long long k = 0; k <= i; ++k) {
      const double count = info->grm_n(i, k);
      const double value = count > 0 ? G(i, k) / count : 0.0;
      G(i, k) = value;
      G(k, i) = value;
    }

  if (diagonal)
    for (std::size_t k = 0; k < n; ++k)
      G(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k)) =
          genotyped[k] > 0 ? diagonal_sums[k] / genotyped[k] : 0.0;
}

}  // namespace

void make_grm(bInfo* info, int grm_alg, bool diagonal) {
  build_grm(info, nullptr, grm_alg, diagonal, kGrmBlockColumns);
}

void make_grm(bInfo* info, Eigen::MatrixXd& product, int grm_alg, bool diagonal) {
  build_grm(info, &product, grm_alg, diagonal, kGrmBlockColumns);
}

namespace grm_detail {

void make_grm_by_blocks(bInfo* info, Eigen::MatrixXd& product, int grm_alg, bool diagonal,
                        std::size_t block_columns) {
  build_grm(info, &product, grm_alg, diagonal, block_columns);
}

}  // namespace grm_detail

}  // namespace BFILE
