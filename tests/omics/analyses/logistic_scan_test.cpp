// The logistic scan on the fixture against statsmodels Logit on each probe's
// present rows, and its untested probes.
#include <cmath>

#include "assoc_test_util.h"
#include "omics/analyses/association_scans.h"

namespace {

using assoc_refs::kProbes;
using assoc_test::near_rel;

class LogisticScan : public assoc_test::AssocTest {};

TEST_F(LogisticScan, MatchesStatsmodelsLogit) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X, true);
  const auto tests = EFILE::logistic_probe_tests(info, X, nullptr);
  ASSERT_EQ(tests.size(), 25u);
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const auto& ref = kProbes[i];
    SCOPED_TRACE(ref.name);
    EXPECT_EQ(tests[i].n_used, ref.n_used);
    // P20 (constant), P21 (5 individuals for 6 columns) and P25 (none) are
    // untested: p carries the untested marker.
    ASSERT_EQ(tests[i].tested, ref.has_logit);
    if (!ref.has_logit) {
      EXPECT_EQ(tests[i].p, 2.0);
      continue;
    }
    EXPECT_TRUE(near_rel(std::exp(tests[i].b), ref.logit[0], 1e-5));
    EXPECT_TRUE(near_rel(tests[i].se, ref.logit[1], 1e-5));
    EXPECT_TRUE(near_rel(tests[i].p, ref.logit[2], 1e-5));
  }
}

// A probe that lies in the span of the covariates adds nothing to test; the
// pseudo-inverse of the fit would give it a coefficient all the same.
TEST_F(LogisticScan, ProbeEqualToACovariateIsUntested) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X, true);
  const uint64_t n = info.indi_count;
  for (uint64_t i = 0; i < n; ++i) info.values[i] = X(i, 2) - 3.0 * X(i, 4);
  const auto tests = EFILE::logistic_probe_tests(info, X, nullptr);
  EXPECT_FALSE(tests[0].tested);
  EXPECT_EQ(tests[0].p, 2.0);
  EXPECT_TRUE(tests[1].tested);
}

// Complete separation: the fit cannot converge to a finite estimate. The
// probe gets the failed-fit codes (se -9, p 1) or a finite result, never a
// number that is not one.
TEST_F(LogisticScan, SeparatedProbeGivesNoNonFiniteNumbers) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X, true);
  const uint64_t n = info.indi_count;
  for (uint64_t i = 0; i < n; ++i) info.values[i] = info.indi_pheno[i] + 0.001 * i;
  const auto tests = EFILE::logistic_probe_tests(info, X, nullptr);
  EXPECT_TRUE(std::isfinite(tests[0].b));
  EXPECT_TRUE(std::isfinite(tests[0].se));
  EXPECT_TRUE(std::isfinite(tests[0].p));
  if (!tests[0].tested) {
    EXPECT_EQ(tests[0].se, -9.0);
    EXPECT_EQ(tests[0].p, 1.0);
  }
}

}  // namespace
