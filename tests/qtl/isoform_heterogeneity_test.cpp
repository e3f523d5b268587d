// The isoform heterogeneity test on hand-worked cases and the conversion of
// its p-value to a gene-level effect. The fixture-wide comparison with the
// numpy and R references is in tests/qtl/sqtl_gene_scan_test.cpp and the
// end-to-end tests.
#include <gtest/gtest.h>

#include <cmath>

#include "base/pvalues.h"
#include "qtl/isoform_test.h"

using namespace VQTL;

namespace {

Eigen::VectorXd vec(std::initializer_list<double> v) {
  Eigen::VectorXd out(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double x : v) out[i++] = x;
  return out;
}

TEST(IsoformTest, TwoIsoformsGiveOneContrastInBothForms) {
  // b = (0.5, 0.1), se = (0.1, 0.2), r = 0.3: the difference has variance
  // 0.01 + 0.04 - 2 * 0.3 * 0.02 = 0.038, so t = 0.16 / 0.038. Pairwise: S =
  // t with the weight 1; mean deviation: two deviations of +-(b1 - b2)/2 of
  // variance 0.038/4 each, S = 2 t, weights 0 and 2. Both are the tail of one
  // 1-df chi-square at t:
  // Rscript -e 'library(survey); pchisqsum(0.16/0.038, df = 1, a = 1,
  //   lower.tail = FALSE, method = "saddlepoint")'  -> 0.041617224997809316
  Eigen::MatrixXd r(2, 2);
  r << 1, 0.3, 0.3, 1;
  const double t = 0.16 / 0.038;
  const IsoformTest pair = isoform_test(IsoformStatistic::PairwiseDifference, vec({0.5, 0.1}),
                                        vec({0.1, 0.2}), r);
  const IsoformTest mean = isoform_test(IsoformStatistic::MeanDeviation, vec({0.5, 0.1}),
                                        vec({0.1, 0.2}), r);
  EXPECT_NEAR(pair.S, t, 1e-12);
  ASSERT_EQ(pair.weights.size(), 1);
  EXPECT_NEAR(pair.weights[0], 1.0, 1e-12);
  EXPECT_NEAR(mean.S, 2 * t, 1e-12);
  ASSERT_EQ(mean.weights.size(), 2);
  EXPECT_NEAR(mean.weights[0], 0.0, 1e-12);
  EXPECT_NEAR(mean.weights[1], 2.0, 1e-12);
  EXPECT_NEAR(pair.p / 0.041617224997809316, 1.0, 1e-7);
  EXPECT_NEAR(mean.p / 0.041617224997809316, 1.0, 1e-7);
}

TEST(IsoformTest, ThreeIndependentIsoformsOfEqualPrecision) {
  // se = 1, r = I, b = (1, 2, 4): deviations (-4, -1, 5)/3, each of
  // variance 2/3, so S = 1.5 * 42/9 = 7; R = 1.5 (I - J/3) has the
  // eigenvalues 0, 1.5, 1.5.
  // Rscript -e 'library(survey); pchisqsum(7, df = c(1, 1, 1),
  //   a = c(0, 1.5, 1.5), lower.tail = FALSE, method = "saddlepoint")'
  //   -> 0.098163434888501752
  const IsoformTest t = isoform_test(IsoformStatistic::MeanDeviation, vec({1, 2, 4}),
                                     vec({1, 1, 1}), Eigen::MatrixXd::Identity(3, 3));
  EXPECT_NEAR(t.S, 7.0, 1e-12);
  ASSERT_EQ(t.weights.size(), 3);
  EXPECT_NEAR(t.weights[0], 0.0, 1e-12);
  EXPECT_NEAR(t.weights[1], 1.5, 1e-12);
  EXPECT_NEAR(t.weights[2], 1.5, 1e-12);
  EXPECT_NEAR(t.p / 0.098163434888501752, 1.0, 1e-7);
  EXPECT_TRUE(t.valid());
}

TEST(IsoformTest, ContrastWithoutVarianceHasNoResult) {
  // Two isoforms whose estimates move in lockstep (r = 1, equal se): their
  // difference has no variance, and the test no p-value (never NaN).
  Eigen::MatrixXd r = Eigen::MatrixXd::Ones(2, 2);
  for (IsoformStatistic form : {IsoformStatistic::MeanDeviation, IsoformStatistic::PairwiseDifference}) {
    const IsoformTest t = isoform_test(form, vec({0.3, 0.1}), vec({0.2, 0.2}), r);
    EXPECT_FALSE(t.valid());
    EXPECT_FALSE(std::isnan(t.p));
  }
}

TEST(IsoformTest, StatisticForm) {
  EXPECT_EQ(settle_statistic(false, false), IsoformStatistic::MeanDeviation);
  EXPECT_EQ(settle_statistic(true, false), IsoformStatistic::MeanDeviation);
  EXPECT_EQ(settle_statistic(false, true), IsoformStatistic::PairwiseDifference);
  EXPECT_EQ(settle_statistic(true, true), IsoformStatistic::MeanDeviation);
}

TEST(IsoformTest, GeneEffectGivesBackTheOneDfChiSquare) {
  const double f = 0.3, n = 200;
  IsoformTest t;
  t.p = 1.0;
  const GeneEffect none = gene_effect(t, f, n);
  EXPECT_EQ(none.beta, 0.0);
  EXPECT_NEAR(none.se, 1.0 / std::sqrt(2 * f * (1 - f) * n), 1e-15);
  // /usr/bin/python3 -c "from scipy.stats import chi2; print(chi2.isf(1e-5, 1))"
  t.p = 1e-5;
  const GeneEffect e = gene_effect(t, f, n);
  const double z2 = 19.51142096465757;
  EXPECT_NEAR(e.beta / e.se * (e.beta / e.se), z2, 1e-8 * z2);
  EXPECT_NEAR(e.se, 1.0 / std::sqrt(2 * f * (1 - f) * (n + z2)), 1e-12);
  EXPECT_GT(e.beta, 0.0);
  // A p that underflows: the Satterthwaite log tail of S = 4000 with one
  // weight of 1 is the chi-square itself, so z^2 = 4000.
  t.p = 0.0;
  t.S = 4000;
  t.weights = vec({1.0});
  const GeneEffect far = gene_effect(t, f, n);
  EXPECT_NEAR(far.beta / far.se * (far.beta / far.se), 4000.0, 1e-6 * 4000);
}

}  // namespace
