#include "reml/snp_mixed_model_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/log.h"
#include "base/pvalues.h"
#include "base/threads.h"
#include "genotype/allele_frequencies.h"
#include "genotype/dosage.h"
#include "genotype/genotype_matrices.h"
#include "reml/probe_mixed_model_stats.h"
#include "stats/matrix_inverse.h"

namespace BFILE {

namespace {

constexpr double kMinVariance = 1e-30;
// SNPs per block of centred dosages.
constexpr std::size_t kSnpBlock = 10000;
// Columns per product Vi X: about four million entries, 64 to 2048 columns.
std::size_t product_columns(std::size_t n) {
  return std::min<std::size_t>(2048, std::max<std::size_t>(64, (std::size_t{1} << 22) / std::max<std::size_t>(n, 1)));
}

// Stores a SNP's result from its variance term s and effect b; an untested
// SNP keeps beta = se = 0 and p as it was.
void store(bool testable, double s, double b, double& beta, double& se, double& p) {
  if (!testable || !std::isfinite(s) || !std::isfinite(b)) {
    beta = 0.0;
    se = 0.0;
    return;
  }
  beta = b;
  se = s;
  if (s > kMinVariance) {
    se = std::sqrt(s);
    const double z = beta / se;
    p = pchisq(z * z, 1);
  }
}

void check_sizes(Eigen::Index expected_y, const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi,
                 const Eigen::MatrixXd* C) {
  if (y.size() != expected_y) fatal("Error: The size of Y and the size of X do not match.\n");
  if (Vi.rows() != y.size()) fatal("Error: The size of Y and the rows of Vi do not match.\n");
  if (Vi.cols() != y.size()) fatal("Error: The size of Y and the columns of Vi do not match.\n");
  if (C && C->rows() != y.size()) fatal("Error: The size of Y and the rows of C do not match.\n");
}

// Whether the individuals with a genotype at SNP row s all carry the same
// genotype (or nobody has one).
bool monomorphic(const bInfo& info, std::size_t s) {
  const uint64_t* w1 = info.geno_bit1[s].words();
  const uint64_t* w2 = info.geno_bit2[s].words();
  unsigned seen = 0;  // one bit per genotype code, the missing code left out
  for (int32_t r : info.indi_keep) seen |= 1u << genotype_code(w1, w2, static_cast<uint64_t>(r));
  seen &= ~(1u << 2);
  return (seen & (seen - 1)) == 0;
}

bool constant(const Eigen::VectorXd& x) {
  return x.size() == 0 || (x.array() == x(0)).all();
}

void print_snp_count(long m) {
  std::printf("\nRunning association tests for %ld SNPs ...\n", m);
  std::fflush(stdout);
}

void prepare_outputs(Eigen::Index m, Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p) {
  beta.resize(m);
  se.setZero(m);
  p.setConstant(m, 2.0);
}

// Walks the included SNPs in blocks of kSnpBlock and hands each block's
// centred dosages (n x count, missing 0), its first position and its
// testable flags to `test`.
template <class Test>
void for_each_snp_block(bInfo* info, Test test) {
  if (info->snp_mu.empty()) calcu_mu(info);
  const std::size_t m = info->snp_keep.size();
  std::vector<uint32_t> list;
  Eigen::MatrixXd X;
  std::vector<char> testable;
  for (std::size_t first = 0; first < m; first += kSnpBlock) {
    const std::size_t count = std::min(kSnpBlock, m - first);
    list.resize(count);
    testable.resize(count);
    for (std::size_t c = 0; c < count; ++c) {
      list[c] = static_cast<uint32_t>(first + c);
      testable[c] = !monomorphic(*info, static_cast<std::size_t>(info->snp_keep[first + c]));
    }
    make_XMat_subset(info, list, X, false);
    test(X, first, testable);
  }
}

// The full fit of y on [C, x] for the columns x of X, from pieces formed once
// per call (ViC = Vi C, CtViC = C'Vi C, CtViy = C'Vi y) and one product Vi X
// per sub-block: X'Vi X is assembled and inverted by LU for each SNP.
struct CovariatePieces {
  Eigen::MatrixXd ViC;
  Eigen::MatrixXd CtViC;
  Eigen::VectorXd CtViy;
};

CovariatePieces covariate_pieces(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi,
                                 const Eigen::MatrixXd& C) {
  CovariatePieces pc;
  pc.ViC = Vi * C;
  pc.CtViC = C.transpose() * pc.ViC;
  pc.CtViy = pc.ViC.transpose() * y;
  return pc;
}

void covariate_block(const Eigen::VectorXd& y, const Eigen::MatrixXd& Vi, const CovariatePieces& pc,
                     const Eigen::MatrixXd& X, std::size_t first, const std::vector<char>& testable,
                     double* beta, double* se, double* p) {
  const Eigen::Index n = X.rows();
  const Eigen::Index k = pc.CtViC.rows();
  const std::size_t cols = static_cast<std::size_t>(X.cols());
  const std::size_t step = product_columns(static_cast<std::size_t>(n));
  Eigen::MatrixXd W, U, A(k + 1, k + 1);
  Eigen::VectorXd d(k + 1);
  for (std::size_t c0 = 0; c0 < cols; c0 += step) {
    const Eigen::Index count = static_cast<Eigen::Index>(std::min(step, cols - c0));
    const auto Xs = X.middleCols(static_cast<Eigen::Index>(c0), count);
    W.noalias() = Vi * Xs;                  // Vi x
    U.noalias() = pc.ViC.transpose() * Xs;  // C'Vi x
    const Eigen::RowVectorXd q = (Xs.array() * W.array()).colwise().sum();
    const Eigen::RowVectorXd r = y.transpose() * W;
    SerialAlgebra serial;  // (k + 1)-square inversions: no threads
    for (Eigen::Index c = 0; c < count; ++c) {
      const std::size_t j = first + c0 + static_cast<std::size_t>(c);
      if (!testable[c0 + static_cast<std::size_t>(c)]) {
        store(false, 0, 0, beta[j], se[j], p[j]);
        continue;
      }
      A.topLeftCorner(k, k) = pc.CtViC;
      A.topRightCorner(k, 1) = U.col(c);
      A.bottomLeftCorner(1, k) = U.col(c).transpose();
      A(k, k) = q(c);
      d.head(k) = pc.CtViy;
      d(k) = r(c);
      double logdet = 0.0;
      if (!comput_inverse_logdet_LU_mkl(A, logdet)) fatal("Error: Xt_Vi_X is not invertable.");
      const Eigen::VectorXd b = A * d;
      store(true, A(k, k), b(k), beta[j], se[j], p[j]);
    }
  }
}

}  // namespace

void mlm_cal_stat(Eigen::VectorXd& y, bInfo* info, Eigen::MatrixXd& Vi, Eigen::VectorXd& beta,
                  Eigen::VectorXd& se, Eigen::VectorXd& p) {
  const int n = static_cast<int>(info->indi_keep.size());
  const int m = static_cast<int>(info->snp_keep.size());
  check_sizes(n, y, Vi, nullptr);
  prepare_outputs(m, beta, se, p);
  print_snp_count(m);
  if (m == 0) return;

  // The probe engine in single precision, fed SNP by SNP with the centred
  // dosages (the threads only read the data set: frequencies first).
  if (info->snp_mu.empty()) calcu_mu(info);
  const EFILE::probe_stats::ProbeFill fill = [info](uint64_t j, double* x) {
    thread_local Eigen::VectorXd v;
    uint32_t pos = static_cast<uint32_t>(j);
    make_Xvec_subset(info, pos, v, false);
    std::copy(v.data(), v.data() + v.size(), x);
    return !monomorphic(*info, static_cast<std::size_t>(info->snp_keep[j]));
  };
  EFILE::probe_stats::single_precision(y, Vi, static_cast<uint64_t>(m), fill,
                                       EFILE::probe_stats::block_columns(static_cast<uint64_t>(n)),
                                       beta, se, p);
}

void mlm_cal_stat(Eigen::VectorXd& y, Eigen::VectorXd& x, Eigen::MatrixXd& Vi, double& beta,
                  double& se, double& p) {
  check_sizes(x.size(), y, Vi, nullptr);
  const Eigen::VectorXd w = Vi * x;
  const double s = 1.0 / x.dot(w);
  store(!constant(x), s, y.dot(w) * s, beta, se, p);
}

void mlm_cal_stat_covar(Eigen::VectorXd& y, bInfo* info, Eigen::MatrixXd& Vi, Eigen::MatrixXd& C,
                        Eigen::VectorXd& beta, Eigen::VectorXd& se, Eigen::VectorXd& p) {
  const int n = static_cast<int>(info->indi_keep.size());
  const int m = static_cast<int>(info->snp_keep.size());
  check_sizes(n, y, Vi, &C);
  prepare_outputs(m, beta, se, p);
  print_snp_count(m);
  if (m == 0) return;
  const CovariatePieces pc = covariate_pieces(y, Vi, C);
  for_each_snp_block(info, [&](const Eigen::MatrixXd& X, std::size_t first, const std::vector<char>& testable) {
    covariate_block(y, Vi, pc, X, first, testable, beta.data(), se.data(), p.data());
  });
}

void mlm_cal_stat_covar(Eigen::VectorXd& y, Eigen::VectorXd& x, Eigen::MatrixXd& Vi,
                        Eigen::MatrixXd& C, double& beta, double& se, double& p) {
  check_sizes(x.size(), y, Vi, &C);
  const CovariatePieces pc = covariate_pieces(y, Vi, C);
  const std::vector<char> testable{static_cast<char>(!constant(x))};
  covariate_block(y, Vi, pc, x, 0, testable, &beta, &se, &p);
}

void cast(EFILE::eInfo* dst, bInfo* src) {
  dst->indi_keep = src->indi_keep;
  const bool allow_no_converge = dst->reml_settings.allow_no_converge;  // the destination's own
  dst->reml_settings = src->reml_settings;
  dst->reml_settings.allow_no_converge = allow_no_converge;
  dst->v_inverse_method = src->v_inverse_method;
  dst->ai_singular = src->ai_singular;
  dst->reml_p = src->reml_p;
  dst->reml_components = src->reml_components;
  dst->var_names = src->var_names;
  dst->var_estimates = src->var_estimates;
  dst->hsq_names = src->hsq_names;
  dst->within_family = src->within_family;
  dst->sparse_a = src->sparse_a;
  dst->pheno_var1 = src->pheno_var1;
  dst->fixed_rg = src->fixed_rg;
  dst->fixed_effects = src->fixed_effects;
  dst->fixed_effect_vars = src->fixed_effect_vars;
  dst->bivariate = false;
}

}  // namespace BFILE
