/*
 * Checks the vector statistics, correlations, standardising and smallest-value search against
 * numpy figures or values worked out by hand. The small tables are paired by position and shared
 * as constants, while functions that work in place get a local vector. Much of the weight lies on
 * the edges: empty and single-element input, constant data, missing values and ties, where the
 * results are 0, NaN or a fatal error depending on the function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/vector_utils.h"
#include "support/test_support.h"

namespace {

// numpy values: /usr/bin/python3 tests/tools/base_distributions_reference.py
const std::vector<double> kX = {2.5, -1.0, 4.0, 0.5, 3.0, 7.25};
const std::vector<double> kY = {1.0, 0.0, 2.5, -2.0, 4.0, 6.0};
// The weights add up to 9 and the weighted values to 19.5, hence the mean of 2.1667 below.
const std::vector<double> kW = {1.0, 2.0, 0.5, 1.5, 3.0, 1.0};

TEST(VectorStatistics, MatchNumpyOnSmallTable) {
  EXPECT_DOUBLE_EQ(sum(kX), 16.25);
  EXPECT_DOUBLE_EQ(mean(kX), 2.7083333333333335);
  EXPECT_NEAR(var(kX), 8.210416666666665, 1e-13);            // x.var(ddof=1)
  EXPECT_NEAR(cov(kX, kY), 7.170833333333333, 1e-13);        // np.cov(x, y)[0, 1]
  EXPECT_NEAR(weight_mean(kX, kW), 2.1666666666666665, 1e-14);  // np.average(x, weights=w)
  EXPECT_NEAR(cor(kX, kY), 0.871725011844073, 1e-14);        // np.corrcoef(x, y)[0, 1]
  // The raw sum of squares, without centring.
  EXPECT_DOUBLE_EQ(ssy(kX), 85.0625);
  // Not ssy divided by n: it is the squared sum over n, 16.25 * 16.25 / 6 = 44.0104. ssy minus msy
  // is therefore the centred sum of squares, 41.052, and a fifth of that is the variance above.
  EXPECT_NEAR(msy(kX), 44.010416666666664, 1e-13);
  EXPECT_DOUBLE_EQ(median(kX), 3.0);  // np.sort(x)[n // 2]
}

// The guards differ by function: var gives 0 for one element and for none, while cov gives 0 for
// empty input but NaN for a single pair. Callers cannot rely on one convention.
TEST(VectorStatistics, SmallAndEmptyVectors) {
  const std::vector<double> empty, one = {4.0};
  EXPECT_EQ(sum(empty), 0.0);
  EXPECT_TRUE(std::isnan(mean(empty)));
  EXPECT_EQ(var(one), 0.0);
  EXPECT_EQ(var(empty), 0.0);
  EXPECT_EQ(cov(empty, empty), 0.0);
  EXPECT_TRUE(std::isnan(cov(one, one)));
  EXPECT_TRUE(std::isnan(weight_mean(empty, empty)));
  EXPECT_EQ(ssy(empty), 0.0);
  EXPECT_TRUE(std::isnan(msy(empty)));
  EXPECT_TRUE(std::isnan(median(empty)));
}

TEST(VectorStatistics, MedianIsUpperMiddleAndLeavesInputAlone) {
  std::vector<double> even = {4, 1, 3, 2};
  EXPECT_EQ(median(even), 3.0);
  // The sorting must happen on a copy; the caller's order is unchanged.
  EXPECT_EQ(even, (std::vector<double>{4, 1, 3, 2}));
  EXPECT_EQ(median({9, 5, 7, 1, 3}), 5.0);
}

// A single pair or a constant vector has no spread to divide by; the answer is 0 and not NaN.
TEST(VectorStatistics, CorrelationDegenerateCases) {
  EXPECT_EQ(cor(std::vector<double>{1.0}, std::vector<double>{2.0}), 0.0);
  EXPECT_EQ(cor(std::vector<double>{2, 2, 2}, std::vector<double>{1, 5, 3}), 0.0);
}

TEST(VectorStatistics, FatalPaths) {
  VARN_EXPECT_FATAL(cor(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2, 3, 4}),
                    "Error: The lengths of x and y do not match\\.");
  // Empty input ends the run with the message for unequal lengths, although both lengths are 0.
  VARN_EXPECT_FATAL(cor(std::vector<double>{}, std::vector<double>{}),
                    "Error: The lengths of x and y do not match\\.");
  VARN_EXPECT_FATAL(weight_mean({1, 2}, {1}), "ERROR: different size of x and weight\\.");
}

TEST(VectorStatistics, CovRejectsShorterSecondVector) {
  VARN_EXPECT_FATAL(cov({1, 2, 3}, {1, 2}), "ERROR: the second vector is shorter");
}

TEST(ColumnVectorCorrelation, ThreeForms) {
  Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(kX.data(), 6);
  Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(kY.data(), 6);
  EXPECT_NEAR(cor(x, y, false, false), 0.871725011844073, 1e-13);
  Eigen::VectorXd xc = x.array() - x.mean(), yc = y.array() - y.mean();
  // The third argument says that the vectors are centred already, so the result equals the one
  // from the raw data.
  EXPECT_NEAR(cor(xc, yc, true, false), 0.871725011844073, 1e-13);
  // With the fourth argument set, the division by the standard deviations is left out: the result
  // is the sum of products over n - 1, here the covariance.
  EXPECT_NEAR(cor(xc, yc, false, true), 7.170833333333333, 1e-13);

  Eigen::MatrixXd Y(6, 2);
  // The comma initialiser fills row by row, so column 0 is 1, 0, 2.5, -2, 4, 6, the same as kY.
  Y << 1, 2, 0, -1, 2.5, 3, -2, 0.5, 4, 1, 6, 2;
  Eigen::VectorXd out;
  cor(out, x, Y, false, true);
  ASSERT_EQ(out.size(), 2);
  // Nothing is centred in this form: the products of x with column 0 add up to 67, and 67 / 5 =
  // 13.4.
  EXPECT_NEAR(out[0], 13.4, 1e-13);  // Y.T @ x / (n - 1)
  EXPECT_NEAR(out[1], 7.15, 1e-13);
}

TEST(ColumnVectorCorrelation, FailuresGoToScreenOnly) {
  Eigen::VectorXd a(3), b(4);
  a.setOnes();
  b.setOnes();
  Eigen::MatrixXd Y(4, 2);
  Y.setOnes();
  Eigen::VectorXd out;
  VARN_EXPECT_FATAL(cor(a, b, false, false), "The lenght of vectors not match\\.\n");
  VARN_EXPECT_FATAL(cor(out, a, Y, false, true), "The lenght not match\\.\n");
  // b has as many elements as Y has rows, so the length check passes and the refusal comes from
  // the flags.
  VARN_EXPECT_FATAL(cor(out, b, Y, false, false), "NOT IMPLEMENTED\\.\n");
}

// Huge values, 1e9 and up in these tests, mark missing entries. The mean uses the present ones,
// but the divisor is n - 1 over all elements: 1 and 3 have mean 2 and squares adding to 2, and 2 /
// (3 - 1) gives a deviation of 1. Counting two elements would give 0.7071 instead of 1.
TEST(Standardise, MissingValuesBecomeZeroAndScaleUsesAllElements) {
  std::vector<double> v = {1, 3, 1e10};
  standardise(v, true);
  EXPECT_DOUBLE_EQ(v[0], -1.0);
  EXPECT_DOUBLE_EQ(v[1], 1.0);
  EXPECT_EQ(v[2], 0.0);

  // numpy: centre on the present values, zero the missing, divide by std(ddof=1)
  std::vector<double> w = {3.0, 1e10, -2.0, 5.5, 1e10};
  standardise(w, true);
  const double expected[] = {0.3086066999241839, 0.0, -1.543033499620919, 1.2344267996967353, 0.0};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[i], expected[i], 1e-14) << i;

  std::vector<double> centre_only = {2, 4, 1e9};
  standardise(centre_only, false);
  EXPECT_EQ(centre_only, (std::vector<double>{-1, 1, 0}));
}

// No spread, no present value, or a single element: each leaves nothing to divide by, and the
// result must be zeros, not NaN.
TEST(Standardise, ConstantAndAllMissingGiveZeros) {
  std::vector<double> c = {5, 5, 5, 5};
  standardise(c, true);
  EXPECT_EQ(c, (std::vector<double>{0, 0, 0, 0}));
  std::vector<double> m = {1e10, 2e9};
  standardise(m, true);
  EXPECT_EQ(m, (std::vector<double>{0, 0}));
  std::vector<double> one = {7};
  standardise(one, true);
  EXPECT_EQ(one, (std::vector<double>{0}));
}

TEST(BottomIndices, KeepsSmallestInSlotOrder) {
  std::vector<int> out;
  const std::vector<double> v = {5, 1, 4, 1, 3};
  get_bottom_indices(out, v, 2);
  // The result holds positions, not values, and is not sorted. Positions 0 and 1 fill the two
  // slots; 2 and then 3 take over the slot of the larger value, which leaves 3, 1.
  EXPECT_EQ(out, (std::vector<int>{3, 1}));
  // Asking for more than there is returns every position.
  get_bottom_indices(out, v, 7);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3, 4}));
  get_bottom_indices(out, v, 0);
  EXPECT_TRUE(out.empty());
  get_bottom_indices(out, v, -3);
  EXPECT_TRUE(out.empty());
  // Equal values never displace a kept one: the first 3 (position 1) stays.
  get_bottom_indices(out, {9, 3, 8, 3, 3, 0}, 2);
  // Position 5 (value 0) takes the first slot, while position 4 (value 3) displaces nothing.
  EXPECT_EQ(out, (std::vector<int>{5, 1}));
}

TEST(BottomIndices, AgreesWithSortOnLargerInput) {
  std::vector<double> v;
  // The remainders repeat after 101 steps; the small term, below 0.2 in total, breaks those ties
  // without reordering different remainders, so the 15 smallest are unique.
  for (int i = 0; i < 200; ++i) v.push_back(std::fmod(i * 37.0, 101.0) + i * 1e-3);
  std::vector<int> out;
  get_bottom_indices(out, v, 15);
  std::vector<int> order(v.size());
  for (int i = 0; i < 200; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return v[a] < v[b]; });
  // Slot order is not value order, so both lists are sorted by position and compared as sets.
  std::sort(out.begin(), out.end());
  std::vector<int> expected(order.begin(), order.begin() + 15);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(out, expected);
}

TEST(BottomIndices, EmptyInputIsFatal) {
  std::vector<int> out;
  VARN_EXPECT_FATAL(get_bottom_indices(out, {}, 1), "Error: no element found in the vector\\.");
}

TEST(IndexAndFloatHelpers, UniqueAndPredicates) {
  std::vector<int> v = {3, 1, 3, 2, 1};
  // Works in place and leaves the values sorted as well as distinct.
  getUnique(v);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
  // 0.1 + 0.2 misses 0.3 by about 5.6e-17 and must pass; the next pair differs by about 1.1e-15
  // and must not. The tolerance lies between the two.
  EXPECT_TRUE(FloatEqual(0.1 + 0.2, 0.3));
  EXPECT_FALSE(FloatEqual(1.0, 1.0 + 1e-15));
  EXPECT_TRUE(realnum(-3.5));
  EXPECT_FALSE(realnum(std::nan("")));
  EXPECT_FALSE(realnum(-HUGE_VAL));
}

}  // namespace
