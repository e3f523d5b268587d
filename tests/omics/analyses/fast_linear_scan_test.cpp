// The fast linear scan on the fixture against statsmodels OLS after mean
// imputation (t p-values), its untested probes and its run-level errors.
#include <cmath>

#include "assoc_test_util.h"
#include "omics/analyses/association_scans.h"

namespace {

using assoc_refs::kProbes;
using assoc_test::near_rel;

class FastLinearScan : public assoc_test::AssocTest {};

// The two linear scans, for the cases both must handle alike.
using Scan = std::vector<EFILE::ProbeTest> (*)(const EFILE::eInfo&, const Eigen::MatrixXd&, bool,
                                               EFILE::ScanProgress*);
const Scan kLinearScans[] = {EFILE::fast_linear_probe_tests, EFILE::linear_probe_tests};

// The stored value of kept probe `probe` for kept individual `individual`.
double& cell(EFILE::eInfo& info, int probe, int individual) {
  return info.values[static_cast<uint64_t>(info.probe_keep[probe]) * info.indi_count +
                     static_cast<uint64_t>(info.indi_keep[individual])];
}

TEST_F(FastLinearScan, MatchesOlsAfterMeanImputation) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  const auto tests = EFILE::fast_linear_probe_tests(info, X, false, nullptr);
  ASSERT_EQ(tests.size(), 25u);
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const auto& ref = kProbes[i];
    SCOPED_TRACE(ref.name);
    EXPECT_EQ(tests[i].n_missing, ref.n_missing);
    EXPECT_EQ(tests[i].n_used, 40 - ref.n_missing);
    // P20 (constant) and P25 (no value) cannot be tested; P21 (5 values)
    // can, on its imputed values.
    ASSERT_EQ(tests[i].tested, ref.has_fast);
    if (!ref.has_fast) continue;
    EXPECT_TRUE(near_rel(tests[i].b, ref.fast[0], 1e-6));
    EXPECT_TRUE(near_rel(tests[i].se, ref.fast[1], 1e-6));
    EXPECT_TRUE(near_rel(tests[i].p, ref.fast[2], 1e-6));
  }
}

// Without missing values the fast scan's b and se are the exact scan's; its
// p is the t p-value, larger than the exact scan's chi-square p. Also on an
// odd number of individuals, where a probe's column in the block does not
// start on the vectors' alignment.
TEST_F(FastLinearScan, CompleteProbesGiveTheExactScansEstimates) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  for (int n : {40, 39}) {
    SCOPED_TRACE(n);
    if (n < EFILE::kept_individuals(info)) {
      info.indi_keep.pop_back();
      X = Eigen::MatrixXd(X.topRows(n));
    }
    for (bool reverse : {false, true}) {
      const auto fast = EFILE::fast_linear_probe_tests(info, X, reverse, nullptr);
      const auto exact = EFILE::linear_probe_tests(info, X, reverse, nullptr);
      for (int i : {0, 4, 15, 22}) {  // P01, P05, P16, P23: no missing value
        EXPECT_TRUE(near_rel(fast[i].b, exact[i].b, 1e-9)) << i;
        EXPECT_TRUE(near_rel(fast[i].se, exact[i].se, 1e-9)) << i;
        EXPECT_GT(fast[i].p, exact[i].p) << i;
      }
    }
  }
}

// A value that is not a number is missing like the marker, in both linear
// scans: the probe is tested as with the marker in its place (the fast scan
// imputes and counts it).
TEST_F(FastLinearScan, NotANumberIsAMissingValue) {
  for (Scan scan : kLinearScans) {
    EFILE::eInfo info;
    Eigen::MatrixXd X;
    assoc_test::load_fixture(&info, &X);
    // P01 (complete) loses one value; P03 has two missing already.
    cell(info, 0, 3) = 1e10;
    const auto marked = scan(info, X, false, nullptr);
    cell(info, 0, 3) = std::nan("");
    for (int i = 0; i < assoc_refs::kIndividuals; ++i)
      if (!EFILE::is_present(cell(info, 2, i))) cell(info, 2, i) = -std::nan("");
    const auto with_nan = scan(info, X, false, nullptr);
    for (int probe : {0, 2}) {
      SCOPED_TRACE(kProbes[probe].name);
      EXPECT_EQ(with_nan[probe].n_missing, marked[probe].n_missing);
      EXPECT_EQ(with_nan[probe].n_used, marked[probe].n_used);
      EXPECT_EQ(with_nan[probe].n_used, probe == 0 ? 39 : 38);
      ASSERT_TRUE(with_nan[probe].tested);
      EXPECT_EQ(with_nan[probe].b, marked[probe].b);
      EXPECT_EQ(with_nan[probe].se, marked[probe].se);
      EXPECT_EQ(with_nan[probe].p, marked[probe].p);
    }
  }
}

// A probe without missing values that lies in the span of the covariates
// (here 2 c1 - c2 + 3) has nothing left to test in either scan; the probe
// next to it is tested as before.
TEST_F(FastLinearScan, ProbeInTheCovariatesSpanIsNotTested) {
  for (Scan scan : kLinearScans) {
    EFILE::eInfo info;
    Eigen::MatrixXd X;
    assoc_test::load_fixture(&info, &X);
    const auto before = scan(info, X, false, nullptr);
    ASSERT_TRUE(before[0].tested);
    for (int i = 0; i < assoc_refs::kIndividuals; ++i) cell(info, 0, i) = 2 * X(i, 1) - X(i, 2) + 3;
    const auto after = scan(info, X, false, nullptr);
    EXPECT_FALSE(after[0].tested);
    EXPECT_EQ(after[0].n_used, 40);
    ASSERT_TRUE(after[1].tested);
    EXPECT_EQ(after[1].b, before[1].b);
    EXPECT_EQ(after[1].p, before[1].p);
  }
}

TEST_F(FastLinearScan, DesignWithoutARowPerIndividualEndsTheRun) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  Eigen::MatrixXd short_X = X.topRows(10);
  VARN_EXPECT_FATAL(EFILE::fast_linear_probe_tests(info, short_X, false, nullptr),
                    "Error: The row number of C and the length of y not match\\.");
}

}  // namespace
