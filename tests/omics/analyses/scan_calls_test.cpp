// The scans as other analyses call them: no output prefix, extra covariates
// appended to the covariate design, rows returned in probe order.
#include <cmath>

#include "assoc_test_util.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/association_scans.h"

namespace {

using assoc_refs::kProbes;
using assoc_test::near_rel;

class ScanCalls : public assoc_test::AssocTest {
 protected:
  // The fixture's data set holds no covariates of its own, so its covariate
  // design is the intercept alone; the other four columns come as extra
  // covariates.
  void load(bool case_control) {
    assoc_test::load_fixture(&info_, &X_, case_control);
    // Column 0 of X_ is the intercept, which the scan's own design already supplies; passing it
    // again would give the design two identical columns.
    extra_ = X_.rightCols(X_.cols() - 1);
  }
  EFILE::eInfo info_;
  Eigen::MatrixXd X_, extra_;
};

// Both linear scans run on one loaded info_ with no reload between them, so the second half also
// relies on the first scan leaving the data usable.
TEST_F(ScanCalls, LinearScansReturnRowsWithExtraCovariates) {
  load(false);
  std::vector<EFILE::ASSOCRLT> rows;
  testing::internal::CaptureStdout();
  EFILE::testLinear(rows, nullptr, info_, extra_, false, true);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Adding additional covariates...\n"), std::string::npos);
  EXPECT_NE(said.find("Results of 25 probes have been returned.\n"), std::string::npos);
  ASSERT_EQ(rows.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(kProbes[i].name);
    EXPECT_STREQ(rows[i].probe_id, kProbes[i].name);
    // The count and the untested flag are compared before the skip below, so they must hold for
    // probes without reference statistics too.
    EXPECT_EQ(rows[i].nmiss, kProbes[i].n_used);
    EXPECT_EQ(EFILE::is_untested(rows[i]), !kProbes[i].has_linear);
    if (!kProbes[i].has_linear) continue;
    EXPECT_TRUE(near_rel(rows[i].beta, kProbes[i].linear[0], 1e-6));
    EXPECT_TRUE(near_rel(rows[i].se, kProbes[i].linear[1], 1e-6));
    EXPECT_TRUE(near_rel(rows[i].pval, kProbes[i].linear[2], 1e-6));
  }
  // The same vector goes to the next scan, so the first scan's rows are released before it is
  // reused.
  EFILE::free_assoclist(rows);

  EFILE::testLinear_fast(rows, nullptr, info_, extra_, false, false);
  ASSERT_EQ(rows.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(kProbes[i].name);
    // This scan reports no t statistic or R2: both fields hold -9 on tested and untested rows
    // alike.
    EXPECT_EQ(rows[i].tstat, -9);
    EXPECT_EQ(rows[i].rsq, -9);
    // Counted from the 40 individuals less the probe's missing values: 5 missing would give 35.
    EXPECT_EQ(rows[i].nmiss, 40 - kProbes[i].n_missing);
    if (!kProbes[i].has_fast) continue;
    EXPECT_TRUE(near_rel(rows[i].beta, kProbes[i].fast[0], 1e-6));
    EXPECT_TRUE(near_rel(rows[i].pval, kProbes[i].fast[2], 1e-6));
  }
  EFILE::free_assoclist(rows);
}

TEST_F(ScanCalls, LogisticRowsHoldTheOddsRatio) {
  load(true);
  std::vector<EFILE::ASSOCRLT> rows;
  EFILE::testLogit(rows, nullptr, info_, extra_);
  ASSERT_EQ(rows.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(kProbes[i].name);
    // Here the two unused fields hold 0, not the -9 of the fast linear scan.
    EXPECT_EQ(rows[i].tstat, 0);
    EXPECT_EQ(rows[i].rsq, 0);
    if (!kProbes[i].has_logit) {
      // An untested row carries an odds ratio of 1, which is exp(0) or no effect, so beta alone
      // cannot mark it as untested; se is -9.
      EXPECT_EQ(rows[i].beta, 1);
      EXPECT_EQ(rows[i].se, -9);
      EXPECT_TRUE(EFILE::is_untested(rows[i]));
      continue;
    }
    EXPECT_TRUE(near_rel(rows[i].beta, kProbes[i].logit[0], 1e-5));
    EXPECT_TRUE(near_rel(rows[i].se, kProbes[i].logit[1], 1e-5));
    EXPECT_TRUE(near_rel(rows[i].pval, kProbes[i].logit[2], 1e-5));
  }
  EFILE::free_assoclist(rows);
}

TEST_F(ScanCalls, ExtraCovariatesWithTheWrongRowCountEndTheRun) {
  load(false);
  std::vector<EFILE::ASSOCRLT> rows;
  // One row fewer than the 40 individuals; the message has to name both numbers.
  const Eigen::MatrixXd short_extra = extra_.topRows(39);
  VARN_EXPECT_FATAL(EFILE::testLinear(rows, nullptr, info_, short_extra, false, false),
                    "ERROR: the row number of the additional covariates matrix 39 is not "
                    "identical with the individual number 40\\.");
}

}  // namespace
