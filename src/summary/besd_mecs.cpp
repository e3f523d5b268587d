/*
 * Combines one probe's estimates from several cohorts when those estimates may be correlated. pcc
 * first derives the cohort correlation matrix from SNPs without a strong signal, and mecs_per_prob
 * then uses it to weight each SNP's estimates. The order matters, because combining empties the SE
 * slots that the correlation is computed from. Cohort r's entry for SNP s lies at r * snpCount + s
 * in both buffers, and results overwrite row 0.
 */
#include "summary/besd_mecs.h"

#include <numeric>

#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/pvalues.h"
#include "base/vector_utils.h"
#include "summary/eqtl_info.h"
#include "summary/meta_kernels.h"

namespace QPX {

namespace {

std::vector<uint32_t> every_snp(uint64_t snpCount) {
  std::vector<uint32_t> snps(snpCount);
  std::iota(snps.begin(), snps.end(), 0u);
  return snps;
}

}  // namespace

bool pcc(Eigen::MatrixXd& R, const float* beta, const float* se, uint64_t snpCount,
         int cohortCount, double pThreshold, int minSnps, const std::vector<uint32_t>& snps) {
  const double C = qchisq(pThreshold, 1);
  const int K = cohortCount;
  R.setZero(K, K);
  std::vector<std::pair<int, int>> missing;
  double sum = 0.0;
  int estimated = 0;
  std::vector<double> bi, bj;
  for (int i = 0; i < K; ++i)
    for (int j = i + 1; j < K; ++j) {
      bi.clear();
      bj.clear();
      for (uint32_t s : snps) {
        const double sei = se[i * snpCount + s], sej = se[j * snpCount + s];
        // Presence is tested before the divisions, so the -9 of an empty slot never serves as a
        // standard error.
        if (!besd_present(sei) || !besd_present(sej)) continue;
        const double b1 = beta[i * snpCount + s], b2 = beta[j * snpCount + s];
        const double z1 = b1 / sei, z2 = b2 / sej;
        // Both cohorts must be null: z values of 1 and 3 give 1 and 9, so with C = 6 the SNP is
        // dropped for this pair.
        if (z1 * z1 < C && z2 * z2 < C) {
          bi.push_back(b1);
          bj.push_back(b2);
        }
      }
      // With a positive minSnps an empty pair falls through to `missing`; without one it would
      // reach cor with no data.
      if (bi.empty() && minSnps <= 0)
        fatal(
            "ERROR: cohort %d and cohort %d share no null SNP to estimate their correlation "
            "(cohort number starts from 0); --nmecs should be at least 1.\n",
            i, j);
      // The size is made signed because a negative minSnps would otherwise convert to a huge
      // unsigned number.
      if (static_cast<long>(bi.size()) < minSnps) {
        missing.emplace_back(i, j);
        continue;
      }
      R(i, j) = R(j, i) = cor(bi, bj);
      sum += R(i, j);
      ++estimated;
    }
  if (!missing.empty()) {
    if (estimated == 0) return false;
    // With three cohorts, estimated correlations of 0.2 and 0.4 give the third pair 0.3.
    const double m = sum / estimated;
    for (const auto& pair : missing) R(pair.first, pair.second) = R(pair.second, pair.first) = m;
  }
  // setZero left the diagonal at 0, which would give each cohort zero variance in V. A single
  // cohort has no pairs and yields just this 1.
  for (int k = 0; k < K; ++k) R(k, k) = 1.0;
  return true;
}

bool pcc(Eigen::MatrixXd& R, const float* beta, const float* se, uint64_t snpCount,
         int cohortCount, double pThreshold, int minSnps) {
  return pcc(R, beta, se, snpCount, cohortCount, pThreshold, minSnps, every_snp(snpCount));
}

bool mecs_per_prob(float* beta, float* se, uint64_t snpCount, int cohortCount,
                   double pThreshold, std::vector<int>& nonInvertible, std::vector<int>& negative,
                   int minSnps, const std::vector<uint32_t>& snps) {
  // Clearing before the estimate means a false return leaves no SNPs from an earlier probe in
  // either list.
  nonInvertible.clear();
  negative.clear();
  Eigen::MatrixXd R;
  if (!pcc(R, beta, se, snpCount, cohortCount, pThreshold, minSnps, snps)) return false;
  const int K = cohortCount;
  std::vector<int> kept;
  std::vector<double> b, s;
  Eigen::MatrixXd C, V;
  for (uint32_t snp : snps) {
    kept.clear();
    b.clear();
    s.clear();
    for (int r = 0; r < K; ++r) {
      // The SE is copied before its slot is emptied. Row 0 is both input and output, so the result
      // is stored only after all rows have been read.
      float& slot = se[r * snpCount + snp];
      const float sr = slot;
      slot = BESD_MISSING;
      if (weighable_se(sr) && sr < 1e10f) {
        kept.push_back(r);
        b.push_back(beta[r * snpCount + snp]);
        s.push_back(sr);
      }
    }
    const std::size_t J = kept.size();
    if (J == 0) continue;
    // A lone estimate needs no weighting but must still move: if only row 2 holds the SNP, its
    // values go to row 0.
    if (J == 1) {
      beta[snp] = static_cast<float>(b[0]);
      se[snp] = static_cast<float>(s[0]);
      continue;
    }
    // With every cohort present R serves whole; otherwise only the rows and columns in `kept`
    // enter, for example 0 and 2.
    if (J == static_cast<std::size_t>(K))
      C = R;
    else
      subMatrix_symm(C, R, kept);
    // For SEs 0.1 and 0.2 with correlation 0.5, V has 0.01 and 0.04 on the diagonal and 0.01 off
    // it.
    mecs_covariance(C, Eigen::Map<const Eigen::VectorXd>(s.data(), J), V);
    const GlsCombination g = gls_combine(V, Eigen::Map<const Eigen::VectorXd>(b.data(), J));
    if (g.singular) nonInvertible.push_back(static_cast<int>(snp));
    // A NaN W also fails this test. The SE slot then stays missing, and beta[snp] keeps its old
    // input, so readers must go by the SE.
    if (g.W > 0) {
      beta[snp] = static_cast<float>(g.beta);
      se[snp] = static_cast<float>(g.se());
    } else {
      negative.push_back(static_cast<int>(snp));
    }
  }
  return true;
}

bool mecs_per_prob(float* beta, float* se, uint64_t snpCount, int cohortCount,
                   double pThreshold, std::vector<int>& nonInvertible, std::vector<int>& negative,
                   int minSnps) {
  return mecs_per_prob(beta, se, snpCount, cohortCount, pThreshold, nonInvertible, negative,
                       minSnps, every_snp(snpCount));
}

}  // namespace QPX
