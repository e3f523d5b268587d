#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "base/random_numbers.h"

namespace {

// Independent rewrite of the generator in
// tests/tools/base_distributions_reference.py gives these first draws.
TEST(Ran1, SequencesFromNegativeSeeds) {
  const double from_minus_1[] = {0.41599935685098144, 0.09196489075755929, 0.7564104859514211,
                                 0.5297001933351626, 0.9304364947278223};
  const double from_minus_5[] = {0.17286055263730724, 0.6804094229267954, 0.9170782537744745,
                                 0.9175103874492972, 0.766779174919603};
  int seed = -1;
  for (double e : from_minus_1) EXPECT_NEAR(ran1(seed), e, 1e-15);
  seed = -5;
  for (double e : from_minus_5) EXPECT_NEAR(ran1(seed), e, 1e-15);
}

TEST(Ran1, MinimalStandardCheckValue) {
  // 40 start-up steps and 9960 draws are 10000 steps of 16807 x mod 2^31-1
  // from 1, whose published check value is 1043618065.
  int seed = -1;
  double lo = 1, hi = 0;
  for (int i = 0; i < 9960; ++i) {
    const double u = ran1(seed);
    lo = std::fmin(lo, u);
    hi = std::fmax(hi, u);
  }
  EXPECT_EQ(seed, 1043618065);
  EXPECT_GT(lo, 0.0);
  EXPECT_LT(hi, 1.0);
}

TEST(Ran1, ZeroSeedAndHugeNegativeSeedStartValidSequences) {
  // The state is process-wide: draw each sequence in turn.
  int a = 0, b = -1;
  double from_zero[3], from_minus_1[3];
  for (double& u : from_zero) u = ran1(a);
  for (double& u : from_minus_1) u = ran1(b);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(from_zero[i], from_minus_1[i]);
  // -(2^31-1) is 0 modulo the modulus; the generator must not lock at 0.
  int c = -2147483647;
  for (int i = 0; i < 3; ++i) EXPECT_GT(ran1(c), 0.0);
}

TEST(Gasdev, ReturnsBothValuesOfOnePolarDraw) {
  // Replay the uniforms the polar method consumes from the same seed.
  int replay = -11;
  double u, v, r;
  do {
    u = 2.0 * ran1(replay) - 1.0;
    v = 2.0 * ran1(replay) - 1.0;
    r = u * u + v * v;
  } while (!(r > 0.0 && r < 1.0));
  const double f = std::sqrt(-2.0 * std::log(r) / r);

  int seed = -11;
  EXPECT_DOUBLE_EQ(gasdev(seed), v * f);
  EXPECT_EQ(seed, replay);
  EXPECT_DOUBLE_EQ(gasdev(seed), u * f);
  EXPECT_EQ(seed, replay) << "the second deviate must come from the held pair";
  gasdev(seed);
  EXPECT_NE(seed, replay) << "the third deviate must draw new uniforms";
}

TEST(Gasdev, NegativeSeedDiscardsSpare) {
  int seed = -3;
  const double first = gasdev(seed);
  seed = -3;
  EXPECT_EQ(gasdev(seed), first);  // not the held spare
}

TEST(RandSeed, ReversedLowDigitsOfTheClock) {
  EXPECT_EQ(seed_from_time(1718000123), 3210008);  // "3210008171", first 7 digits
  EXPECT_EQ(seed_from_time(1700000000), 0);
  EXPECT_EQ(seed_from_time(42), 24);
  const std::time_t before = std::time(nullptr);
  const int s = rand_seed();
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(s == seed_from_time(before) || s == seed_from_time(after));
  EXPECT_GE(s, 0);
}

}  // namespace
