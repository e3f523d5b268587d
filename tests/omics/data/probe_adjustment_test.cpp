#include "omics/data/probe_adjustment.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "omics/data/covariates.h"
#include "small_data_test.h"

using namespace EFILE;
using omics_test::InTempDir;
using omics_test::SmallDataDeathTest;
using omics_test::SmallDataTest;

namespace {

constexpr double NA = MISSING_VALUE;

class ProbeAdjustment : public SmallDataTest {
 protected:
  InTempDir dir{"adjprobe"};  // a singular design is written to varn.H.mat here
};

class ProbeAdjustmentDeathTest : public SmallDataDeathTest {
 protected:
  InTempDir dir{"adjprobe"};
};

// Probe 0: 1..10 with the fourth value missing (mean of the others 51/9);
// probe 1: 1..10 with three missing; probe 2: two missing.
std::vector<double> ten_by_three() {
  std::vector<double> v;
  for (int i = 0; i < 10; ++i) v.push_back(i == 3 ? NA : i + 1);
  for (int i = 0; i < 10; ++i) v.push_back(i < 3 ? NA : i + 1);
  for (int i = 0; i < 10; ++i) v.push_back(i < 2 ? NA : 2.0 * i);
  return v;
}

}  // namespace

TEST_F(ProbeAdjustment, InterceptOnlyExactFormCentresOnPresentValues) {
  load(10, ten_by_three());
  adjprobe(&info);
  std::vector<double> p0 = probe(0);
  EXPECT_EQ(p0[3], NA);
  for (int i : {0, 1, 2, 4, 9}) EXPECT_NEAR(p0[i], i + 1 - 51.0 / 9, 1e-12);
  std::vector<double> p1 = probe(1);
  EXPECT_EQ(p1[0], NA);
  EXPECT_NEAR(p1[9], 10 - 7.0, 1e-12);  // present 4..10, mean 7
}

TEST_F(ProbeAdjustment, FastFormFillsTheMeanAndWarnsAboveTwentyPercent) {
  load(10, ten_by_three());
  std::string out = quiet([&] { fast_adjprobe(&info); });
  // The filled value is the mean, whose residual under the intercept is 0.
  EXPECT_NEAR(probe(0)[3], 0, 1e-12);
  EXPECT_NEAR(probe(0)[0], 1 - 51.0 / 9, 1e-12);
  // Three of ten missing warns, two of ten does not.
  EXPECT_CONTAINS(out, "WARNING: 30.000000 % of the values in probe P1 are missing.\n");
  EXPECT_EQ(out.find("probe P2"), std::string::npos);
  EXPECT_EQ(out.find("probe P0"), std::string::npos);
}

TEST_F(ProbeAdjustment, CovariatesAreRegressedOut) {
  // y = 2 + 3 q exactly (one value missing): residuals 0 on the present
  // individuals, the missing one untouched.
  load(5, {5, 8, NA, 14, 17});
  info.qcovar_count = 1;
  info.qcovar_values = {1, 2, 3, 4, 5};
  adjprobe(&info);
  for (int i : {0, 1, 3, 4}) EXPECT_NEAR(probe(0)[i], 0, 1e-12);
  EXPECT_EQ(probe(0)[2], NA);
}

TEST_F(ProbeAdjustmentDeathTest, FailuresOfTheExactForm) {
  load(4, {NA, NA, NA, NA});
  VARN_EXPECT_FATAL(adjprobe(&info), "Error: The row number of C and the length of y do not match");
  // A quantitative covariate equal to twice another: C'C is singular.
  load(4, {1, 2, 3, 5});
  info.qcovar_count = 2;
  info.qcovar_values = {1, 2, 3, 4, 2, 4, 6, 8};
  VARN_EXPECT_FATAL(adjprobe(&info), "ERROR: Maybe there is multicollinearity in the covariates");
}

TEST_F(ProbeAdjustmentDeathTest, kernel_failure_inside_the_probe_loop_ends_the_run_with_its_message) {
  // Probes with a missing value are fitted on the threads. A singular C'C
  // is dumped to <out>.H.mat; when that file cannot be opened the kernel's
  // error must end the run in order (status 1 and its message), not escape
  // the worker threads.
  std::vector<double> values;
  for (int p = 0; p < 8; ++p)
    for (int i = 0; i < 6; ++i) values.push_back(i == p % 6 ? NA : p + i * i);
  load(6, values);
  info.qcovar_count = 2;
  info.qcovar_values = {1, 2, 3, 4, 5, 6, 2, 4, 6, 8, 10, 12};
  char out_name[] = "no_such_directory/out";
  char* saved = outfileName;
  outfileName = out_name;
  omp_set_num_threads(4);
  VARN_EXPECT_FATAL(adjprobe(&info), "error open file\\.");
  omp_set_num_threads(1);
  outfileName = saved;
}

TEST_F(ProbeAdjustment, AllMissingProbeBecomesZerosUnderTheFastForm) {
  load(4, {NA, NA, NA, NA});
  quiet([&] { fast_adjprobe(&info); });
  EXPECT_EQ(probe(0), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(ProbeAdjustmentDeathTest, FastFormRefusesADesignOfOtherRows) {
  load(4, {1, 2, 3, 4});
  Eigen::MatrixXd X = Eigen::MatrixXd::Ones(3, 1);
  Eigen::MatrixXd inverse = Eigen::MatrixXd::Constant(1, 1, 1.0 / 3);
  VARN_EXPECT_FATAL(fast_adjprobe(&info, X, inverse),
                    "Error: The row number of C and the length of y not match");
}
