#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "stats/ranks_qvalues.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The ranking rule element by element, every pair compared: the reference
// the sorting implementation must reproduce exactly.
std::vector<double> pairwise_ranks(const std::vector<double>& x) {
  std::vector<double> r(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double below = 0, equal = 0;
    for (double v : x) {
      if (v < x[i]) ++below;
      if (v == x[i]) ++equal;
    }
    r[i] = equal > 1 ? 1 + below + (equal - 1) / 2 : 1 + below;
  }
  return r;
}

}  // namespace

TEST(AverageRanks, TiesShareTheirAverageRank) {
  struct Case {
    std::vector<double> x, rank;
  };
  const std::vector<Case> cases{
      {{3, 1, 3, 2}, {3.5, 1, 3.5, 2}},
      {{5, 5, 5}, {2, 2, 2}},
      {{}, {}},
      // scipy.stats.rankdata([3.2, 1, 3.2, 2, 5, 5, 5, -1, 0]) (SciPy 1.10.1)
      {{3.2, 1, 3.2, 2, 5, 5, 5, -1, 0}, {5.5, 3, 5.5, 4, 8, 8, 8, 1, 2}},
      // A NaN ranks 1 and counts for nothing; -0 ties with 0.
      {{kNaN, 2, 0.0, -0.0, kNaN}, {1, 3, 1.5, 1.5, 1}},
  };
  for (const auto& c : cases) {
    std::vector<double> rank(2, 99.0);  // resized to the values
    getRank2R(c.x, rank);
    EXPECT_EQ(rank, c.rank);
  }
}

TEST(AverageRanks, SortingAgreesWithThePairwiseRule) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> level(0, 60);
  std::vector<double> x(3000);
  for (auto& v : x) {
    const int l = level(gen);
    v = l == 0 ? kNaN : l == 1 ? -std::numeric_limits<double>::infinity() : l * 0.25;
  }
  std::vector<double> rank(x.size());
  getRank2R(x, rank);
  EXPECT_EQ(rank, pairwise_ranks(x));
}

TEST(QValues, StepDownWithAverageRanksForTies) {
  struct Case {
    std::vector<double> p, q;
  };
  const std::vector<Case> cases{
      {{0.01, 0.04, 0.03, 0.2}, {0.04, 4.0 / 75, 4.0 / 75, 0.2}},
      {{0.02, 0.02, 0.5}, {0.04, 0.04, 0.5}},
      {{0.3}, {0.3}},
  };
  for (const auto& c : cases) {
    std::vector<double> q(10, 5.0);  // an earlier, longer use
    getQval(c.p, q);
    ASSERT_EQ(q.size(), c.p.size());
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], c.q[i], 1e-15) << i;
  }
}

// Tied largest p-values scaled by their average rank would exceed 1
// ((1, 1) -> 4/3); a q-value is a probability and stops at 1.
TEST(QValues, CappedAtOne) {
  std::vector<double> q;
  getQval({1, 1}, q);
  EXPECT_EQ(q, (std::vector<double>{1, 1}));
  getQval({0.9, 0.9, 0.9, 0.01}, q);
  EXPECT_EQ(q, (std::vector<double>{1, 1, 1, 0.04}));
}

// Failed (-9, NaN) and skipped (2) tests keep their marker and do not enter
// the ranks or the count. Valid part: statsmodels 0.13.5
// multipletests([0.01, 0.04, 0.03, 0.2], method='fdr_bh'), from
// /usr/bin/python3 tests/tools/small_stats_reference.py.
TEST(QValues, FailedOrSkippedTestsAreLeftOutOfTheRanking) {
  std::vector<double> q;
  getQval({0.01, -9.0, 0.04, 2.0, 0.03, 0.2, kNaN}, q);
  ASSERT_EQ(q.size(), 7u);
  EXPECT_NEAR(q[0], 0.04, 1e-15);
  EXPECT_EQ(q[1], -9.0);
  EXPECT_NEAR(q[2], 0.05333333333333334, 1e-15);
  EXPECT_EQ(q[3], 2.0);
  EXPECT_NEAR(q[4], 0.05333333333333334, 1e-15);
  EXPECT_NEAR(q[5], 0.2, 1e-15);
  EXPECT_TRUE(std::isnan(q[6]));

  getQval({-9.0, 2.0}, q);
  EXPECT_EQ(q, (std::vector<double>{-9.0, 2.0}));
}

// tests/data/qvalues_bh_1000.txt: 1000 tie-free p-values and their q-values
// from statsmodels multipletests(p, method='fdr_bh'), written by
// /usr/bin/python3 tests/tools/small_stats_reference.py --fixture.
TEST(QValues, MatchBenjaminiHochbergOfStatsmodels) {
  std::vector<double> p, expected;
  for (const auto& line : read_lines(test_data("qvalues_bh_1000.txt"))) {
    if (line.empty() || line[0] == '#') continue;
    double a, b;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &a, &b), 2) << line;
    p.push_back(a);
    expected.push_back(b);
  }
  ASSERT_EQ(p.size(), 1000u);
  std::vector<double> q;
  getQval(p, q);
  ASSERT_EQ(q.size(), p.size());
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], expected[i], 1e-12) << i;
}

TEST(QValues, NoPValuesEndTheRun) {
  std::vector<double> q;
  VARN_EXPECT_FATAL(getQval({}, q), "ERROR: no p-values found\\.");
}
