// The exact linear scan on the fixture against statsmodels OLS on each
// probe's present rows, and its untested probes.
#include <omp.h>

#include <cmath>
#include <cstring>

#include <cstdio>

#include "assoc_test_util.h"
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
