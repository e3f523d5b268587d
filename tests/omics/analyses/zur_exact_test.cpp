// The ZUR-exact scan on an in-memory data set: per-probe REML with the
// standardised probe as a fixed effect, probes that cannot be tested, and
// the same results on one thread and on eight.
//
// Reference numbers: OMP_NUM_THREADS=1 /usr/bin/python3
// tests/tools/matrix_reml_reference.py, section "probe scan" (direct
// maximisation of the restricted log-likelihood with [X, probe]).
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/threads.h"
#include "omics/analyses/zur_exact.h"
#include "reml/eigen_basis_reml.h"
#include "reml/matrix_reml_fixture.h"
#include "support/test_support.h"

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

std::string last_output;  // standard output of the last scan

const double kB[] = {-0.2026112874, 0.231314127551, 0.511173665298,
                     0.108756261515, 0.029670446122, 0.136876151882};
const double kSe[] = {0.246970087718, 0.240477787445, 0.23183446176,
                      0.25291663181, 0.256200725117, 0.255184862489};

// Probes 0-4: columns 0-4 of the generator's matrix; probe 5: column 5 with
// individuals 3 and 17 missing; probe 6 constant; probe 7 one value only.
struct ScanData {
  matrix_reml_fixture::Data d;
  EFILE::eInfo info;
  MatrixXd U;
  VectorXd e;
};

ScanData scan_data() {
  ScanData s;
  s.d = matrix_reml_fixture::make_data(40);
  const int n = 40, m = 8;
  EFILE::eInfo& info = s.info;
  info.indi_count = n;
  info.probe_count = m;
  for (int i = 0; i < n; ++i) info.indi_keep.push_back(i);
  info.values.assign(static_cast<std::size_t>(n) * m, EFILE::MISSING_VALUE);
  for (int p = 0; p < m; ++p) {
    info.probe_keep.push_back(p);
    info.probe_id.push_back("cg" + std::to_string(p));
    for (int i = 0; i < n; ++i) {
      double v = p < 6 ? s.d.Z(i, p) : 7.5;
      if ((p == 5 && (i == 3 || i == 17)) || (p == 7 && i != 11)) v = EFILE::MISSING_VALUE;
      info.values[static_cast<std::size_t>(p) * n + i] = v;
    }
  }
  EFILE::eigen_decompose_relationship(s.d.A0, s.U, s.e);
  return s;
}

EFILE::ZurExactResults scan(const ScanData& s, int threads) {
  omp_set_num_threads(threads);
  testing::internal::CaptureStdout();
  EFILE::ZurExactResults r =
      EFILE::zur_exact_scan(s.info, s.d.y, s.d.X, s.U, s.e, RemlFitSettings{});
  last_output = testing::internal::GetCapturedStdout();
  omp_set_num_threads(1);
  return r;
}

}  // namespace

class ZurExactScanTest : public ::testing::Test {
 protected:
  void SetUp() override { apply_thread_count(1); }
};

TEST_F(ZurExactScanTest, probe_effects_match_numpy_reml_with_the_probe_as_fixed_effect) {
  ScanData s = scan_data();
  EFILE::ZurExactResults r = scan(s, 1);
  // The fit stops once the components change by less than 1e-4 (relative)
  // and reads b at the components where its last iteration started, so b
  // carries an error of that order times its sensitivity to them: compared
  // on the scale of its standard error.
  for (int p = 0; p < 6; ++p) {
    ASSERT_EQ(r.outcome[p], EFILE::ProbeOutcome::tested) << p;
    EXPECT_NEAR(r.b[p], kB[p], 1e-3 * kSe[p]) << p;
    EXPECT_NEAR(r.se[p], kSe[p], 1e-4 * kSe[p]) << p;
    const double z = kB[p] / kSe[p];
    EXPECT_NEAR(r.p[p], std::erfc(std::fabs(z) / std::sqrt(2.0)), 1e-3) << p;
  }
}

TEST_F(ZurExactScanTest, constant_and_single_value_probes_are_left_untested_and_the_scan_goes_on) {
  ScanData s = scan_data();
  EFILE::ZurExactResults r = scan(s, 2);
  EXPECT_EQ(r.outcome[6], EFILE::ProbeOutcome::no_variance);
  EXPECT_EQ(r.outcome[7], EFILE::ProbeOutcome::too_few_values);
  for (int p : {6, 7}) EXPECT_EQ(r.p[p], 2.0) << p;
  EXPECT_NE(last_output.find("ERROR: no variance of probe cg6.\n"), std::string::npos);
  EXPECT_NE(last_output.find("ERROR: too many missing values in probe cg7.\n"), std::string::npos);
  EXPECT_EQ(r.outcome[5], EFILE::ProbeOutcome::tested);
}

TEST_F(ZurExactScanTest, eight_threads_give_the_serial_results) {
  ScanData s = scan_data();
  // More probes than threads, in uneven blocks that start and end inside
  // the chunks in which probes are rotated: repeat the probes.
  const int repeats = 25;
  std::vector<int32_t> keep;
  for (int r = 0; r < repeats; ++r)
    for (int p = 0; p < 8; ++p) keep.push_back(p);
  s.info.probe_keep = keep;
  EFILE::ZurExactResults serial = scan(s, 1);
  EFILE::ZurExactResults parallel = scan(s, 8);
  for (std::size_t i = 0; i < keep.size(); ++i) {
    EXPECT_EQ(serial.outcome[i], parallel.outcome[i]) << i;
    EXPECT_EQ(serial.b[i], parallel.b[i]) << i;
    EXPECT_EQ(serial.se[i], parallel.se[i]) << i;
    EXPECT_EQ(serial.p[i], parallel.p[i]) << i;
  }
}

TEST_F(ZurExactScanTest, standardised_probe_has_mean_zero_and_unit_sd_over_present_values) {
  ScanData s = scan_data();
  VectorXd x;
  ASSERT_EQ(EFILE::standardise_probe(s.info, 5, x), EFILE::ProbeOutcome::tested);
  EXPECT_EQ(x[3], 0.0);
  EXPECT_EQ(x[17], 0.0);
  EXPECT_NEAR(x.sum(), 0.0, 1e-12);
  EXPECT_NEAR(x.squaredNorm() / 37.0, 1.0, 1e-12);  // 38 present values
}

TEST_F(ZurExactScanTest, an_error_in_a_worker_ends_the_run_after_the_loop_with_its_message) {
  // Nine individuals: every fit refuses the sample size from inside the
  // parallel loop; the scan reports the first such error once it is over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScanData s = scan_data();
  s.info.indi_keep.resize(9);
  const VectorXd y = s.d.y.head(9);
  const MatrixXd X = s.d.X.topRows(9);
  const MatrixXd A0 = s.d.A0.topLeftCorner(9, 9);
  MatrixXd U;
  VectorXd e;
  EFILE::eigen_decompose_relationship(A0, U, e);
  auto run = [&] {
    omp_set_num_threads(4);
    EFILE::zur_exact_scan(s.info, y, X, U, e, RemlFitSettings{});
  };
  VARN_EXPECT_FATAL(run(), "Error: sample size is too small\\.");
}
