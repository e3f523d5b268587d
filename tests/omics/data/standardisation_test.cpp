#include "omics/data/standardisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "small_data_test.h"

using namespace EFILE;
using omics_test::SmallDataDeathTest;
using omics_test::SmallDataTest;

namespace {

constexpr double NA = MISSING_VALUE;

// Counts the occurrences of `part` in `text`.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Standardisation : public SmallDataTest {
 protected:
  void TearDown() override {
    delete[] info.std_copy;
    loud = false;
    SmallDataTest::TearDown();
  }
  PresenceBits present;
  Eigen::MatrixXd X;
};

class StandardisationDeathTest : public SmallDataDeathTest {
 protected:
  PresenceBits present;
  Eigen::MatrixXd X;
};

}  // namespace

TEST_F(Standardisation, ProbeWithAMissingValue) {
  // Probe 0: 1, 2, 3 and a missing value (mean 2, SD 1); probe 1 complete.
  load(4, {1, 2, 3, NA, 4, 4, 8, 8});
  loud = true;
  std::string out = quiet([&] { std_probe(&info, present, true, X, true); });
  Eigen::MatrixXd expected(4, 2);
  const double s = std::sqrt(16.0 / 3);  // SD of 4, 4, 8, 8
  expected << -1, -2 / s, 0, -2 / s, 1, 2 / s, 0, 2 / s;
  EXPECT_TRUE(X.isApprox(expected, 1e-15)) << X;
  EXPECT_FALSE(present[3][0]);
  EXPECT_TRUE(present[3][1] && present[0][0]);
  EXPECT_EQ(count_of(out, "Note: missing values are replaced by the mean of a probe.\n"), 1);
  // The copy is taken after centring, before scaling, individual-major.
  ASSERT_NE(info.std_copy, nullptr);
  EXPECT_EQ(std::vector<double>(info.std_copy, info.std_copy + 8),
            (std::vector<double>{-1, -2, 0, -2, 1, 2, 0, 2}));
}

TEST_F(Standardisation, FewValuesOrNoSpreadAcrossMembers) {
  // Probe 0 constant, probe 1 with one present value, probe 2 all missing.
  const std::vector<double> values = {5, 5, 5, NA, 7, NA, NA, NA, NA};
  load(3, values);
  std_probe(&info, present, true, X, false);
  EXPECT_EQ(X, Eigen::MatrixXd::Zero(3, 3));

  // In place on the values: a constant probe is centred, not divided; the
  // single value becomes 0; missing values stay missing.
  load(3, values);
  stdprobe(&info);
  EXPECT_EQ(info.values, (std::vector<double>{0, 0, 0, NA, 0, NA, NA, NA, NA}));

  // standardises_sparse_probes_to_zero: the members that used to divide by
  // a zero spread give zeros, never NaN or inf.
  Eigen::MatrixXd Y(3, 3);
  Y << 5, NA, NA, 5, 7, NA, 5, NA, NA;
  std_probe_in_place(true, Y);
  EXPECT_EQ(Y, Eigen::MatrixXd::Zero(3, 3));
  // Rows of X: (5, NA, NA) and (5, NA, NA) hold one value each and become
  // 0; (5, 7, NA) is standardised over its two values.
  load(3, values);
  std_probe_ind(&info, present, true, X, false);
  Eigen::MatrixXd rows = Eigen::MatrixXd::Zero(3, 3);
  rows(1, 0) = -1 / std::sqrt(2.0);
  rows(1, 1) = 1 / std::sqrt(2.0);
  EXPECT_TRUE(X.isApprox(rows, 1e-15)) << X;
}

TEST_F(Standardisation, IterationStopsAtOnceOnStandardisedData) {
  // Every row and every column is a permutation of (c, c, -c, -c) with
  // c = sqrt(3)/2: mean 0 and SD 1 both ways.
  const double c = std::sqrt(3.0) / 2;
  load(4, {c, c, -c, -c, c, -c, c, -c, -c, c, -c, c, -c, -c, c, c});
  std::string out = quiet([&] { std_iteration(&info, present, X, true); });
  EXPECT_EQ(count_of(out, "Iteration"), 0);
  EXPECT_EQ(count_of(out, "Standardising each probe....\n"), 1);
  EXPECT_EQ(count_of(out, "Standardising each individual....\n"), 1);
  EXPECT_TRUE(ck_probe(X));
  EXPECT_TRUE(ck_indi(X));
  EXPECT_EQ(std::vector<double>(info.std_copy, info.std_copy + 16)[1], X(0, 1));
}

TEST_F(Standardisation, IterationThatNeverPassesRunsTenRoundsAndAProbeStep) {
  // Two probes: after each individual step every row of two values is
  // (c, -c), (-c, c) or (0, 0) with c = 1/sqrt(2), so no column of three
  // can have SD 1 and the check never passes. Individual 3 has no value:
  // its row ends as 0 and each individual step warns about it once.
  load(4, {1, 2, 4, NA, 3, 1, 2, NA});
  std::string out = quiet([&] { std_iteration(&info, present, X, false); });
  for (int k = 1; k <= 10; ++k)
    EXPECT_CONTAINS(out, "Iteration " + std::to_string(k) + " of standardisation.\n");
  EXPECT_EQ(count_of(out, "Iteration 11"), 0);
  EXPECT_EQ(count_of(out, "Standardising each probe....\n"), 12);
  EXPECT_EQ(count_of(out, "WARNING: Individual with all values missing found."), 11);
  EXPECT_TRUE(X.row(3).isZero());
  // After the last probe step the probes are exactly standardised.
  for (int j : {0, 1}) {
    const Eigen::VectorXd v = X.col(j).head(3);
    EXPECT_NEAR(v.mean(), 0, 1e-12);
    EXPECT_NEAR(std::sqrt(v.squaredNorm() / 2), 1, 1e-12);
  }
}

TEST_F(StandardisationDeathTest, IterationRefusesProbesWithoutTwoValues) {
  load(3, {1, 2, 3, NA, NA, NA});
  VARN_EXPECT_FATAL(std_iteration(&info, present, X, false),
                    "ERROR: Probe with all values missing found");
  load(3, {1, 2, 3, NA, 4, NA});
  VARN_EXPECT_FATAL(std_iteration(&info, present, X, false),
                    "ERROR: Probe with only one non-missing value found");
}

TEST_F(Standardisation, InPlacePassesRestoreMissingEntries) {
  Eigen::MatrixXd Y(3, 2);
  Y << 1, NA, 2, 4, 6, 8;
  std::string out = quiet([&] { std_probe_inplace(Y, true); });
  EXPECT_EQ(Y(0, 1), NA);
  // Column 1: 4 and 8 around 6, SD sqrt(8); column 0: 1, 2, 6, SD sqrt(7).
  EXPECT_NEAR(Y(1, 1), -2 / std::sqrt(8.0), 1e-15);
  EXPECT_NEAR(Y(0, 0), -2 / std::sqrt(7.0), 1e-15);
  EXPECT_CONTAINS(out, "Standardising each probe....\n");
  Eigen::MatrixXd empty;
  EXPECT_FALSE(ck_probe(empty));
  EXPECT_FALSE(ck_indi(empty));
}

// Fault mended: three values of 0.1 have the rounded mean
// 0.10000000000000002, so each centred value was -1.4e-17, above the cut
// of 1e-30, and scaling made the constant probe a column of -1s (an ORM of
// constant probes came out 0.44 for every pair instead of 0).
TEST_F(Standardisation, EqualValuesWhoseMeanIsRoundedBecomeZero) {
  ASSERT_NE((0.1 + 0.1 + 0.1) / 3, 0.1);
  const std::vector<double> values = {0.1, 0.1, 0.1, 0.7, NA, 0.7};
  for (bool scale : {true, false}) {
    load(3, values);
    std_probe(&info, present, scale, X, false);
    EXPECT_EQ(X, Eigen::MatrixXd::Zero(3, 2)) << scale;
    Eigen::MatrixXd Y(3, 2);
    Y << 0.1, 0.7, 0.1, NA, 0.1, 0.7;
    std_probe_in_place(scale, Y);
    EXPECT_EQ(Y, Eigen::MatrixXd::Zero(3, 2)) << scale;
  }
  load(3, values);
  stdprobe(&info);
  EXPECT_EQ(info.values, (std::vector<double>{0, 0, 0, 0, NA, 0}));
  std::vector<double> a(3, 0.1), b = {NA, 0.7, 0.7};
  double* cols[2] = {a.data(), b.data()};
  std::vector<int32_t> la, lb;
  std::vector<int32_t>* lists[2] = {&la, &lb};
  uint64_t present_count[2];
  standardise_columns(cols, 2, 3, present_count, lists);
  EXPECT_EQ(a, std::vector<double>(3, 0.0));
  EXPECT_EQ(b, std::vector<double>(3, 0.0));
}

TEST(StandardiseColumns, GivesTheBitsOfCentringThenScalingEachColumn) {
  // Columns with a few missing values, none, one present value, none
  // present, no spread, values far from 0 (where the order of the sums
  // shows in the last bits) and a -0 entry; taken one to four at a time.
  std::mt19937 gen(5);
  std::normal_distribution<double> value(0.0, 1.0);
  const int64_t len = 37;
  std::vector<std::vector<double>> columns;
  for (int c = 0; c < 4; ++c) {
    std::vector<double> v(len);
    for (double& x : v) x = 1e6 + 1e-3 * value(gen);
    if (c % 2 == 0) v[3] = v[17] = v[36] = NA;
    columns.push_back(v);
  }
  columns.push_back(std::vector<double>(len, NA));
  columns.push_back(std::vector<double>(len, NA));
  columns.back()[8] = 2.5;
  columns.push_back(std::vector<double>(len, 4.0));
  columns.push_back(std::vector<double>(len, 0.1));  // a mean that rounds away from 0.1
  columns.back()[5] = NA;
  columns.push_back(std::vector<double>(len, 0.0));
  columns.back()[0] = -0.0;
  columns.back()[1] = NA;
  for (int count = 1; count <= 4; ++count) {
    for (std::size_t first = 0; first + count <= columns.size(); first += count) {
      SCOPED_TRACE(testing::Message() << count << " from " << first);
      std::vector<std::vector<double>> got(columns.begin() + first, columns.begin() + first + count);
      std::vector<std::vector<int32_t>> lists(count);
      double* cols[4];
      std::vector<int32_t>* list_of[4];
      uint64_t present[4];
      for (int k = 0; k < count; ++k) {
        cols[k] = got[k].data();
        list_of[k] = &lists[k];
      }
      standardise_columns(cols, count, len, present, list_of);
      for (int k = 0; k < count; ++k) {
        std::vector<double> want = columns[first + k];
        std::vector<int64_t> missing;
        const uint64_t c = centre_entries(want.data(), len, 1, &missing);
        scale_entries(want.data(), len, 1, c);
        EXPECT_EQ(present[k], c);
        EXPECT_EQ(std::vector<int64_t>(lists[k].begin(), lists[k].end()), missing);
        for (int64_t i = 0; i < len; ++i) {
          EXPECT_EQ(std::signbit(got[k][i]), std::signbit(want[i])) << i;
          EXPECT_EQ(got[k][i], want[i]) << i;
        }
      }
    }
  }
}
