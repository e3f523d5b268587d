#include "genotype/grm.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "genotype/genotype_matrices.h"
#include "genotype/snp_filters.h"
#include "genotype/static_chunk.h"

namespace BFILE {

namespace {

// The presence matrix of one block is at most this many bytes.
constexpr std::size_t kCountBlockBytes = std::size_t(64) << 20;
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

// Sets every missing entry of X to 0 and fills the lower triangle of
// `counts` with the number of SNPs genotyped in both individuals: the
// product of the 0/1 presence matrix with itself, one block of SNPs at a
// time (in single precision, which holds these integer sums exactly).
void count_pairs_and_zero_missing(Eigen::MatrixXd& X, Eigen::MatrixXd& counts) {
  const std::size_t n = static_cast<std::size_t>(X.rows());
  const std::size_t m = static_cast<std::size_t>(X.cols());
  const Eigen::Index en = static_cast<Eigen::Index>(n);
  counts.setZero(en, en);
  Eigen::MatrixXf partial = Eigen::MatrixXf::Zero(en, en);
  std::size_t in_partial = 0;
  const std::size_t width =
      std::max<std::size_t>(1, std::min(m, kCountBlockBytes / (4 * std::max<std::size_t>(1, n))));
  Eigen::MatrixXf presence(en, static_cast<Eigen::Index>(width));
  for (std::size_t start = 0; start < m; start += width) {
    const std::size_t cols = std::min(width, m - start);
    const long long w = static_cast<long long>(cols);
#pragma omp parallel for schedule(static)
    for (long long c = 0; c < w; ++c) {
      double* x = X.col(static_cast<Eigen::Index>(start + c)).data();
      float* p = presence.col(static_cast<Eigen::Index>(c)).data();
      for (std::size_t k = 0; k < n; ++k) {
        const bool present = geno_present(x[k]);
        p[k] = present ? 1.0f : 0.0f;
        if (!present) x[k] = 0.0;
      }
    }
    if (in_partial + cols > kExactFloatColumns) {
      counts.triangularView<Eigen::Lower>() += partial.cast<double>();
      partial.setZero();
      in_partial = 0;
    }
    lower_rank_update(presence.data(), n, cols, 1.0f, partial.data());
    in_partial += cols;
  }
  counts.triangularView<Eigen::Lower>() += partial.cast<double>();
}

void build_grm(bInfo* info, Eigen::MatrixXd* product, int grm_alg, bool diagonal) {
  check_autosome(info);
  const std::size_t n = info->indi_keep.size();
  const std::size_t m = info->snp_keep.size();
  const Eigen::Index en = static_cast<Eigen::Index>(n);
  Eigen::MatrixXd& X = info->geno_matrix;
  Eigen::VectorXd factor;
  const bool missing = make_standardised_XMat(info, X, factor, grm_alg == 0);
  std::fputs("Calculating the genetic relationship matrix (GRM) ... \n", stdout);

  Eigen::MatrixXd& G = info->grm;
  // SNPs genotyped per individual, for the diagonal flag.
  std::vector<double> genotyped(n, static_cast<double>(m));
  if (!missing) {
    info->grm_n.setConstant(en, en, static_cast<float>(m));
  } else {
    // G holds the pair counts until the cross-product replaces them.
    count_pairs_and_zero_missing(X, G);
    info->grm_n.resize(en, en);
    const long long rows = static_cast<long long>(n);
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < rows; ++i) {
      for (long long k = 0; k <= i; ++k) {
        const float count = static_cast<float>(G(i, k));
        info->grm_n(i, k) = count;
        info->grm_n(k, i) = count;
      }
      genotyped[static_cast<std::size_t>(i)] = G(i, i);
    }
  }

  G.resize(en, en);
  lower_rank_update(X.data(), n, m, 0.0, G.data());
  if (product) {
    *product = G.selfadjointView<Eigen::Lower>();
  }

  if (grm_alg == 1) {
    double mean_variance = 0;
    for (Eigen::Index j = 0; j < factor.size(); ++j) mean_variance += factor[j];
    mean_variance = m > 0 ? mean_variance / static_cast<double>(m) : 0.0;
    info->grm_n *= static_cast<float>(mean_variance);
  }

  const long long rows = static_cast<long long>(n);
#pragma omp parallel for schedule(static)
  for (long long i = 0; i < rows; ++i)
    for (long long k = 0; k <= i; ++k) {
      const double count = info->grm_n(i, k);
      const double value = count > 0 ? G(i, k) / count : 0.0;
      G(i, k) = value;
      G(k, i) = value;
    }

  if (diagonal) {
    std::vector<double> two_p_minus_1(m);
    for (std::size_t j = 0; j < m; ++j) two_p_minus_1[j] = info->snp_mu[info->snp_keep[j]] - 1.0;
#pragma omp parallel
    {
      std::size_t k0, k1;
      static_chunk(n, omp_get_num_threads(), omp_get_thread_num(), k0, k1);
      std::vector<double> sums(k1 - k0, 0.0);
      for (std::size_t j = 0; j < m; ++j) {
        const double* x = X.col(static_cast<Eigen::Index>(j)).data();
        const double slope = two_p_minus_1[j] * factor[static_cast<Eigen::Index>(j)];
        for (std::size_t k = k0; k < k1; ++k) sums[k - k0] += x[k] * x[k] + slope * x[k];
      }
      for (std::size_t k = k0; k < k1; ++k)
        G(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k)) =
            genotyped[k] > 0 ? sums[k - k0] / genotyped[k] : 0.0;
    }
  }
}

}  // namespace

void make_grm(bInfo* info, int grm_alg, bool diagonal) { build_grm(info, nullptr, grm_alg, diagonal); }

void make_grm(bInfo* info, Eigen::MatrixXd& product, int grm_alg, bool diagonal) {
  build_grm(info, &product, grm_alg, diagonal);
}

}  // namespace BFILE
