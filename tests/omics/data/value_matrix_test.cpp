// The value matrix storage: std::vector semantics for the cells a caller
// sees, on small (malloc) and large (mapped) buffers alike.
#include <gtest/gtest.h>

#include <vector>

#include "omics/data/value_matrix.h"

using EFILE::ValueMatrix;

namespace {

// Above the size at which buffers are mapped on their own.
constexpr std::size_t kLarge = (std::size_t(4) << 20) / sizeof(double) + 1000;

bool all_equal(const ValueMatrix& v, std::size_t from, std::size_t to, double value) {
  for (std::size_t i = from; i < to; ++i)
    if (v[i] != value) return false;
  return true;
}

TEST(ValueMatrix, GrowingAgainAfterShrinkingGivesZeroOrTheFillValue) {
  for (std::size_t n : {std::size_t(100), kLarge}) {
    SCOPED_TRACE(n);
    ValueMatrix v;
    v.resize(n);
    EXPECT_TRUE(all_equal(v, 0, n, 0.0));
    v.assign(n, 7.0);
    v.resize(n / 2);
    v.resize(n);  // within the capacity: the cells written before must be cleared
    EXPECT_TRUE(all_equal(v, 0, n / 2, 7.0));
    EXPECT_TRUE(all_equal(v, n / 2, n, 0.0));
    v.resize(n / 4);
    v.resize(n, -1.5);
    EXPECT_TRUE(all_equal(v, n / 4, n, -1.5));
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), 0u);
  }
}

TEST(ValueMatrix, OverwriteResizeKeepsCellsAndGrowthKeepsContents) {
  ValueMatrix v;
  v.resize_for_overwrite(kLarge);
  for (std::size_t i = 0; i < kLarge; ++i) v[i] = static_cast<double>(i);
  v.resize(2 * kLarge);  // moves to a bigger buffer
  EXPECT_EQ(v[kLarge - 1], static_cast<double>(kLarge - 1));
  EXPECT_TRUE(all_equal(v, kLarge, 2 * kLarge, 0.0));
  for (int k = 0; k < 5; ++k) v.push_back(k);
  EXPECT_EQ(v.size(), 2 * kLarge + 5);
  EXPECT_EQ(v.back(), 4.0);
}

TEST(ValueMatrix, BehavesLikeAVectorOfDoubles) {
  ValueMatrix v = {1, 2, 3};
  const std::vector<double> w{4, 5};
  v.insert(v.end(), w.begin(), w.end());
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5}));
  v.insert(v.begin() + 1, w.begin(), w.end());
  EXPECT_EQ(v, (std::vector<double>{1, 4, 5, 2, 3, 4, 5}));
  v.assign(3, 2);  // a count and a value, not two iterators
  EXPECT_EQ(v, (std::vector<double>{2, 2, 2}));
  const std::vector<double> back = v;
  EXPECT_EQ(back, (std::vector<double>{2, 2, 2}));
  ValueMatrix copy = v;
  copy[0] = 9;
  EXPECT_NE(copy, v);
  ValueMatrix moved = std::move(copy);
  EXPECT_EQ(moved[0], 9);
  v = w;
  EXPECT_EQ(v, w);
}

}  // namespace
