// The per-probe combinations of the BESD meta-analysis on hand-built work
// buffers (K rows of S slots, -9 SE empty): inverse-variance weighting and
// MeCS with its cohort correlation. Every expected value is worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "besd_test_util.h"
#include "summary/besd_mecs.h"
#include "summary/besd_meta.h"

namespace {

using besd_test::SummaryTest;

// K rows of S slots, all empty.
struct Buffers {
  uint64_t S;
  int K;
  std::vector<float> beta, se;
  Buffers(int k, uint64_t s) : S(s), K(k), beta(k * s, -9.0f), se(k * s, -9.0f) {}
  void set(int row, uint64_t snp, float b, float e) {
    beta[row * S + snp] = b;
    se[row * S + snp] = e;
  }
  bool empty(int row, uint64_t snp) const { return se[row * S + snp] == -9.0f; }
};

TEST(BesdMeta, InverseVarianceWeighting) {
  // SNP 0: the worked example, weights 100 and 25: b = 0.24, se = 1/sqrt(125).
  // SNP 1: in the second cohort only, passed through. SNP 2: in none.
  // SNP 3: the first cohort's SE of 0 (an infinite weight) leaves it out.
  Buffers buf(2, 4);
  buf.set(0, 0, 0.2f, 0.1f);
  buf.set(1, 0, 0.4f, 0.2f);
  buf.set(1, 1, -0.5f, 0.25f);
  buf.set(0, 3, 0.3f, 0.0f);
  buf.set(1, 3, 0.4f, 0.2f);
  QPX::meta_per_prob(buf.beta.data(), buf.se.data(), buf.S, buf.K);
  EXPECT_NEAR(buf.beta[0], 0.24, 1e-7);
  EXPECT_NEAR(buf.se[0], 0.0894427191, 1e-8);
  EXPECT_FLOAT_EQ(buf.beta[1], -0.5f);
  EXPECT_FLOAT_EQ(buf.se[1], 0.25f);
  EXPECT_TRUE(buf.empty(0, 2));
  EXPECT_FLOAT_EQ(buf.beta[3], 0.4f);
  EXPECT_FLOAT_EQ(buf.se[3], 0.2f);
  for (uint64_t s = 0; s < 4; ++s) EXPECT_TRUE(buf.empty(1, s)) << "row 1 is emptied";
}

// Three cohorts over 8 null SNPs (se 1, so z = b): cohort 1 holds SNPs 0-3
// and cohort 2 SNPs 4-7, cohort 0 all of them. Over SNPs 0-3 cohort 0 is
// x = (0.5, 1, 1.5, 2) and cohort 1 (0.5, 1.5, 1, 2): correlation 4/5; over
// 4-7 cohort 2 is (1, 0.5, 2, 1.5): correlation 3/5. Cohorts 1 and 2 share
// no SNP and get the mean, 0.7.
Buffers three_cohorts() {
  Buffers buf(3, 8);
  const float x[4] = {0.5f, 1.0f, 1.5f, 2.0f};
  const float y1[4] = {0.5f, 1.5f, 1.0f, 2.0f};
  const float y2[4] = {1.0f, 0.5f, 2.0f, 1.5f};
  for (int i = 0; i < 4; ++i) {
    buf.set(0, i, x[i], 1.0f);
    buf.set(0, 4 + i, x[i], 1.0f);
    buf.set(1, i, y1[i], 1.0f);
    buf.set(2, 4 + i, y2[i], 1.0f);
  }
  return buf;
}

TEST(BesdMecs, CorrelationOfNullSnpsWithTheMeanForPairsWithout) {
  Buffers buf = three_cohorts();
  Eigen::MatrixXd R;
  ASSERT_TRUE(QPX::pcc(R, buf.beta.data(), buf.se.data(), buf.S, buf.K, 0.01, 3));
  EXPECT_NEAR(R(0, 1), 0.8, 1e-12);
  EXPECT_NEAR(R(0, 2), 0.6, 1e-12);
  EXPECT_NEAR(R(1, 2), 0.7, 1e-12);
  EXPECT_EQ(R(2, 1), R(1, 2));
  EXPECT_EQ(R(1, 1), 1.0);
  // A SNP significant in one cohort of a pair does not enter it: with
  // z = 3 at SNP 3 of cohort 1 (9 > 6.63) the pair (0, 1) keeps 3 SNPs,
  // x = (0.5, 1, 1.5) against (0.5, 1.5, 1): correlation 1/2.
  buf.set(1, 3, 3.0f, 1.0f);
  ASSERT_TRUE(QPX::pcc(R, buf.beta.data(), buf.se.data(), buf.S, buf.K, 0.01, 3));
  EXPECT_NEAR(R(0, 1), 0.5, 1e-12);
  // With 4 SNPs needed only the pair (0, 2) is estimated and the others
  // take its value; with 5 none is, and there is no estimate.
  ASSERT_TRUE(QPX::pcc(R, buf.beta.data(), buf.se.data(), buf.S, buf.K, 0.01, 4));
  EXPECT_NEAR(R(0, 1), 0.6, 1e-12);
  EXPECT_NEAR(R(1, 2), 0.6, 1e-12);
  EXPECT_FALSE(QPX::pcc(R, buf.beta.data(), buf.se.data(), buf.S, buf.K, 0.01, 5));
}

TEST(BesdMecs, WithoutACorrelationTheBuffersAreLeftAlone) {
  Buffers buf = three_cohorts();
  const std::vector<float> beta = buf.beta, se = buf.se;
  std::vector<int> non_invertible, negative;
  EXPECT_FALSE(QPX::mecs_per_prob(buf.beta.data(), buf.se.data(), buf.S, buf.K, 0.01,
                                  non_invertible, negative, 100));
  EXPECT_EQ(buf.beta, beta);
  EXPECT_EQ(buf.se, se);
}

TEST(BesdMecs, UncorrelatedCohortsGiveTheInverseVarianceResult) {
  // Over SNPs 0-3, x = (0.5, 1, 1.5, 2) against (1, 2, 2, 1): correlation 0.
  // SNP 4 holds an effect (z^2 = 16 and 25) and is combined with V diagonal:
  // weights 100 and 25 as in the worked example, b = (0.4 * 100 + 1 * 25) / 125.
  Buffers buf(2, 7);
  const float x[4] = {0.5f, 1.0f, 1.5f, 2.0f}, y[4] = {1.0f, 2.0f, 2.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    buf.set(0, i, x[i], 1.0f);
    buf.set(1, i, y[i], 1.0f);
  }
  buf.set(0, 4, 0.4f, 0.1f);
  buf.set(1, 4, 1.0f, 0.2f);
  // SNP 5 (an effect in cohort 0, z = 6): cohort 1's SE of 1e10 is not
  // used, cohort 0 passes through; the same for SNP 6, whose cohort-1 SE is
  // negative.
  buf.set(0, 5, 3.0f, 0.5f);
  buf.set(1, 5, 0.1f, 1e10f);
  buf.set(0, 6, 3.0f, 0.5f);
  buf.set(1, 6, 0.1f, -0.2f);
  std::vector<int> non_invertible, negative;
  ASSERT_TRUE(QPX::mecs_per_prob(buf.beta.data(), buf.se.data(), buf.S, buf.K, 0.01,
                                 non_invertible, negative, 4));
  EXPECT_NEAR(buf.beta[4], 0.52, 1e-6);
  EXPECT_NEAR(buf.se[4], 0.0894427191, 1e-7);
  EXPECT_FLOAT_EQ(buf.beta[5], 3.0f);
  EXPECT_FLOAT_EQ(buf.se[5], 0.5f);
  EXPECT_FLOAT_EQ(buf.beta[6], 3.0f);
  EXPECT_FLOAT_EQ(buf.se[6], 0.5f);
  EXPECT_TRUE(non_invertible.empty());
  EXPECT_TRUE(negative.empty());
  for (uint64_t s = 0; s < buf.S; ++s) EXPECT_TRUE(buf.empty(1, s));
}

class BesdMecsFiles : public SummaryTest {};

TEST_F(BesdMecsFiles, PerfectlyCorrelatedCohortsWithEqualErrorsAreNearSingular) {
  // The null SNPs agree exactly (correlation 1). SNP 4 has b 0.2 and 0.4
  // with se 0.1 in both: V = 0.01 * 11' has a zero eigenvalue, which the
  // inversion drops; the pseudo-inverse 11' / 0.04 gives W = 100, so
  // b = (0.2 + 0.4) / 2 and se = 0.1, and the SNP is listed.
  std::string prefix = at("mecs");
  outfileName = &prefix[0];  // the dump of the singular matrix goes to <out>.H.mat
  Buffers buf(2, 5);
  const float x[4] = {0.5f, 1.0f, 1.5f, 2.0f};
  for (int i = 0; i < 4; ++i) {
    buf.set(0, i, x[i], 1.0f);
    buf.set(1, i, x[i], 1.0f);
  }
  buf.set(0, 4, 0.2f, 0.1f);
  buf.set(1, 4, 0.4f, 0.1f);
  std::vector<int> non_invertible, negative;
  ASSERT_TRUE(QPX::mecs_per_prob(buf.beta.data(), buf.se.data(), buf.S, buf.K, 0.01,
                                 non_invertible, negative, 4));
  outfileName = nullptr;
  EXPECT_NEAR(buf.beta[4], 0.3, 1e-6);
  EXPECT_NEAR(buf.se[4], 0.1, 1e-6);
  EXPECT_EQ(non_invertible, std::vector<int>({0, 1, 2, 3, 4}));
  EXPECT_TRUE(negative.empty());
}

TEST(BesdMecsDeath, NoCommonNullSnpUnderAZeroMinimumEndsTheRun) {
  Buffers buf = three_cohorts();
  Eigen::MatrixXd R;
  VARN_EXPECT_FATAL(QPX::pcc(R, buf.beta.data(), buf.se.data(), buf.S, buf.K, 0.01, 0),
                    "cohort 1 and cohort 2 share no null SNP");
}

}  // namespace
