/*
 * Checks the log gamma and log beta helpers, the log of the normal tail and the Stirling
 * remainders against high-precision values. Arguments are passed by pointer, so the tests use
 * named variables even for constants. Outside their domains these functions end the process, which
 * is why those cases run in a child process.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/log_special_functions.h"

// Values from mpmath at 50 digits: loggamma(x); log(erfc(|x|/sqrt 2)/2);
// loggamma(z) - (log(2 pi)/2 + (z - 1/2) log z - z).
TEST(LogSpecialFunctions, MatchHighPrecisionValues) {
  const struct {
    double x, lngamma;
  } gammas[] = {{0.5, 0.5723649429247001},  {2.5, 0.2846828704729192},
                {6.0, 4.787491742782046},   {7.5, 7.534364236758733},
                {30.0, 71.25703896716801},  {171.3, 708.1149470389969}};
  // The small absolute part keeps the tolerance above zero should the expected value be near 0.
  for (const auto& c : gammas) EXPECT_NEAR(alngam(&c.x), c.lngamma, 1e-13 * std::fabs(c.lngamma) + 1e-15) << c.x;

  // dlanor sums an asymptotic series in 1/x^2 to 12 terms: its error at
  // |x| = 5 is about 3e-6 and falls off quickly.
  const struct {
    double x, lntail, tol;
  } tails[] = {{5.0, -15.064998393988725, 5e-6},
               {-7.5, -31.075890902890002, 2e-10},
               {20.0, -203.91715537109727, 1e-12},
               {100.0, -5005.524208694205, 1e-11}};
  for (const auto& c : tails) EXPECT_NEAR(dlanor(&c.x), c.lntail, c.tol) << c.x;

  const struct {
    double z, rem;
  } rems[] = {{0.7, 0.11326370211474025},
              {3.0, 0.02767792568499834},
              {6.0, 0.013876128823070748},
              {6.5, 0.012810465242920227},
              {40.0, 0.0020832899383024218}};
  for (const auto& c : rems) EXPECT_NEAR(dstrem(&c.z), c.rem, 2e-13) << c.z;
  // -rem(2.5 + 9) + rem(9) + rem(2.5)
  const double a = 2.5, b = 9.0;
  // Log beta is loggamma(a) + loggamma(b) - loggamma(a + b), and the remainders combine with the
  // same signs.
  EXPECT_NEAR(dbetrm(&a, &b), 0.03517378140132864, 2e-13);
}

TEST(LogSpecialFunctions, DoubleNamedFormsAgreeWithTheOriginals) {
  const double x = 0.3, y = 2.0;
  EXPECT_NEAR(dln1px(&x), std::log1p(0.3), 1e-16);
  EXPECT_NEAR(dln1mx(&x), std::log1p(-0.3), 1e-16);
  EXPECT_NEAR(dexpm1(&x), std::expm1(0.3), 1e-16);
  // Gamma(2) = 1, so the log is 0 and a relative tolerance would not work.
  EXPECT_NEAR(dlngam(&y), 0.0, 1e-15);
  // B(2, 2) = 1! 1! / 3! = 1/6.
  EXPECT_NEAR(dlnbet(&y, &y), std::log(1.0 / 6.0), 1e-15);
}

TEST(LogSpecialFunctions, OutsideTheirDomainsEndTheRunWithStatusOne) {
  EXPECT_EXIT(
      {
        double x = 4.9;
        dlanor(&x);
      },
      ::testing::ExitedWithCode(1), "Argument too small in DLANOR");
  EXPECT_EXIT(
      {
        double z = 0.0;
        dstrem(&z);
      },
      ::testing::ExitedWithCode(1), "Zero or negative argument in DSTREM");
  // Here a and a + b = -0.5 are both negative. The message names DSTREM because dbetrm takes its
  // terms from dstrem, where the argument is checked.
  EXPECT_EXIT(
      {
        double a = -1.0;
        double b = 0.5;
        dbetrm(&a, &b);
      },
      ::testing::ExitedWithCode(1), "Zero or negative argument in DSTREM");
}
