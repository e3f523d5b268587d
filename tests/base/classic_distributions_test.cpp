/*
 * Compares the incomplete beta and gamma functions, the t, F, chi-square and normal tail
 * probabilities and the normal quantile with independently computed values, then checks the ends
 * of their ranges. Bad input has three different outcomes that callers must tell apart: an error
 * carrying a message, the value -9 from chi_prob, or NaN from betai and qnorm. Tolerances are
 * mostly relative, because the expected values span hundreds of orders of magnitude.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/classic_distributions.h"
#include "base/log.h"
#include "support/test_support.h"

// Reference values: /usr/bin/python3 tests/tools/base_distributions_reference.py
// (scipy.special.betainc, scipy.stats.t/f/chi2.sf, scipy.stats.norm.isf).

namespace {

struct BetaCase {
  double a, b, x, expected;
};

TEST(ClassicDistributions, BetaiMatchesScipy) {
  const BetaCase cases[] = {
      {0.5, 0.5, 0.3, 0.3690101195655454},  {2.0, 3.0, 0.4, 0.5247999999999999},
      {10.0, 0.5, 0.95, 0.3171515754655451}, {0.7, 40.0, 0.01, 0.4953342449938036},
      {150.0, 200.0, 0.45, 0.7915121991404032},
  };
  // The continued fraction stops at a relative change of 1e-8.
  for (const auto& c : cases)
    EXPECT_NEAR(betai(c.a, c.b, c.x), c.expected, 1e-7 * c.expected) << c.a << " " << c.b;
  // The ends of the interval must be exact, not merely close, so these compare without a
  // tolerance.
  EXPECT_EQ(betai(2.0, 3.0, 0.0), 0.0);
  EXPECT_EQ(betai(2.0, 3.0, 1.0), 1.0);
  // NaN is passed through as a result; it does not count as an x outside [0, 1], which would end
  // the run.
  EXPECT_TRUE(std::isnan(betai(2.0, 3.0, std::nan(""))));
}

TEST(ClassicDistributions, BetaiOutsideUnitIntervalIsFatal) {
  VARN_EXPECT_FATAL(betai(1.0, 1.0, 1.5), "Bad x in routine betai!\\.\n");
  VARN_EXPECT_FATAL(betai(1.0, 1.0, -0.1), "Bad x in routine betai!\\.\n");
}

TEST(ClassicDistributions, TAndFMatchScipy) {
  struct {
    double df, t, p;
  } t_cases[] = {{10, 2.2281388519649385, 0.05000000000180862},
                 {3, 1.2, 0.3162621146981049},
                 {25, -2.7, 0.01225823847865595},
                 {1, 40.0, 0.015912179824051624},
                 {200, 4.5, 1.1518781262875312e-05}};
  for (const auto& c : t_cases) {
    EXPECT_NEAR(t_prob(c.df, c.t, true), c.p, 1e-7 * c.p) << c.df;
    // The last argument selects the two-sided probability; without it the result is half of that.
    // This holds for t = -2.7 as well, so the one-sided value is the tail beyond |t| and the sign
    // of t does not matter.
    EXPECT_NEAR(t_prob(c.df, c.t, false), 0.5 * c.p, 0.5e-7 * c.p) << c.df;
  }
  // At t = 0 the two tails together cover the whole distribution.
  EXPECT_DOUBLE_EQ(t_prob(7, 0.0, true), 1.0);

  struct {
    double d1, d2, f, p;
  } f_cases[] = {{2, 10, 3.5, 0.07042962777237427},
                 {5, 30, 1.1, 0.3810238220405242},
                 {1, 1, 0.3, 0.6809942799600229},
                 {12, 400, 2.4, 0.0052502358147880485}};
  for (const auto& c : f_cases) EXPECT_NEAR(F_prob(c.d1, c.d2, c.f), c.p, 1e-7 * c.p) << c.d1;
  EXPECT_EQ(F_prob(3, 9, 0.0), 1.0);
}

TEST(ClassicDistributions, ChiProbMatchesScipy) {
  struct {
    double df, x, p;
  } cases[] = {{1, 3.8414588206941285, 0.05000000000000004},
               {1, 0.3, 0.583882420770365},
               {3, 7.8, 0.050331097859853326},
               {10, 25.0, 0.005345505487134069},
               {2, 60.0, 9.357622968840163e-14},
               {50, 40.0, 0.8432273781737623},
               {0.5, 2.0, 0.06792113201010888}};
  for (const auto& c : cases) EXPECT_NEAR(chi_prob(c.df, c.x), c.p, 1e-7 * c.p) << c.df << " " << c.x;
  EXPECT_EQ(chi_prob(4, 0.0), 1.0);
  // The chi-square upper tail is 1 - gammp(df/2, x/2). The row with df = 3 and x = 7.8 therefore
  // gives gammp(1.5, 3.9) = 1 - 0.05033 = 0.94967.
  EXPECT_NEAR(gammp(1.5, 7.8 / 2), 1.0 - 0.050331097859853326, 1e-8);
}

// A NaN or infinite statistic gives -9 and lets the run go on, whereas a finite negative one
// raises an error, as the gammp messages below show. Code that uses the result must test for -9
// before treating it as a probability.
TEST(ClassicDistributions, ChiProbOfNonFiniteStatisticIsFailureValue) {
  EXPECT_EQ(chi_prob(1, std::nan("")), -9);
  EXPECT_EQ(chi_prob(3, std::numeric_limits<double>::infinity()), -9);
  EXPECT_EQ(chi_prob(3, -std::numeric_limits<double>::infinity()), -9);
}

// Runs f and returns the text of the VarnError it throws, so that messages can be compared exactly
// instead of by pattern. The marker "no error" makes a call that wrongly succeeds fail the
// comparison with a readable value.
template <typename F>
std::string error_text(F f) {
  try {
    f();
  } catch (const VarnError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ClassicDistributions, IncompleteGammaErrorsCarryTheirMessages) {
  // Output arguments that gser and gcf require; their values are not looked at, since these calls
  // are expected to throw.
  double r, lg;
  EXPECT_EQ(error_text([] { chi_prob(0, 1.0); }), "Invalid arguments in routine gammp");
  EXPECT_EQ(error_text([] { chi_prob(2, -1.0); }), "Invalid arguments in routine gammp");
  EXPECT_EQ(error_text([] { gammp(-1, 1.0); }), "Invalid arguments in routine gammp");
  EXPECT_EQ(error_text([&] { gser(r, 2.0, -1.0, lg); }), "x less than 0 in routine gser");
  // Far more than 500 series terms are needed for a huge shape near its mean.
  EXPECT_EQ(error_text([&] { gser(r, 1e8, 1e8 - 1, lg); }),
            "a too large, ITMAX too small in routine gser");
  EXPECT_EQ(error_text([&] { gcf(r, 1e6, 1e6 + 2, lg); }), "a too large, ITMAX too small in gcf");
}

TEST(ClassicDistributions, LogGammaAndNormalHelpers) {
  EXPECT_NEAR(gammln(5.0), std::log(24.0), 1e-12);
  EXPECT_NEAR(gammln(0.5), 0.5 * std::log(M_PI), 1e-12);
  EXPECT_NEAR(gammln(123.4), std::lgamma(123.4), 1e-9);  // Lanczos error below 2e-10
  EXPECT_NEAR(pnorm(0.0), 0.5, 1e-9);
  // pnorm is the upper tail: 1.96 gives 0.025 and -1.96 gives 0.975, the reverse of the usual
  // cumulative function.
  EXPECT_NEAR(pnorm(1.9599639845400545), 0.025, 1e-6);
  EXPECT_NEAR(pnorm(-1.9599639845400545), 0.975, 1e-6);
  // The density uses 1/sqrt(2 pi) cut to eight decimals. The full constant differs by about 4e-10,
  // far more than the 1e-15 allowed, so the expected values must use the same digits.
  EXPECT_NEAR(dnorm(0.0), 0.39894228, 1e-15);
  EXPECT_NEAR(dnorm(2.0), 0.39894228 * std::exp(-2.0), 1e-15);
  // y + x y^2/2 + (2x^2+1) y^3/6 + (6x^3+7x) y^4/12 at x = 1, y = 0.1
  EXPECT_NEAR(qnorm_sub(1.0, 0.1), 0.1 + 0.005 + 0.0005 + 13.0 / 120000.0, 1e-15);
}

TEST(ClassicDistributions, QnormIsAccurateFarIntoTheTail) {
  struct {
    double p, isf;
  } cases[] = {{1e-300, 37.0470962993612},   {1e-200, 30.20559417957964},
               {1e-100, 21.273453560965322}, {1e-50, 14.933337534788487},
               {1e-20, 9.262340089798409},   {1e-10, 6.361340902404056},
               {1e-6, 4.753424308822899},    {0.001, 3.090232306167813},
               {0.025, 1.9599639845400545},  {0.1, 1.2815515655446004},
               {0.3, 0.5244005127080409},    {0.45, 0.12566134685507402},
               {0.4999, 0.0002506628300880075}, {0.5, 0.0}};
  for (const auto& c : cases) {
    // The floor of 1e-12 is needed for p = 0.5, whose quantile is 0 and would otherwise get a
    // tolerance of zero.
    const double tol = std::fmax(1e-9 * std::fabs(c.isf), 1e-12);
    // The flag says which tail p measures: false takes the upper tail, true the lower one, which
    // by symmetry only flips the sign of the quantile.
    EXPECT_NEAR(qnorm(c.p, false), c.isf, tol) << c.p;
    EXPECT_NEAR(qnorm(c.p, true), -c.isf, tol) << c.p;
    // 1 - p is rounded for small p, which moves its quantile; compare where
    // the rounding is far below the tolerance.
    if (c.p >= 1e-3) {
      EXPECT_NEAR(qnorm(1.0 - c.p, false), -c.isf, 1e-9 * std::fabs(c.isf) + 1e-12) << c.p;
      EXPECT_NEAR(qnorm(1.0 - c.p, true), c.isf, 1e-9 * std::fabs(c.isf) + 1e-12) << c.p;
    }
  }
}

TEST(ClassicDistributions, QnormBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(qnorm(0.0, false), inf);
  EXPECT_EQ(qnorm(1.0, false), -inf);
  EXPECT_EQ(qnorm(0.0, true), -inf);
  // A probability above 1 gives NaN, not an error, unlike an x outside its range in betai.
  EXPECT_TRUE(std::isnan(qnorm(1.5, false)));
  EXPECT_TRUE(std::isnan(qnorm(std::nan(""), true)));
  // Subnormal probabilities still give a finite, ordered quantile.
  const double tiny = qnorm(1e-320, false);
  EXPECT_TRUE(std::isfinite(tiny));
  // 37.047 is the quantile of 1e-300 in the table above, so the smaller tail 1e-320 must lie
  // further out.
  EXPECT_GT(tiny, 37.0470962993612);
}

}  // namespace
