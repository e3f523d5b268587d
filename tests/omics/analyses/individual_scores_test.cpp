// The individual scores over more individuals than one block of the
// computation, checked against closed forms.
#include <gtest/gtest.h>

#include <omp.h>

#include <vector>

#include "omics/analyses/individual_scores.h"
#include "omics/data/small_data_test.h"

using namespace EFILE;
using omics_test::SmallDataTest;

namespace {

class IndividualScores : public SmallDataTest {};

}  // namespace

TEST_F(IndividualScores, EveryIndividualAveragesItsPresentWeightedValues) {
  // 150 individuals, three probes: x(i, k) = i + k, weights 1, 2 and -1.
  // Probe 1 lacks every seventh individual, probe 2 individuals 100 and
  // on. A missing value is left out (the count shrinks), or with
  // impute-mean replaced by the probe's mean over its present values.
  const uint32_t n = 150;
  std::vector<double> values(3 * n);
  double sum = 0;
  int present = 0;
  for (uint32_t i = 0; i < n; ++i) {
    values[i] = i;
    values[n + i] = i % 7 == 0 ? MISSING_VALUE : i + 1.0;
    values[2 * n + i] = i >= 100 ? MISSING_VALUE : i + 2.0;
    if (i % 7 != 0) {
      sum += i + 1.0;
      ++present;
    }
  }
  const double mean = sum / present;
  load(n, values);
  const std::vector<double> weights{1, 2, -1};
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    for (bool impute : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, impute " << impute);
      std::vector<double> scores;
      std::vector<int> counts;
      calculateProfile(&info, weights, scores, counts, impute);
      ASSERT_EQ(scores.size(), n);
      for (uint32_t i = 0; i < n; ++i) {
        const bool lacks_1 = i % 7 == 0 && !impute, lacks_2 = i >= 100 && !impute;
        const double x1 = i % 7 == 0 ? mean : i + 1.0;
        const double x2 = i >= 100 ? 51.5 : i + 2.0;  // the mean of 2 .. 101
        const double want_sum = i + (lacks_1 ? 0 : 2 * x1) - (lacks_2 ? 0 : x2);
        const int want_count = 3 - lacks_1 - lacks_2;
        EXPECT_EQ(counts[i], want_count) << i;
        EXPECT_NEAR(scores[i], want_sum / want_count, 1e-12) << i;
      }
    }
  }
}
