/*
 * Checks the maximum likelihood fit of a beta distribution. A reproducible sample and its moment
 * estimates go into learnBetaParameters, and the shapes it writes back are compared with a
 * reference optimum. A log-likelihood written out separately here judges both that fit and the
 * objective function. The other tests cover bad starts, bad values and the iteration limit, with
 * fit_error turning an exception into text that can be compared.
 */
#include <gtest/gtest.h>

#include <Rmath.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/beta_fit.h"

namespace {

// 2000 draws from Beta(0.8, 200): splitmix64 uniforms through the beta
// quantile. tests/tools/base_distributions_reference.py draws the same sample
// (scipy.special.betaincinv) and fits it with
// scipy.stats.beta.fit(x, floc=0, fscale=1); refined by Nelder-Mead the
// optimum is (0.79173202, 196.10236) with log-likelihood 9070.535834295715.
std::vector<double> beta_sample() {
  uint64_t state = 20240611;
  std::vector<double> x;
  for (int i = 0; i < 2000; ++i) {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Takes the top 53 bits and divides by 2^53. The added half keeps u above 0, where the
    // quantile would be 0 and its logarithm infinite.
    const double u = (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
    x.push_back(qbeta(u, 0.8, 200.0, 1, 0));
  }
  return x;
}

// Needs values strictly between 0 and 1; log1p keeps precision for the very small ones in the
// sample.
double log_likelihood(const std::vector<double>& x, double a, double b) {
  double s = 0;
  for (double v : x) s += (a - 1) * std::log(v) + (b - 1) * std::log1p(-v);
  return s - x.size() * (std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b));
}

void moment_start(const std::vector<double>& x, double& s1, double& s2) {
  double m = 0, v = 0;
  for (double p : x) m += p;
  m /= x.size();
  for (double p : x) v += (p - m) * (p - m);
  v /= x.size() - 1;
  s1 = ((1 - m) * m / v - 1) * m;
  s2 = (1 / m - 1) * s1;
}

TEST(BetaFit, ReachesTheMaximumLikelihood) {
  std::vector<double> x = beta_sample();
  EXPECT_NEAR(x[0], 4.4038717567601469e-05, 1e-17);  // scipy betaincinv, same uniform
  EXPECT_NEAR(x[1], 1.4245987549143255e-02, 1e-15);
  double s1, s2;
  moment_start(x, s1, s2);
  EXPECT_NEAR(s1, 0.7823290118655545, 1e-9);
  ASSERT_TRUE(learnBetaParameters(x, s1, s2));
  EXPECT_NEAR(log_likelihood(x, s1, s2), 9070.535834295715, 1e-2);
  EXPECT_NEAR(s1, 0.79173202, 0.01);
  EXPECT_NEAR(s2, 196.10236, 2.0);
}

TEST(BetaFit, ObjectiveIsTheNegativeLogLikelihood) {
  std::vector<double> x = {0.1, 0.02, 0.3, 0.005};
  BetaSufficientStats stats;
  for (double p : x) stats.S1 += std::log(p), stats.S2 += std::log(1 - p);
  stats.n = x.size();
  gsl_vector* v = gsl_vector_alloc(2);
  gsl_vector_set(v, 0, 0.7);
  gsl_vector_set(v, 1, 12.0);
  EXPECT_NEAR(cis_betaLogLikelihood(v, &stats), -log_likelihood(x, 0.7, 12.0), 1e-10);
  gsl_vector_free(v);
}

// The sample and shapes are copies, so one vector can serve several calls. Comparing the shapes
// with their starts checks that a throwing fit leaves them alone.
std::string fit_error(std::vector<double> x, double s1, double s2) {
  const double start1 = s1, start2 = s2;
  try {
    learnBetaParameters(x, s1, s2);
  } catch (const cis_learn_beta_exception& e) {
    if (s1 != start1 || s2 != start2) return "shapes changed on failure";
    return e.what();
  }
  return "no error";
}

TEST(BetaFit, OutOfRegionStartsThrow) {
  const std::vector<double> x = {0.1, 0.02, 0.3, 0.005};
  EXPECT_EQ(fit_error(x, 0.05, 100), "beta_shape1 too small");
  EXPECT_EQ(fit_error(x, 11, 100), "beta_shape1 too large");
  EXPECT_EQ(fit_error(x, 1, 3), "beta_shape2 too small");
  EXPECT_EQ(fit_error(x, 1, 2e6), "beta_shape2 too large");
  // Inside the region, but the first simplex steps a tenth further out.
  EXPECT_EQ(fit_error(x, 9.5, 100), "beta_shape1 too large");
}

TEST(BetaFit, WanderingOutOfRegionThrows) {
  // Values tightly around 0.05 want shape1 near 300, far above the region.
  std::vector<double> x;
  // The values run from 0.045 to 0.054, with mean 0.0495 and variance near 8.3e-6, so the moment
  // estimate of shape1 is about 282.
  for (int i = 0; i < 200; ++i) x.push_back(0.045 + 0.01 * (i % 10) / 10.0);
  EXPECT_EQ(fit_error(x, 2, 40), "beta_shape1 too large");
}

TEST(BetaFit, InvalidValuesThrowInsteadOfStopping) {
  EXPECT_NE(fit_error({0.1, 0.0, 0.3}, 1, 20), "no error");
  EXPECT_NE(fit_error({0.1, -9, 0.3}, 1, 20), "no error");
  EXPECT_NE(fit_error({0.1, std::nan(""), 0.3}, 1, 20), "no error");
}

// The replacement is made in the caller's own vector, since log(1 - 1) would be infinite. Whether
// the fit then succeeds does not matter here, so its exception is dropped.
TEST(BetaFit, ExactOnesAreReplaced) {
  std::vector<double> x = beta_sample();
  x.resize(300);
  x[5] = 1.0;
  double s1 = 0.8, s2 = 200;
  try {
    learnBetaParameters(x, s1, s2);
  } catch (const cis_learn_beta_exception&) {
  }
  EXPECT_EQ(x[5], 0.99999999);
}

// A false return still leaves usable shapes inside the search region.
TEST(BetaFit, IterationLimitReturnsFalseWithBestPoint) {
  // An empty sample has a flat objective: the simplex never shrinks.
  std::vector<double> none;
  double s1 = 1.0, s2 = 50.0;
  EXPECT_FALSE(learnBetaParameters(none, s1, s2));
  EXPECT_GE(s1, 0.1);
  EXPECT_LE(s1, 10);
  EXPECT_GE(s2, 5);
}

}  // namespace
