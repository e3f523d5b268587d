// The correlation of one probe with every probe, the probe matrix by name,
// and which neighbours a DAVARI test leaves out.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "moment/davari_probe_test.h"
#include "moment/probe_correlation.h"
#include "moment_test_data.h"
#include "support/test_support.h"

using moment_test::fill_data_set;

TEST(ProbeCorrelation, cal_cor_counts_1e9_as_a_value_and_takes_larger_cells_as_zero) {
  Eigen::MatrixXd v(4, 2);
  v << 1, 1e9, -1, 1, 1e10, 1, 2, 1;
  EFILE::eInfo info;
  fill_data_set(&info, v, {});
  std::vector<double> r;
  EFILE::cal_cor(info, 0, r);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0], (1 + 1 + 0 + 4) / 3.0);
  EXPECT_DOUBLE_EQ(r[1], (1e9 - 1 + 0 + 2) / 3.0);
}

TEST(ProbeCorrelation, cal_cor_is_the_same_on_one_thread_and_on_four) {
  Eigen::MatrixXd v = moment_test::standardised(Eigen::MatrixXd::Random(50, 300));
  EFILE::eInfo info;
  fill_data_set(&info, v, {});
  const int threads = omp_get_max_threads();
  std::vector<double> one, four;
  omp_set_num_threads(1);
  EFILE::cal_cor(info, 7, one);
  omp_set_num_threads(4);
  EFILE::cal_cor(info, 7, four);
  omp_set_num_threads(threads);
  EXPECT_EQ(one, four);
  EXPECT_NEAR(one[7], 1.0, 1e-12);
}

TEST(ProbeCorrelation, make_x_fills_missing_cells_with_the_probe_mean) {
  Eigen::MatrixXd v(4, 3);
  v << 1, 1e9, 5, 3, 1e10, 5, 1e9, 1e10, 5, 5, 1e10, 5;
  EFILE::eInfo info;
  fill_data_set(&info, v, {});
  Eigen::MatrixXd X;
  testing::internal::CaptureStdout();
  EFILE::MakeX(info, {"p1", "p0", "p2"}, X);
  const std::string out = testing::internal::GetCapturedStdout();
  Eigen::MatrixXd expected(4, 3);
  expected << 0, 1, 5, 0, 3, 5, 0, 3, 5, 0, 5, 5;
  EXPECT_EQ(X, expected);
  EXPECT_NE(out.find("WARNING: 100.000000 % of the values in probe p1 are missing.\n"), std::string::npos);
  EXPECT_NE(out.find("WARNING: 25.000000 % of the values in probe p0 are missing.\n"), std::string::npos);
  EXPECT_EQ(out.find("probe p2"), std::string::npos);
  EFILE::MakeX(info, {}, X);
  EXPECT_EQ(X.rows(), 4);
  EXPECT_EQ(X.cols(), 0);
  VARN_EXPECT_FATAL(EFILE::MakeX(info, {"p9"}, X), "ERROR: probe p9 can't be found.");
}

TEST(DavariExclusion, window_edges) {
  // The tested probe at chr 1, 100000; a 50 kb window.
  std::vector<EFILE::ASSOCRLT> rows(6);
  const int chr[] = {1, 1, 1, 1, 2, 1};
  const int bp[] = {100000, 150000, 150001, 50000, 100000, 49999};
  for (int k = 0; k < 6; ++k) rows[k].chr = chr[k], rows[k].bp = bp[k];
  std::vector<EFILE::DavariComponent> comps(2);
  comps[0].members = {0, 1};
  comps[0].ids = {"t", "a"};
  comps[1].members = {2, 3, 4, 5};
  comps[1].ids = {"b", "c", "d", "e"};
  const auto excluded = EFILE::window_exclusions(rows, comps, 0, 50000);
  EXPECT_EQ(excluded[0], (std::vector<std::string>{"t", "a"}));
  EXPECT_EQ(excluded[1], (std::vector<std::string>{"c"}));
}

TEST(DavariExclusion, correlation_threshold_sign_and_the_tested_probe) {
  // a and c orthogonal, each with mean 0 and unit sample variance; probe k
  // is rho_k a + sqrt(1 - rho_k^2) c, so its r with a is rho_k.
  Eigen::VectorXd a(4), c(4);
  a << 1, 1, -1, -1;
  c << 1, -1, 1, -1;
  a /= std::sqrt(4.0 / 3);
  c /= std::sqrt(4.0 / 3);
  const double rho[] = {1, std::sqrt(0.6001), -std::sqrt(0.6001), std::sqrt(0.5999), 0.2};
  Eigen::MatrixXd v(4, 5);
  for (int k = 0; k < 5; ++k) v.col(k) = rho[k] * a + std::sqrt(1 - rho[k] * rho[k]) * c;
  EFILE::eInfo info;
  fill_data_set(&info, v, {});
  const std::vector<int> component_of = {0, 0, 1, 1, 1};
  std::vector<EFILE::CorrelatedProbe> found;
  auto excluded = EFILE::correlation_exclusions(info, component_of, 2, 0, 0.6, found);
  EXPECT_EQ(excluded[0], (std::vector<std::string>{"p0", "p1"}));
  EXPECT_EQ(excluded[1], (std::vector<std::string>{"p2"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_NEAR(found[2].r, -std::sqrt(0.6001), 1e-12);
  // At a threshold of 1 nothing else passes, but the tested probe is still
  // left out of its own matrices.
  excluded = EFILE::correlation_exclusions(info, component_of, 2, 0, 1.0, found);
  EXPECT_EQ(excluded[0], (std::vector<std::string>{"p0"}));
  EXPECT_TRUE(excluded[1].empty());
}
