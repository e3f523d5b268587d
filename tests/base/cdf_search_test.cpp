#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "base/cdf_search.h"

namespace {

SearchSettings range(double small, double big) {
  SearchSettings s;
  s.small = small;
  s.big = big;
  return s;
}

}  // namespace

TEST(BracketingSearch, FindsRootsOfIncreasingAndDecreasingFunctions) {
  struct {
    double start, small, big, root;
    double (*f)(double);
  } cases[] = {
      {5.0, 0.0, 1e300, 2.0, [](double x) { return x * x * x - 8.0; }},
      {5.0, 0.0, 1e300, 1e6, [](double x) { return 1e6 - x; }},  // steps out upwards
      {5.0, -1e300, 1e300, -3.5, [](double x) { return std::tanh(x + 3.5); }},
      {0.7, 0.0, 1.0, 1.0 / 3.0, [](double x) { return 1.0 / 3.0 - x; }},
  };
  for (const auto& c : cases) {
    double x = c.start;
    int evaluations = 0;
    SearchResult r = search_monotone(range(c.small, c.big), &x, [&](double v, double* fx) {
      ++evaluations;
      *fx = c.f(v);
      return true;
    });
    EXPECT_EQ(r.status, 0) << c.root;
    EXPECT_NEAR(x, c.root, 1e-8 * std::fabs(c.root)) << c.root;
    EXPECT_LT(evaluations, 200);
  }
}

TEST(BracketingSearch, ReportsWhichSideTheRootLiesOnWhenNotInRange) {
  // qleft: the root lies below the range; qhi: the function is above zero
  // there.
  struct {
    double (*f)(double);
    unsigned long qleft, qhi;
  } cases[] = {
      {[](double x) { return x + 1.0; }, 1, 1},    // increasing, positive at small
      {[](double x) { return x - 20.0; }, 0, 0},   // increasing, negative at big
      {[](double x) { return -x - 1.0; }, 1, 0},   // decreasing, negative at small
      {[](double x) { return 20.0 - x; }, 0, 1},   // decreasing, positive at big
  };
  for (const auto& c : cases) {
    double x = 5.0;
    SearchResult r = search_monotone(range(0.0, 10.0), &x, [&](double v, double* fx) {
      *fx = c.f(v);
      return true;
    });
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.qleft, c.qleft);
    EXPECT_EQ(r.qhi, c.qhi);
  }
}

TEST(BracketingSearch, StopsWhenTheEvaluationAsksTo) {
  double x = 5.0;
  int calls = 0;
  SearchResult r = search_monotone(range(0.0, 10.0), &x, [&](double v, double* fx) {
    *fx = v - 3.0;
    return ++calls < 3;
  });
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(calls, 3);
}

TEST(BracketingSearch, StartOutsideTheRangeEndsTheRunWithStatusOne) {
  // The library's stop used to exit with status 0, reporting a failure as
  // success; it now ends the run with status 1.
  EXPECT_EXIT(
      {
        double x = 20.0;
        search_monotone(range(0.0, 10.0), &x, [](double v, double* fx) {
          *fx = v;
          return true;
        });
      },
      ::testing::ExitedWithCode(1), "SMALL, X, BIG not monotone in INVR");
}

TEST(ZeroFinder, ConvergesInsideTheBracketAndReportsFailures) {
  double x = 0.0;
  SearchResult r = search_bracket(0.0, 1.0, 1e-50, 1e-8, &x, [](double v, double* fx) {
    *fx = std::cos(v) - v;
    return true;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(x, 0.7390851332151607, 1e-8);

  // qleft: |f| is smaller at the lower end; qhi: f is above zero.
  struct {
    double (*f)(double);
    unsigned long qleft, qhi;
  } fails[] = {
      {[](double v) { return -1.0 - v; }, 1, 0},
      {[](double v) { return v - 5.0; }, 0, 0},
      {[](double v) { return 1.0 + v; }, 1, 1},
      {[](double v) { return 5.0 - v; }, 0, 1},
  };
  for (const auto& c : fails) {
    SearchResult f = search_bracket(0.0, 1.0, 1e-50, 1e-8, &x, [&](double v, double* fx) {
      *fx = c.f(v);
      return true;
    });
    EXPECT_EQ(f.status, -1);
    EXPECT_EQ(f.qleft, c.qleft);
    EXPECT_EQ(f.qhi, c.qhi);
  }
}

TEST(ZeroFinder, KeepsTheBracketWhenFunctionValuesAreTiny) {
  // f takes values near 1e-165 around its root: the product of two of them
  // underflows, which must not be read as "same sign".
  double x = 0.0;
  SearchResult r = search_bracket(590.0, 790.0, 1e-50, 1e-8, &x, [](double v, double* fx) {
    *fx = 1e-160 * (std::exp(-(v - 729.78)) - 1.0) * (v < 729.78 ? 1.0 : 1e-4);
    return true;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(x, 729.78, 1e-8 * 729.78);
}
