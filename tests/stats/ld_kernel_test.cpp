#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "base/log.h"
#include "stats/ld_kernel.h"

namespace {

const int kM = 6, kN = 40;

// Variable-major float data; variable 4 copies variable 1 and variable 5 is
// variable 2 negated (the same formulas as tests/tools/ld_reference.py).
std::vector<float> fixture() {
  std::vector<float> x(kM * kN);
  for (int i = 0; i < kM; ++i) {
    for (int k = 0; k < kN; ++k) {
      float v;
      if (i == 4) {
        v = x[1 * kN + k];
      } else if (i == 5) {
        v = -x[2 * kN + k];
      } else {
        v = static_cast<float>((i * 7 + k * k + k * (i + 1)) % 3) + 0.25f * static_cast<float>((k * (i + 2)) % 5);
      }
      x[i * kN + k] = v;
    }
  }
  return x;
}

}  // namespace

TEST(LdKernel, MatchesNumpyCorrcoefAtThePackedPositions) {
  // numpy.corrcoef of the float32 fixture, in packed order:
  //   /usr/bin/python3 tests/tools/ld_reference.py
  const double expected[] = {0.35074586444835704, -0.37624465135640267, 0.5142664785148209,
                             0.9409984153698656,  0.3774983800208114,   -0.4567559422757506,
                             0.35074586444835704, 1.0,                  0.5142664785148209,
                             0.3774983800208114,  0.37624465135640267,  -0.5142664785148209,
                             -1.0,                0.4567559422757506,   -0.5142664785148209};
  std::vector<float> x = fixture();
  const int saved = thread_num;
  for (int threads : {1, 3}) {
    thread_num = threads;
    std::vector<double> r(kM * (kM - 1) / 2, -7.0);
    LD::_calc_ld(r.data(), x.data(), kM, kN);
    for (int i = 1; i < kM; ++i) {
      for (int j = 0; j < i; ++j) {
        int64_t pos = LD::packed_position(i, j);
        EXPECT_NEAR(r[pos], expected[pos], 2e-6) << i << " " << j << " threads " << threads;
      }
    }
    // Later parallel work runs on thread_num threads.
    EXPECT_EQ(omp_get_max_threads(), threads);
  }
  thread_num = saved;
}

TEST(LdKernel, SmallCounts) {
  std::vector<float> x = fixture();
  std::vector<double> r(2, -7.0);
  LD::_calc_ld(r.data(), x.data(), 1, kN);  // one variable: nothing written
  EXPECT_EQ(r[0], -7.0);
  LD::_calc_ld(r.data(), x.data(), 2, kN);  // two: one value, at position 0
  EXPECT_NEAR(r[0], 0.35074586444835704, 2e-6);
  EXPECT_EQ(r[1], -7.0);
}

TEST(LdKernel, PositionsAreSixtyFourBit) {
  // Row 70000 starts beyond 2^31.
  EXPECT_EQ(LD::packed_position(70000, 5), int64_t{70000} * 69999 / 2 + 5);
  EXPECT_GT(LD::packed_position(70000, 0), int64_t{1} << 31);
}
