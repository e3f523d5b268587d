#include <gtest/gtest.h>

#include <vector>

#include "omics/data/einfo.h"
#include "qtl/qtl_scan_setup.h"
#include "support/test_support.h"

using namespace VQTL;

namespace {

// Four individuals (the third left out) and three probes: a constant one,
// one whose values are all missing and one that varies (over the kept
// individuals only when `third_varies` is false: then only the left-out
// individual differs).
EFILE::eInfo probes(double missing, bool third_varies) {
  EFILE::eInfo omics;
  omics.indi_count = 4;
  omics.indi_keep = {0, 1, 3};
  omics.probe_keep = {0, 1, 2};
  const double third[4] = {1, third_varies ? 2.0 : 1.0, 5, 1};
  omics.values = {3, 3, 3, 3, missing, missing, missing, missing,
                  third[0], third[1], third[2], third[3]};
  return omics;
}

}  // namespace

// A varying probe anywhere among the kept ones lets the scan run; without
// one the run ends with the reason.
TEST(QtlScanSetup, AVaryingProbeAnywhereIsEnough) {
  const double missing = EFILE::MISSING_VALUE;
  const EFILE::eInfo varies = probes(missing, true);
  EXPECT_EQ(kept_probes_that_vary(varies), (std::vector<char>{0, 0, 1}));
  require_a_varying_probe(varies, "test scan");

  const EFILE::eInfo constant = probes(missing, false);
  EXPECT_EQ(kept_probes_that_vary(constant), (std::vector<char>{0, 0, 0}));
  VARN_EXPECT_FATAL(require_a_varying_probe(constant, "test scan"),
                    "none of the 3 probes varies over the 3 individuals");
  EFILE::eInfo empty = probes(missing, false);
  empty.probe_keep = {1};
  VARN_EXPECT_FATAL(require_a_varying_probe(empty, "test scan"),
                    "every value of the 1 probes is missing for the 3 individuals");
}
