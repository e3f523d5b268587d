#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/log.h"
#include "stats/variance_tests.h"
#include "support/test_support.h"

namespace {

using VarianceTest = std::function<VarianceTestOutcome(
    std::vector<double>&, const std::vector<double>&, std::vector<double>&, double)>;
constexpr VarianceTestOutcome kTested = VarianceTestOutcome::tested;

struct Named {
  const char* name;
  VarianceTest test;
};

const std::vector<Named>& all_tests() {
  static const std::vector<Named> tests{{"bartlett", bartlett},
                                        {"levene_mean", leveneTest_mean},
                                        {"levene_median", leveneTest_median},
                                        {"fligner", flignerTest}};
  return tests;
}

// The data sets of tests/tools/small_stats_reference.py: classes 0, 1, 2
// interleaved until the smallest is full, then the rest of each class in
// turn; genotype values carry a fraction that truncation removes; the trait
// spread grows with the class (or falls, with `falling`).
void variance_data(const int (&sizes)[3], bool falling, std::vector<double>& y,
                   std::vector<double>& geno) {
  const int m = std::min(sizes[0], std::min(sizes[1], sizes[2]));
  std::vector<int> g;
  for (int i = 0; i < 3 * m; ++i) g.push_back(i % 3);
  for (int c = 0; c < 3; ++c)
    for (int i = m; i < sizes[c]; ++i) g.push_back(c);
  y.clear();
  geno.clear();
  for (std::size_t i = 0; i < g.size(); ++i) {
    const double scale = 1.0 + 0.5 * (falling ? 2 - g[i] : g[i]);
    y.push_back(((static_cast<long>(i) * 7919 % 1013) / 64.0 - 8.0) * scale);
    geno.push_back(g[i] + static_cast<double>(i % 4) * 0.2);
  }
}

struct Expected {
  double effect, se, p, stat;
};

void expect_result(const std::vector<double>& rst, const Expected& e, double stat_tol,
                   const std::string& what) {
  ASSERT_GE(rst.size(), 5u) << what;
  EXPECT_NEAR(rst[3], e.stat, stat_tol) << what;
  EXPECT_NEAR(rst[2] / e.p, 1.0, stat_tol * 10) << what;
  // The effect and its SE come through the chi-square quantile, whose
  // search stops at a relative tolerance of about 1e-8.
  EXPECT_NEAR(rst[0] / e.effect, 1.0, 1e-8) << what;
  EXPECT_NEAR(rst[1] / e.se, 1.0, 1e-8) << what;
  EXPECT_EQ(rst[4], 2.0) << what;
}

}  // namespace

// SciPy 1.10.1 scipy.stats.bartlett / levene / fligner on the classes of
// the data sets, from /usr/bin/python3 tests/tools/small_stats_reference.py;
// effect and SE from chi2.isf(p, 1) with f = 0.3 and the sign of the slope
// of the class variances (np.polyfit).
TEST(VarianceTests, OddClassSizesMatchScipy) {
  struct Case {
    bool falling;
    int index;  // into all_tests()
    Expected e;
    double tol;
  };
  const Case cases[] = {
      {false, 0, {0.49553264415781534, 0.11891896566239638, 3.086650650209029e-05, 20.771677787821748}, 1e-10},
      {false, 1, {0.5464527584328692, 0.11743229030515628, 3.265958585881017e-06, 13.774165796237462}, 1e-10},
      {false, 2, {0.5438572842909248, 0.11751205758272229, 3.690399059696262e-06, 13.62936158413801}, 1e-10},
      {false, 3, {0.5494998869829114, 0.11733808782893976, 2.826404176280913e-06, 25.553010526610603}, 1e-6},
      {true, 0, {-0.4633218772031759, 0.11977587289957997, 0.00010962353605050007, 18.236916923036897}, 1e-10},
      {true, 1, {-0.5382321666047947, 0.11768344889688954, 4.795091577853126e-06, 13.319822178732359}, 1e-10},
      {true, 2, {-0.535786676607278, 0.11775732758298658, 5.3665759097250595e-06, 13.187058707434423}, 1e-10},
      {true, 3, {-0.5356632950537075, 0.1177610448212029, 5.397042242109436e-06, 24.259318974794457}, 1e-6},
  };
  const int sizes[3] = {51, 61, 39};
  for (const auto& c : cases) {
    std::vector<double> y, geno;
    variance_data(sizes, c.falling, y, geno);
    std::vector<double> rst{1, 2, 3, 4, 5, 6, 7, 8};  // replaced, not appended to
    const Named& t = all_tests()[c.index];
    ASSERT_EQ(t.test(y, geno, rst, 0.3), kTested) << t.name;
    const bool levene = c.index == 1 || c.index == 2;
    ASSERT_EQ(rst.size(), levene ? 6u : 5u) << t.name;
    if (levene) {
      EXPECT_EQ(rst[5], 148.0);
    }
    expect_result(rst, c.e, c.tol, std::string(t.name) + (c.falling ? " falling" : " rising"));
  }
}

// With even class sizes the class centre is the upper middle value, not the
// mean of the two middle values that SciPy's center='median' uses. The
// references are SciPy on the deviations from the upper middle value:
// f_oneway for Levene, rankdata and norm.ppf for Fligner-Killeen
// (small_stats_reference.py, "levene_upper_median", "fligner_upper_median").
// SciPy's own center='median' gives F 13.72443589702244 and
// X² 25.451919948033506 for these data.
TEST(VarianceTests, EvenClassSizesCentreOnTheUpperMiddleValue) {
  const int sizes[3] = {50, 60, 40};
  std::vector<double> y, geno, rst;
  variance_data(sizes, false, y, geno);
  std::vector<double> y2 = y;
  ASSERT_EQ(leveneTest_median(y, geno, rst, 0.3), kTested);
  expect_result(rst, {0.5454740883869291, 0.11785330994788477, 3.68474126601321e-06, 13.639241332771837},
                1e-10, "levene median");
  EXPECT_GT(std::fabs(rst[3] - 13.72443589702244), 0.05);
  ASSERT_EQ(flignerTest(y2, geno, rst, 0.3), kTested);
  expect_result(rst, {0.5507158404892991, 0.11769068057090858, 2.877863563059765e-06, 25.5169247149637},
                1e-6, "fligner");
  EXPECT_GT(std::fabs(rst[3] - 25.451919948033506), 0.05);

  // Bartlett and Levene (mean) do not depend on a median.
  variance_data(sizes, false, y, geno);
  ASSERT_EQ(bartlett(y, geno, rst, 0.3), kTested);
  expect_result(rst, {0.49018459891850363, 0.11946188903957297, 4.073482472670126e-05, 20.216854373960025},
                1e-10, "bartlett");
  variance_data(sizes, false, y, geno);
  ASSERT_EQ(leveneTest_mean(y, geno, rst, 0.3), kTested);
  expect_result(rst, {0.5479813099743108, 0.11777574353748793, 3.27534304481409e-06, 13.778986730041872},
                1e-10, "levene mean");
}

TEST(VarianceTests, TraitVectorIsLeftAsWorkSpace) {
  // Classes 0 = {1, 2, 6}, 1 = {10, 4, 7, 1}: medians 2 and 7 (upper middle).
  const std::vector<double> y0{1, 10, 2, 4, 6, 7, 1};
  const std::vector<double> geno{0, 1, 0, 1, 0, 1.9, 1};
  std::vector<double> rst, y = y0;
  ASSERT_EQ(bartlett(y, geno, rst, 0.5), kTested);
  EXPECT_EQ(y, y0);
  y = y0;
  ASSERT_EQ(leveneTest_mean(y, geno, rst, 0.5), kTested);
  // Class means 3 and 5.5.
  EXPECT_EQ(y, (std::vector<double>{2, 4.5, 1, 1.5, 3, 1.5, 4.5}));
  y = y0;
  ASSERT_EQ(leveneTest_median(y, geno, rst, 0.5), kTested);
  EXPECT_EQ(y, (std::vector<double>{1, 3, 0, 3, 4, 0, 6}));
  y = y0;
  ASSERT_EQ(flignerTest(y, geno, rst, 0.5), kTested);
  // Deviations (1, 3, 0, 3, 4, 0, 6) rank (3, 4.5, 1.5, 4.5, 6, 1.5, 7);
  // scores are normal quantiles of (1 + r/8)/2, all positive.
  for (double a : y) EXPECT_GT(a, 0.0);
  EXPECT_EQ(y[1], y[3]);
  EXPECT_EQ(y[2], y[5]);
  EXPECT_NEAR(y[6], 1.5341205443525463, 1e-12);  // scipy.stats.norm.ppf(15/16)
}

TEST(VarianceTests, UntestableDataGiveTheirOutcomes) {
  const std::vector<double> kept{42, 43};
  for (const auto& t : all_tests()) {
    // A single class (0.4 and 0.9 both truncate to 0).
    std::vector<double> y{1, 2, 3, 5}, rst = kept;
    EXPECT_EQ(t.test(y, {0.4, 0.9, 0, 0}, rst, 0.3), VarianceTestOutcome::single_class) << t.name;
    EXPECT_EQ(rst, kept) << t.name;
    // No individuals.
    std::vector<double> empty;
    EXPECT_EQ(t.test(empty, {}, rst, 0.3), VarianceTestOutcome::no_individuals) << t.name;
    EXPECT_EQ(rst, kept) << t.name;
  }
  // A class of one individual stops Bartlett's test only.
  std::vector<double> y{1, 2, 4, 8, 3, 9, 5};
  const std::vector<double> geno{0, 0, 0, 1, 1, 1, 2};
  std::vector<double> rst = kept, w = y;
  EXPECT_EQ(bartlett(w, geno, rst, 0.3), VarianceTestOutcome::singleton_class);
  EXPECT_EQ(rst, kept);
  for (int i = 1; i < 4; ++i) {
    w = y;
    EXPECT_EQ(all_tests()[i].test(w, geno, rst, 0.3), kTested) << all_tests()[i].name;
  }
}

// Class variances fall from class 0 to class 1, and class 2 holds a single
// individual. Its sample variance is not a number, so the slope is not one
// and the effect stays positive; a variance of 0 for it would turn the
// slope, and the effect, negative.
TEST(VarianceTests, SingletonClassLeavesTheEffectPositive) {
  const std::vector<double> geno{0, 0, 0, 0, 1, 1, 1, 1, 2};
  for (int i = 1; i < 4; ++i) {
    std::vector<double> y{-9, 9, -3, 3, -1, 1, -0.5, 0.5, 100}, rst;
    ASSERT_EQ(all_tests()[i].test(y, geno, rst, 0.3), kTested) << all_tests()[i].name;
    EXPECT_GT(rst[0], 0.0) << all_tests()[i].name;
  }
  // Without the singleton the same data give a negative effect.
  for (int i = 0; i < 4; ++i) {
    std::vector<double> y{-9, 9, -3, 3, -1, 1, -0.5, 0.5}, rst;
    ASSERT_EQ(all_tests()[i].test(y, {0, 0, 0, 0, 1, 1, 1, 1}, rst, 0.3), kTested);
    EXPECT_LT(rst[0], 0.0) << all_tests()[i].name;
  }
}

TEST(VarianceTests, ZeroStatisticGivesZeroEffect) {
  // Two classes with identical spreads: every statistic is 0, p = 1.
  const std::vector<double> geno{0, 0, 0, 0, 2, 2, 2, 2};
  const double f = 0.25;
  for (const auto& t : all_tests()) {
    std::vector<double> y{1, 2, 3, 4, 11, 12, 13, 14}, rst;
    ASSERT_EQ(t.test(y, geno, rst, f), kTested) << t.name;
    EXPECT_NEAR(rst[3], 0.0, 1e-12) << t.name;
    EXPECT_NEAR(rst[2], 1.0, 1e-12) << t.name;
    EXPECT_NEAR(rst[0], 0.0, 1e-6) << t.name;
    EXPECT_NEAR(rst[1], 1.0 / std::sqrt(2 * f * (1 - f) * 8), 1e-6) << t.name;
  }
}

TEST(VarianceTests, LengthMismatchIsAnError) {
  std::vector<double> y{1, 2, 3}, rst;
  VARN_EXPECT_FATAL(bartlett(y, {0, 1}, rst, 0.3),
                    "Error: variance test given 3 trait values and 2 genotype values\\.");
}

// Large samples run their element loops on the OpenMP team; the result must
// not depend on the number of threads.
TEST(VarianceTests, LargeSampleResultsDoNotDependOnThreadCount) {
  // 20001 individuals in classes of 9000, 7001 and 4000, spread growing by
  // 2 % a class: significant, but far from a p-value that underflows.
  std::vector<double> y0, geno;
  for (long i = 0; i < 20001; ++i) {
    const int g = i < 9000 ? 0 : i < 16001 ? 1 : 2;
    y0.push_back(((i * 7919 % 1013) / 64.0 - 8.0) * (1.0 + 0.02 * g));
    geno.push_back(g);
  }
  const int saved = omp_get_max_threads();
  for (const auto& t : all_tests()) {
    std::vector<double> one, four, y1 = y0, y4 = y0;
    omp_set_num_threads(1);
    ASSERT_EQ(t.test(y1, geno, one, 0.3), kTested) << t.name;
    omp_set_num_threads(4);
    ASSERT_EQ(t.test(y4, geno, four, 0.3), kTested) << t.name;
    EXPECT_EQ(one, four) << t.name;
    EXPECT_EQ(y1, y4) << t.name;
    EXPECT_GT(one[0], 0.0) << t.name;
    EXPECT_LT(one[2], 0.05) << t.name;
  }
  omp_set_num_threads(saved);
}

// Classes whose spreads differ by a hundred orders of magnitude: Bartlett's
// p-value (2 df, exp(-T/2) with T = 2476.87) is far below the smallest
// double. The effect and SE still follow from the statistic: z² is the 1-df
// chi-square with log tail -T/2. References from SciPy 1.10.1:
//   T = scipy.stats.bartlett(*groups)[0]
//   z = brentq(lambda t: log(2) + scipy.special.log_ndtr(-t) + T/2, 1, 1e4)
//   D = sqrt(2 f (1 - f) (15 + z²)), f = 0.3: effect z/D, SE 1/D
TEST(VarianceTests, UnderflowingPValueKeepsAFiniteEffect) {
  const double base[] = {-1.5, -0.25, 0.5, 1.0, 2.75};
  const double scales[] = {1e-100, 1e-50, 1.0};
  std::vector<double> y, x, rst;
  for (int c = 0; c < 3; ++c)
    for (double b : base) {
      y.push_back(b * scales[c] * (1 + 0.1 * c));
      x.push_back(c);
    }
  ASSERT_EQ(bartlett(y, x, rst, 0.3), kTested);
  EXPECT_NEAR(rst[3] / 2476.8660848391955, 1.0, 1e-10);
  EXPECT_EQ(rst[2], 0.0);
  ASSERT_TRUE(std::isfinite(rst[0]) && std::isfinite(rst[1]));
  EXPECT_NEAR(rst[0] / 1.5383667790186164, 1.0, 1e-9);
  EXPECT_NEAR(rst[1] / 0.03096237949971807, 1.0, 1e-9);
  EXPECT_NEAR((rst[0] / rst[1]) * (rst[0] / rst[1]) / 2468.602285384602, 1.0, 1e-9);
}

// Values without spread. R 4.2 bartlett.test and fligner.test on these
// classes: Inf for Bartlett with one class of equal values, NaN for Bartlett
// and Fligner-Killeen when every class holds one value repeated; the Levene
// F is then 0/0 (every deviation from a class centre is 0). Equal values
// whose mean is not exactly one of them (0.1, ln 7.3) must not turn the
// rounding of the mean into a variance.
TEST(VarianceTests, ValuesWithoutSpreadGiveNoFiniteEffect) {
  for (const double v : {0.1, std::log(7.3), 0.0}) {
    std::vector<double> y, geno;
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 40 + 10 * c; ++i) {
        y.push_back(v);
        geno.push_back(c);
      }
    for (const auto& t : all_tests()) {
      std::vector<double> w = y, rst;
      ASSERT_EQ(t.test(w, geno, rst, 0.3), kTested) << t.name << " " << v;
      EXPECT_TRUE(std::isnan(rst[3])) << t.name << " " << v << " " << rst[3];
      EXPECT_FALSE(std::isfinite(rst[0])) << t.name << " " << v << " " << rst[0];
    }
    // One class of equal values beside two that vary: Bartlett's statistic
    // is infinite.
    std::vector<double> w = y, rst;
    for (std::size_t i = 40; i < w.size(); ++i) w[i] += 0.01 * static_cast<double>(i % 7);
    ASSERT_EQ(bartlett(w, geno, rst, 0.3), kTested) << v;
    EXPECT_EQ(rst[3], std::numeric_limits<double>::infinity()) << v;
    EXPECT_FALSE(std::isfinite(rst[0])) << v;
  }
}
