// The DRM and SVLM tests of one probe against one variant, the missing-value
// rule and the decision which results are kept.
#include "vqtl_module/variance_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/pvalues.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Scratch {
  explicit Scratch(std::size_t n) : order(n), sorted(n) {}
  std::vector<uint32_t> order;
  std::vector<double> sorted;
  drm_scratch drm() { return {order.data(), sorted.data(), 0}; }
};

// Worked by hand: with only genotypes 0 and 2 the slope is half the
// difference of the groups' mean deviations.
TEST(VqtlTests, DrmGroupMedians) {
  struct Case {
    std::vector<uint8_t> codes;
    std::vector<double> values;
    double slope;
  };
  const Case cases[] = {
      // Medians 4 (of 1 5 3 7) and 3 (of 1 5 3): deviations 3 1 1 3 and 2 2 0.
      {{0, 0, 0, 0, 2, 2, 2}, {1, 5, 3, 7, 1, 5, 3}, (4.0 / 3 - 2) / 2},
      // Ties: medians 2 (of 2 2 2 9) and 2.5 (of 4 4 1 1): deviations 0 0 0 7
      // and 1.5 1.5 1.5 1.5.
      {{2, 0, 0, 0, 2, 2, 0, 2}, {4, 2, 2, 2, 4, 1, 9, 1}, (1.5 - 1.75) / 2},
  };
  for (const Case& c : cases) {
    Scratch s(c.codes.size());
    drm_scratch d = s.drm();
    const qtl_result r = drm_test_variant(c.codes.data(), c.values.data(), c.codes.size(), &d);
    EXPECT_NEAR(r.beta, c.slope, 1e-7);
  }
}

TEST(VqtlMissing, MinusNineLargeValuesAndNonNumbersAreMissing) {
  for (double v : {-9.0, 1e9, 1e10, kNaN, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()})
    EXPECT_TRUE(vqtl_missing_value(v)) << v;
  for (double v : {-9.000001, 999999999.0, 0.0, -1e12}) EXPECT_FALSE(vqtl_missing_value(v)) << v;
}

// References from scipy.stats.linregress (make_vqtl_module_fixture.py's drm()
// and svlm() on the usable individuals):
//   g = [0,0,0,1,1,1,1,2,2,2], y = [1.0,2.5,0.7,3.1,4.0,2.2,5.5,6.0,1.2,8.4]
//   g = [0,0,2,2,0,2,2],       y = [3.0,4.5,1.0,9.0,3.3,0.2,6.1]
TEST(VqtlTests, DrmAndSvlmMatchScipy) {
  struct Case {
    std::vector<uint8_t> codes;
    std::vector<double> values;
    double drm[3], svlm[3];
  };
  const Case cases[] = {
      // An individual without a genotype call and one without a value are left out.
      {{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 4, 1},
       {1.0, 2.5, 0.7, 3.1, 4.0, 2.2, 5.5, 6.0, 1.2, 8.4, 3.3, kNaN},
       {0.9, 0.556888678283, 0.144730498253},
       {4.17, 1.93188294159, 0.0629347602475}},
      // No heterozygotes: the fit runs on x = 0 and x = 2.
      {{0, 0, 2, 2, 0, 2, 2},
       {3.0, 4.5, 1.0, 9.0, 3.3, 0.2, 6.1},
       {1.4875, 0.432302459705, 0.0184179186178},
       {6.3934375, 2.54807691476, 0.0538857346904}},
  };
  for (const Case& c : cases) {
    Scratch s(c.codes.size());
    drm_scratch d = s.drm();
    const qtl_result a = drm_test_variant(c.codes.data(), c.values.data(), c.codes.size(), &d);
    const qtl_result b = svlm_test_variant(c.codes.data(), c.values.data(), c.codes.size());
    EXPECT_NEAR(a.beta, c.drm[0], 1e-6);
    EXPECT_NEAR(a.se, c.drm[1], 1e-6);
    EXPECT_NEAR(a.p, c.drm[2], 1e-6);
    EXPECT_NEAR(b.beta, c.svlm[0], 1e-5);
    EXPECT_NEAR(b.se, c.svlm[1], 1e-6);
    EXPECT_NEAR(b.p, c.svlm[2], 1e-6);
  }
}

TEST(VqtlTests, NoTestWithTooFewIndividualsOrOneGenotypeGroup) {
  const std::vector<std::vector<uint8_t>> codes = {{1, 1, 1, 1, 1}, {0, 2, 4, 4, 4}, {0, 4, 2, 4, 1}};
  const std::vector<double> y = {1, 2, 3, 4, 5};
  for (const auto& c : codes) {
    Scratch s(5);
    drm_scratch d = s.drm();
    std::vector<double> values = y;
    if (c[4] == 1) values[4] = kNaN;  // the third case keeps only two individuals
    EXPECT_TRUE(std::isnan(drm_test_variant(c.data(), values.data(), 5, &d).p));
    EXPECT_TRUE(std::isnan(svlm_test_variant(c.data(), values.data(), 5).p));
  }
}

TEST(VqtlTests, UnknownGenotypeCodeIsAnError) {
  const std::vector<uint8_t> codes = {0, 1, 3, 2};
  const std::vector<double> y = {1, 2, 3, 4};
  Scratch s(4);
  drm_scratch d = s.drm();
  drm_prepare(y.data(), 4, &d);
  double beta, se;
  uint32_t n;
  EXPECT_EQ(drm_fit(codes.data(), &d, &beta, &se, &n), -1);
  EXPECT_EQ(svlm_fit(codes.data(), y.data(), 4, &beta, &se, &n), -1);
}

// The cached |t| brackets must decide exactly as the p-value itself does.
TEST(VqtlThreshold, KeepsWhatTheFloatPValueKeeps) {
  for (float pthresh : {0.05f, 1e-6f, 0.5f, 0.999f}) {
    std::vector<double> lo(400), hi(400);
    vqtl_threshold t;
    vqtl_threshold_init(&t, pthresh, lo.data(), hi.data(), 400);
    for (uint32_t n : {3u, 4u, 12u, 301u, 500u}) {  // 500: beyond the cache
      for (double stat = 0; stat < 40; stat += 0.00731) {
        const double p = pT(stat, n - 2.0);
        const bool expected = p >= 0 && static_cast<float>(p) <= pthresh;
        ASSERT_EQ(vqtl_retained(&t, -stat, 1.0, n), expected) << pthresh << " " << n << " " << stat;
      }
    }
    // Near the threshold itself, on both sides.
    for (uint32_t n : {5u, 40u}) {
      vqtl_retained(&t, 1.0, 1.0, n);  // brackets the threshold of n - 2 degrees of freedom
      const double edge = hi[n - 2];
      ASSERT_GT(edge, 0);
      for (double f : {1 - 1e-9, 1 - 1e-14, 1.0, 1 + 1e-14, 1 + 1e-9}) {
        const double p = pT(edge * f, n - 2.0);
        EXPECT_EQ(vqtl_retained(&t, edge * f, 1.0, n), static_cast<float>(p) <= pthresh);
      }
    }
  }
  std::vector<double> lo(8), hi(8);
  vqtl_threshold all;
  vqtl_threshold_init(&all, 1.0f, lo.data(), hi.data(), 8);
  EXPECT_TRUE(vqtl_retained(&all, 0.0, 1.0, 5));        // p = 1
  EXPECT_FALSE(vqtl_retained(&all, 0.0, 0.0, 5));       // no test
  EXPECT_FALSE(vqtl_retained(&all, kNaN, kNaN, 5));
  EXPECT_FALSE(vqtl_retained(&all, 1.0, 1.0, 2));       // too few individuals
  vqtl_threshold strict;
  vqtl_threshold_init(&strict, 1e-8f, lo.data(), hi.data(), 8);
  EXPECT_TRUE(vqtl_retained(&strict, 2.0, 0.0, 5));     // an exact fit: p = 0
}

}  // namespace
