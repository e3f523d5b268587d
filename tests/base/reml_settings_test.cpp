#include "base/reml_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace {

RemlSettings priors(const char* shares, const char* variances) {
  RemlSettings s;
  s.priors = shares;
  s.priors_var = variances;
  return s;
}

TEST(RemlOptions, PriorListsKeepTheirOrderAndTheirBounds) {
  std::vector<double> h{9}, v{9};
  EFILE::read_reml_priors(priors("0,1", "0,2.5"), h, v);
  EXPECT_EQ(h, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(v, (std::vector<double>{0.0, 2.5}));
  EFILE::read_reml_priors(priors(nullptr, nullptr), h, v);
  EXPECT_TRUE(h.empty());
  EXPECT_TRUE(v.empty());
}

// Mended: a piece that is not a number used to be read as 0 by --zur and
// passed the range check; it is refused like a value out of range.
TEST(RemlOptions, OutOfRangeAndNonNumericPiecesAreRefusedMended) {
  const char* const shares =
      "Error:  --reml-priors\\. Prior values of variance explained should be between 0 and 1\\.";
  const char* const variances =
      "Error:  --reml-priors-var\\. Prior values of variance components should be over 0\\.";
  std::vector<double> h, v;
  VARN_EXPECT_FATAL(EFILE::read_reml_priors(priors("1.5", nullptr), h, v), shares);
  VARN_EXPECT_FATAL(EFILE::read_reml_priors(priors("0.25,abc", nullptr), h, v), shares);
  VARN_EXPECT_FATAL(EFILE::read_reml_priors(priors("0.2x", nullptr), h, v), shares);
  VARN_EXPECT_FATAL(EFILE::read_reml_priors(priors(nullptr, "0.3,-1"), h, v), variances);
  VARN_EXPECT_FATAL(EFILE::read_reml_priors(priors(nullptr, "nan"), h, v), variances);
}

}  // namespace
