#include <gtest/gtest.h>

#include <cmath>

#include "base/cdf_chisq_t.h"

namespace {

struct Call {
  int which;
  double p, q, x, df;
};
struct Outcome {
  int status;
  double bound;
};

Outcome run_chi(Call c) {
  int status = -99;
  double bound = -99;
  cdfchi(&c.which, &c.p, &c.q, &c.x, &c.df, &status, &bound);
  return {status, bound};
}
Outcome run_t(Call c) {
  int status = -99;
  double bound = -99;
  cdft(&c.which, &c.p, &c.q, &c.x, &c.df, &status, &bound);
  return {status, bound};
}

}  // namespace

TEST(ChiSquareDriver, StatusAndBoundCodes) {
  struct {
    Call call;
    Outcome expected;
  } cases[] = {
      {{0, 0.5, 0.5, 1, 1}, {-1, 1}},
      {{4, 0.5, 0.5, 1, 1}, {-1, 3}},
      {{2, -0.1, 0.5, 1, 1}, {-2, 0}},
      {{3, 1.1, 0.5, 1, 1}, {-2, 1}},
      {{2, 1.0, 0.0, 1, 1}, {-3, 0}},
      {{2, 0.5, 1.5, 1, 1}, {-3, 1}},
      {{1, 0, 0, -1, 1}, {-4, 0}},
      {{3, 0.5, 0.5, -1, 1}, {-4, 0}},
      {{1, 0, 0, 1, 0}, {-5, 0}},
      {{2, 0.5, 0.5, 1, -2}, {-5, 0}},
      {{2, 0.6, 0.5, 1, 1}, {3, 1}},
      // X = 0 has lower tail 0 for every DF: no DF reaches P = 0.5.
      {{3, 0.5, 0.5, 0, 1}, {1, 1e-300}},
      // At the top of the DF search, DF = X = 1e300, the incomplete gamma
      // ratio cannot be formed.
      {{3, 0.5, 0.5, 1e300, 1}, {10, -99}},
  };
  for (const auto& c : cases) {
    Outcome o = run_chi(c.call);
    EXPECT_EQ(o.status, c.expected.status) << c.call.which << " " << c.call.p << " " << c.call.q;
    EXPECT_EQ(o.bound, c.expected.bound) << c.call.which << " " << c.call.p << " " << c.call.q;
  }
  // The checks are made in their order: which first, then P, Q, X, DF, P + Q.
  EXPECT_EQ(run_chi({2, -1, -1, -1, -1}).status, -2);
  EXPECT_EQ(run_chi({3, 0.5, 0.7, -1, -1}).status, -4);
}

TEST(TDriver, StatusAndBoundCodes) {
  struct {
    Call call;
    Outcome expected;
  } cases[] = {
      {{0, 0.5, 0.5, 1, 1}, {-1, 1}},
      {{4, 0.5, 0.5, 1, 1}, {-1, 3}},
      {{2, 0.0, 1.0, 1, 1}, {-2, 0}},
      {{2, 1.1, 0.5, 1, 1}, {-2, 1}},
      {{2, 1.0, 0.0, 1, 1}, {-3, 0}},
      {{2, 0.5, 1.5, 1, 1}, {-3, 1}},
      {{1, 0, 0, -1e300, 0}, {-5, 0}},
      {{2, 0.5, 0.5, 1, -2}, {-5, 0}},
      {{3, 0.6, 0.5, 1, 1}, {3, 1}},
      // The upper tail beyond t = 2 never falls to 0.01, whatever the DF.
      {{3, 0.99, 0.01, 2, 1}, {2, 1e10}},
  };
  for (const auto& c : cases) {
    Outcome o = run_t(c.call);
    EXPECT_EQ(o.status, c.expected.status) << c.call.which << " " << c.call.p << " " << c.call.q;
    EXPECT_EQ(o.bound, c.expected.bound) << c.call.which << " " << c.call.p << " " << c.call.q;
  }
}

TEST(ChiSquareDriver, InverseSearchesRecoverTheirArguments) {
  for (double df : {0.3, 1.0, 4.5, 60.0, 2500.0}) {
    for (double x : {0.01, 1.0, 7.5, 90.0, 3000.0}) {
      int which = 1, status;
      double p, q, bound, xx = x, d = df;
      cdfchi(&which, &p, &q, &xx, &d, &status, &bound);
      ASSERT_EQ(status, 0);
      if (q < 1e-300 || p < 1e-300 || q == 1.0 || p == 1.0) continue;
      which = 2;
      double xs = -1;
      cdfchi(&which, &p, &q, &xs, &d, &status, &bound);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(xs, x, 2e-8 * x) << df << " " << x;
      // DF is searched only where the tail is not flat in DF.
      if (p < 1e-8 || q < 1e-8) continue;
      which = 3;
      double ds = -1;
      cdfchi(&which, &p, &q, &xx, &ds, &status, &bound);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(ds, df, 2e-7 * df) << df << " " << x;
    }
  }
}

TEST(TDriver, InverseSearchesRecoverTheirArguments) {
  for (double df : {0.5, 1.0, 3.0, 25.0, 400.0}) {
    for (double t : {-40.0, -2.0, -0.1, 0.3, 1.5, 9.0}) {
      int which = 1, status;
      double p, q, bound, tt = t, d = df;
      cdft(&which, &p, &q, &tt, &d, &status, &bound);
      ASSERT_EQ(status, 0);
      which = 2;
      double ts = 0;
      cdft(&which, &p, &q, &ts, &d, &status, &bound);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(ts, t, 2e-8 * std::fabs(t)) << df << " " << t;
      if (std::fabs(t) < 1.0) continue;  // the tails barely move with DF there
      which = 3;
      double ds = -1;
      cdft(&which, &p, &q, &tt, &ds, &status, &bound);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(ds, df, 1e-6 * df) << df << " " << t;
    }
  }
}

TEST(TDriver, LowerAndUpperTailsAreSymmetric) {
  // Student t with 1 DF is Cauchy: P(T <= t) = 1/2 + atan(t)/pi.
  for (double t : {-30.0, -1.0, 0.0, 0.5, 7.0}) {
    int which = 1, status;
    double p, q, bound, tt = t, df = 1.0;
    cdft(&which, &p, &q, &tt, &df, &status, &bound);
    EXPECT_NEAR(p, 0.5 + std::atan(t) / M_PI, 1e-15) << t;
    EXPECT_NEAR(p + q, 1.0, 1e-15) << t;
  }
}
