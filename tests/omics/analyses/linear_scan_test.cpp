// The exact linear scan on the fixture against statsmodels OLS on each
// probe's present rows, and its untested probes.
#include <omp.h>

#include <cmath>
#include <cstring>

#include <cstdio>

#include "assoc_test_util.h"
#include "base/threads.h"
#include "omics/analyses/association_scans.h"

namespace {

using assoc_refs::kProbes;
using assoc_test::near_rel;

class LinearScan : public assoc_test::AssocTest {};

TEST_F(LinearScan, MatchesOlsOnPresentRowsWithWaldChiSquareP) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    const auto tests = EFILE::linear_probe_tests(info, X, reverse, nullptr);
    ASSERT_EQ(tests.size(), 25u);
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const auto& ref = kProbes[i];
      SCOPED_TRACE(ref.name);
      EXPECT_EQ(tests[i].n_used, ref.n_used);
      ASSERT_EQ(tests[i].tested, ref.has_linear);
      if (!ref.has_linear) continue;
      const double* want = reverse ? ref.reverse : ref.linear;
      EXPECT_TRUE(near_rel(tests[i].b, want[0], 1e-6));
      EXPECT_TRUE(near_rel(tests[i].se, want[1], 1e-6));
      // The chi-square p, not the t p-value of OLS (P01: 0.00258 against 0.00485).
      EXPECT_TRUE(near_rel(tests[i].p, want[2], 1e-6));
    }
  }
}

// A probe missing for some individuals is fitted on the others alone: the
// same numbers as the full fit on a data set without those individuals.
TEST_F(LinearScan, ProbeWithMissingValuesEqualsFitWithoutThoseIndividuals) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  const auto with_gaps = EFILE::linear_probe_tests(info, X, false, nullptr);
  // P07 (row 6) misses five individuals; give every other probe the same gaps.
  const int n = static_cast<int>(info.indi_count);
  for (int p = 0; p < 25; ++p)
    for (int i = 0; i < n; ++i)
      if (!EFILE::is_present(info.values[6 * n + i])) info.values[p * n + i] = EFILE::MISSING_VALUE;
  const auto all_gaps = EFILE::linear_probe_tests(info, X, false, nullptr);
  EXPECT_EQ(all_gaps[6].b, with_gaps[6].b);
  EXPECT_EQ(all_gaps[6].se, with_gaps[6].se);
  EXPECT_EQ(all_gaps[0].n_used, 35);
  EXPECT_NE(all_gaps[0].b, with_gaps[0].b);
}

TEST_F(LinearScan, SameBitsOnOneAndOnEightThreads) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  // Enough probes for many blocks: the fixture's probes repeated.
  const uint64_t n = info.indi_count;
  std::vector<double> values = info.values;
  for (int copy = 0; copy < 40; ++copy) values.insert(values.end(), info.values.begin(), info.values.end());
  info.values = values;
  info.probe_keep.clear();
  for (int p = 0; p < static_cast<int>(values.size() / n); ++p) {
    info.probe_keep.push_back(p);
    if (p >= 25) {
      info.probe_id.push_back("C" + std::to_string(p));
      info.probe_gene.push_back("NA");
      info.probe_chr.push_back(1);
      info.probe_bp.push_back(p);
      info.probe_strand.push_back('+');
    }
  }
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto one = EFILE::linear_probe_tests(info, X, false, nullptr);
  omp_set_num_threads(8);
  const auto eight = EFILE::linear_probe_tests(info, X, false, nullptr);
  omp_set_num_threads(saved);
  ASSERT_EQ(one.size(), eight.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(std::memcmp(&one[i].b, &eight[i].b, sizeof(double)), 0) << i;
    EXPECT_EQ(std::memcmp(&one[i].se, &eight[i].se, sizeof(double)), 0) << i;
    EXPECT_EQ(one[i].tested, eight[i].tested) << i;
  }
}

// Without covariates, a probe of 0.5 for every individual gives a singular
// [1, x]'[1, x]: the probe is untested and the scan goes on.
TEST_F(LinearScan, ConstantProbeWithoutCovariatesIsUntestedNotFatal) {
  EFILE::eInfo info;
  EFILE::init_einfo(&info);
  const int n = 100;
  for (int i = 0; i < n; ++i) {
    info.indi_keep.push_back(i);
    info.indi_pheno.push_back(std::sin(i * 0.7));
  }
  info.indi_count = n;
  for (int p = 0; p < 2; ++p) {
    info.probe_keep.push_back(p);
    for (int i = 0; i < n; ++i) info.values.push_back(p == 0 ? 0.5 : std::cos(i * 1.3));
  }
  const Eigen::MatrixXd X = Eigen::MatrixXd::Ones(n, 1);
  const auto tests = EFILE::linear_probe_tests(info, X, false, nullptr);
  EXPECT_FALSE(tests[0].tested);
  EXPECT_EQ(tests[0].n_used, n);
  EXPECT_TRUE(tests[1].tested);
}

// The probe's fit on its present individuals equals the fit of the same
// probe, then complete, on a data set of just those individuals: a probe
// with a few missing values (its cross-products downdated from the shared
// ones) and one with most of them missing (summed over its rows).
TEST_F(LinearScan, ProbeWithGapsEqualsCompleteFitOnItsIndividuals) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  const int n = static_cast<int>(info.indi_count);
  for (int gaps : {3, n - 12}) {
    SCOPED_TRACE(gaps);
    EFILE::eInfo holed = info;
    for (int i = 0; i < gaps; ++i) holed.values[0 * n + (i * 7) % n] = EFILE::MISSING_VALUE;
    std::vector<int32_t> present;
    for (int i = 0; i < n; ++i)
      if (EFILE::is_present(holed.values[i])) present.push_back(i);
    ASSERT_EQ(static_cast<int>(present.size()), n - gaps);
    EFILE::eInfo only = holed;
    only.indi_keep = present;
    const Eigen::MatrixXd X_only = X(present, Eigen::all);
    for (bool reverse : {false, true}) {
      const auto with_gaps = EFILE::linear_probe_tests(holed, X, reverse, nullptr);
      const auto complete = EFILE::linear_probe_tests(only, X_only, reverse, nullptr);
      ASSERT_TRUE(with_gaps[0].tested && complete[0].tested);
      EXPECT_EQ(with_gaps[0].n_used, n - gaps);
      EXPECT_TRUE(near_rel(with_gaps[0].b, complete[0].b, 1e-9));
      EXPECT_TRUE(near_rel(with_gaps[0].se, complete[0].se, 1e-9));
    }
  }
}

// Missing rows that hold most of a covariate's sum of squares (one
// individual with a value of 1e7 where the others are below 100) must not be
// subtracted from the shared cross-products: what is left would keep only
// the digits the outlier did not cancel (b was off by a relative 1e-6, in the printed digits).
TEST_F(LinearScan, DroppedRowsThatDominateACrossProductAreNotDowndated) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  const int n = static_cast<int>(info.indi_count);
  ASSERT_GE(X.cols(), 2);
  X(0, 1) = 1e7;
  for (int i : {0, 5, 9}) info.values[0 * n + i] = EFILE::MISSING_VALUE;
  std::vector<int32_t> present;
  for (int i = 0; i < n; ++i)
    if (EFILE::is_present(info.values[i])) present.push_back(i);
  EFILE::eInfo only = info;
  only.indi_keep = present;
  const Eigen::MatrixXd X_only = X(present, Eigen::all);
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    const auto with_gaps = EFILE::linear_probe_tests(info, X, reverse, nullptr);
    const auto complete = EFILE::linear_probe_tests(only, X_only, reverse, nullptr);
    ASSERT_TRUE(with_gaps[0].tested && complete[0].tested);
    EXPECT_TRUE(near_rel(with_gaps[0].b, complete[0].b, 1e-9)) << with_gaps[0].b << " " << complete[0].b;
    EXPECT_TRUE(near_rel(with_gaps[0].se, complete[0].se, 1e-9)) << with_gaps[0].se << " " << complete[0].se;
  }
}

// A probe that varies but lies in the span of the covariates on its
// individuals gives a singular cross-product matrix: untested, whether it
// is complete, has a few gaps or has most values missing. (As the response
// of the reverse scan it leaves M alone and is fitted exactly.)
TEST_F(LinearScan, ProbeInTheSpanOfTheCovariatesIsUntested) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  const int n = static_cast<int>(info.indi_count);
  const int gaps[] = {0, 3, n - 12};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < n; ++i)
      info.values[p * n + i] = i < gaps[p] ? EFILE::MISSING_VALUE : 2.0 * X(i, 1) - X(i, 3) + 0.5;
  const auto tests = EFILE::linear_probe_tests(info, X, false, nullptr);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(tests[p].tested);
    EXPECT_EQ(tests[p].n_used, n - gaps[p]);
  }
  EXPECT_EQ(tests[3].tested, assoc_refs::kProbes[3].has_linear);
}

// Near the eigenvalue cut the eigenvalues of M = [X, x]'[X, x] decide. A
// probe scaled by f has its smallest eigenvalue shrink with f; the scale
// giving 1.5e-8 (found here by bisection with Eigen's eigen-solver) must be
// tested, with b and se scaled by 1/f and p unchanged, and the scale giving
// 0.5e-8 untested. For a complete probe and for one with gaps (P07).
TEST_F(LinearScan, NearTheEigenvalueCutTheEigenvaluesDecide) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  const int n = static_cast<int>(info.indi_count);
  for (int probe : {0, 6}) {
    SCOPED_TRACE(probe);
    ASSERT_TRUE(assoc_refs::kProbes[probe].has_linear);
    std::vector<Eigen::Index> rows;
    for (int i = 0; i < n; ++i)
      if (EFILE::is_present(info.values[probe * n + i])) rows.push_back(i);
    Eigen::VectorXd x(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) x(r) = info.values[probe * n + rows[r]];
    const Eigen::MatrixXd XR = X(rows, Eigen::all);
    auto smallest_eigenvalue = [&](double f) {
      SerialAlgebra serial;  // tiny products: no BLAS threads
      Eigen::MatrixXd D(XR.rows(), XR.cols() + 1);
      D << XR, f * x;
      return Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(D.transpose() * D).eigenvalues().minCoeff();
    };
    auto scale_for = [&](double lambda) {
      double lo = -12, hi = 0;  // log10 f
      for (int it = 0; it < 100; ++it) {
        const double mid = 0.5 * (lo + hi);
        (smallest_eigenvalue(std::pow(10.0, mid)) < lambda ? lo : hi) = mid;
      }
      return std::pow(10.0, hi);
    };
    const auto plain = EFILE::linear_probe_tests(info, X, false, nullptr);
    for (double lambda : {1.5e-8, 0.5e-8}) {
      SCOPED_TRACE(lambda);
      const double f = scale_for(lambda);
      ASSERT_NEAR(smallest_eigenvalue(f), lambda, 1e-3 * lambda);
      EFILE::eInfo scaled = info;
      for (int i = 0; i < n; ++i)
        if (EFILE::is_present(scaled.values[probe * n + i])) scaled.values[probe * n + i] *= f;
      const auto tests = EFILE::linear_probe_tests(scaled, X, false, nullptr);
      ASSERT_EQ(tests[probe].tested, lambda > 1e-8);
      if (!tests[probe].tested) continue;
      EXPECT_TRUE(near_rel(tests[probe].b * f, plain[probe].b, 1e-6));
      EXPECT_TRUE(near_rel(tests[probe].se * f, plain[probe].se, 1e-6));
      EXPECT_TRUE(near_rel(tests[probe].p, plain[probe].p, 1e-6));
    }
  }
}

// Both linear scans: collinear covariates end the run once, before any
// probe, instead of leaving every probe untested.
TEST_F(LinearScan, CollinearCovariatesEndTheRunBeforeAnyProbe) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  Eigen::MatrixXd collinear(X.rows(), X.cols() + 1);
  collinear << X, X.col(3) + X.col(4);  // the two indicators add up to "not high"
  // The inversion writes the singular matrix to <out>.H.mat; a fixed name,
  // since the death test runs in a re-executed copy of the binary.
  std::string prefix = testing::TempDir() + "varn_linear_collinear";
  char* saved = outfileName;
  outfileName = prefix.data();
  const char* message =
      "ERROR: The matrix is not invertible\\. please check the correlation of the covariates\\.";
  VARN_EXPECT_FATAL(EFILE::linear_probe_tests(info, collinear, false, nullptr), message);
  VARN_EXPECT_FATAL(EFILE::fast_linear_probe_tests(info, collinear, false, nullptr), message);
  outfileName = saved;
  EXPECT_TRUE(testing_support::file_exists(prefix + ".H.mat"));
  std::remove((prefix + ".H.mat").c_str());
}

}  // namespace
