#include <gtest/gtest.h>

#include <cmath>

#include "base/chisq_sum.h"

// Reference values: /usr/bin/python3 tests/tools/base_distributions_reference.py
// (saddlepoint by scipy.optimize.brentq, Satterthwaite by scipy.stats.chi2.sf).

namespace {

Eigen::VectorXd vec(std::initializer_list<double> v) {
  Eigen::VectorXd out(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double x : v) out[i++] = x;
  return out;
}

const Eigen::VectorXd kWeights = vec({2, 1, 0.5, 0.25});

TEST(ChisqSum, SaddlepointAboveMean) {
  // brentq saddlepoint 0.36723162257273206 on the weights / 2 and Q / 2.
  EXPECT_NEAR(Brents_Kp_min_x(kWeights / 2.0, 5.0, -0.01, 0.499995, 1e-8), 0.36723162257273206,
              1e-8);
  const double p = pchisqsum(10.0, kWeights);
  EXPECT_NEAR(p, 0.0516423, 5e-8);
  EXPECT_NEAR(p, psadd(10.0, kWeights), 0.0);
  EXPECT_LT(p, 0.053216248915249745);  // the Satterthwaite value lies above
  // The normal tail of the approximation formula is within 7.5e-8.
  EXPECT_NEAR(psadd(10.0, kWeights), 0.051642329680641245, 1e-7);
}

TEST(ChisqSum, SaddlepointTailToFullPrecision) {
  // Rscript -e 'library(survey); pchisqsum(c(40, 80, 200), df = rep(1, 4),
  //   a = c(2, 1, .5, .25), lower.tail = FALSE, method = "saddlepoint")'
  // (the same saddlepoint with R's exact normal tail).
  const double refs[][2] = {{40, 1.5188045208615098e-05},
                            {80, 4.9954010125562672e-10},
                            {200, 3.0270498321508437e-23}};
  for (const auto& r : refs) EXPECT_NEAR(pchisqsum(r[0], kWeights) / r[1], 1.0, 1e-7) << r[0];
}

TEST(ChisqSum, SaddlepointBelowMean) {
  EXPECT_NEAR(pchisqsum(0.8, kWeights), 0.8976043330588546, 1e-7);
}

TEST(ChisqSum, SatterthwaiteAtTheMean) {
  EXPECT_EQ(psadd(3.75, kWeights), 2);
  EXPECT_NEAR(pchisqsum(3.75, kWeights), 0.3847447906392888, 1e-7);
  EXPECT_NEAR(psatt(3.75, kWeights), 0.3847447906392888, 1e-7);
}

TEST(ChisqSum, SingleWeightNearExactTail) {
  const double p = pchisqsum(3.8414588206941285, vec({1.0}));
  EXPECT_NEAR(p, 0.051665236188656496, 1e-7);
  EXPECT_GT(p, 0.05);
}

TEST(ChisqSum, FailureValues) {
  EXPECT_EQ(pchisqsum(1.0, vec({0, 0, 0})), 2);
  EXPECT_EQ(psadd(5.0, vec({-1, -2})), 2);
  EXPECT_EQ(pchisqsum(5.0, vec({-1, -2})), -9);
  EXPECT_EQ(pchisqsum(1.0, Eigen::VectorXd()), 2);
}

TEST(ChisqSum, MixedSignWeights) {
  const Eigen::VectorXd w = vec({1, -0.5});
  // Search bounds just inside the singularities at z = -1 and z = 0.5.
  // brentq on [-0.99999, 0.499995]: saddlepoint -0.6513878188659973
  EXPECT_NEAR(Brents_Kp_min_x(w, -1.0, 0.499995 / -0.5, 0.499995, 1e-8), -0.6513878188659973,
              1e-8);
  EXPECT_NEAR(pchisqsum(-1.0, w), 0.9052704342958019, 1e-7);
}

TEST(ChisqSum, NonFiniteSaddlepointFallsBackToSatterthwaite) {
  // Q = 0: the lower search end is -infinity; the saddlepoint value is NaN.
  EXPECT_EQ(psadd(0.0, kWeights), 2);
  EXPECT_EQ(pchisqsum(0.0, kWeights), 1.0);
  // Q far beyond K'(upper): the root is not bracketed.
  const double p = pchisqsum(1e6, kWeights);
  EXPECT_FALSE(std::isnan(p));
  EXPECT_EQ(p, 0.0);
}

TEST(ChisqSum, CallerWeightsUnchanged) {
  Eigen::VectorXd w = kWeights;
  pchisqsum(10.0, w);
  psadd(10.0, w);
  EXPECT_EQ(w, kWeights);
}

TEST(ChisqSum, CumulantFunctions) {
  const Eigen::VectorXd w = vec({1.0, 0.5});
  // K(z) = -0.5 (log(1 - 2z) + log(1 - z)) at z = 0.25
  EXPECT_NEAR(K(0.25, w), -0.5 * (std::log(0.5) + std::log(0.75)), 1e-15);
  EXPECT_NEAR(Kp(0.25, w), 1.0 / 0.5 + 0.5 / 0.75, 1e-15);
  EXPECT_NEAR(Kpp(0.25, w), 2.0 * (4.0 + 0.25 / 0.5625), 1e-14);
  EXPECT_NEAR(Kp_min_x(0.25, w, 1.0), 1.0 / 0.5 + 0.5 / 0.75 - 1.0, 1e-15);
  EXPECT_EQ(K(0.3, Eigen::VectorXd()), 0.0);
}

TEST(ChisqSum, BrentEndsWithoutSignChange) {
  const Eigen::VectorXd w = vec({1.0});
  // K'(z) - x = 1/(1-2z) - 10 is negative over [-1, 0.1]: the end with the
  // smaller value, the lower one, is returned.
  EXPECT_EQ(Brents_Kp_min_x(w, 10.0, -1.0, 0.1, 1e-8), -1.0);
  EXPECT_EQ(Brents_Kp_min_x(w, 0.0, -1.0, 0.1, 1e-8), -1.0);
}

}  // namespace
