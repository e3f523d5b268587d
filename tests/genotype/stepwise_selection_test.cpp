#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text_utils.h"
#include "genotype/binfo.h"
#include "genotype/genotype_traits.h"
#include "genotype/plink_files.h"
#include "genotype/snp_assoc_tests.h"
#include "genotype/stepwise_selection.h"
#include "genotype_test_util.h"
#include "snp_assoc_fixture.h"
#include "snp_assoc_refs.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using genotype_test::InTempDir;
using snp_assoc_test::quiet;

namespace {

// The state the genotype driver hands to the selection: the marginal linear
// scan, and the trait replaced by its residuals on the covariate design.
class StepwiseSelection : public GenotypeTest {
 protected:
  void SetUp() override {
    GenotypeTest::SetUp();
    snp_assoc_test::load(&info, ".phen", true);
    quiet([&] {
      Eigen::MatrixXd none;
      testLinear(results, nullptr, &info, none);
      std::vector<Eigen::MatrixXd> no_list;
      Eigen::MatrixXd X;
      construct_X(&info, no_list, none, X);
      const Eigen::VectorXd y = included_trait(info);
      const Eigen::VectorXd e = y - X * X.colPivHouseholderQr().solve(y);
      for (std::size_t k = 0; k < info.indi_keep.size(); ++k) info.indi_pheno[info.indi_keep[k]] = e(k);
    });
    candidates.resize(results.size());
    std::iota(candidates.begin(), candidates.end(), 0);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int32_t a, int32_t b) { return results[a].pval < results[b].pval; });
  }
  void TearDown() override {
    free_assoclist(results);
    GenotypeTest::TearDown();
  }

  // SNP numbers (snp<k>) of positions into results, ascending.
  std::vector<int> snp_numbers(const std::vector<int32_t>& positions) const {
    std::vector<int> out;
    for (int32_t pos : positions) out.push_back(std::stoi(std::string(results[pos].snp_id).substr(3)));
    std::sort(out.begin(), out.end());
    return out;
  }

  bInfo info;
  std::vector<ASSOCRLT> results;
  std::vector<int32_t> candidates;
};
using StepwiseSelectionDeathTest = StepwiseSelection;

bool ascending_in(const std::vector<int32_t>& list, const std::vector<int32_t>& order) {
  std::vector<std::size_t> at;
  for (int32_t v : list) at.push_back(std::find(order.begin(), order.end(), v) - order.begin());
  return std::is_sorted(at.begin(), at.end());
}

}  // namespace

// Reference: an independent replica of the selection rules on the same
// fixture with statsmodels OLS p-values (tests/tools/make_snp_assoc_fixture.py).
// The trait has three causal SNPs (5, 12, 27) and a proxy (20) of 5 and 12
// that is the seed: the p-value steps drop it again once 12 has entered.
// Fault mended (the FailedSeed case): a failed marginal test (p -9) compared
// as the smallest p-value and made its SNP the seed.
TEST_F(StepwiseSelection, MatchesStatsmodelsReplica) {
  for (const snp_assoc_refs::Stepwise& c : snp_assoc_refs::stepwise_cases()) {
    SCOPED_TRACE(c.name);
    const bool failed_seed = std::string(c.name).rfind("FailedSeed", 0) == 0;
    const double seed_p = results[candidates[0]].pval;
    if (failed_seed) results[candidates[0]].pval = -9;
    std::vector<int32_t> cand = candidates, selected, removed;
    const std::string out = quiet([&] {
      stepwise_slct(&info, cand, selected, removed, results, c.p_thresh, c.fdr_thresh, true,
                    c.forward_only, c.rsq_bound);
    });
    results[candidates[0]].pval = seed_p;
    EXPECT_EQ(snp_numbers(selected), c.selected);
    EXPECT_EQ(snp_numbers(removed), c.removed);
    EXPECT_EQ(cand, selected);
    EXPECT_TRUE(ascending_in(selected, candidates));
    EXPECT_TRUE(ascending_in(removed, candidates));
    EXPECT_EQ(selected.size() + removed.size(), candidates.size());
    EXPECT_CONTAINS(out, std::to_string(selected.size()) + " SNPs are selected from stepwise selection.\n");
  }
}

TEST_F(StepwiseSelection, LoudRunLogsEverySizeChange) {
  std::vector<int32_t> cand = candidates, selected, removed;
  loud = true;
  const std::string out = quiet([&] {
    stepwise_slct(&info, cand, selected, removed, results, 0.05 / 40, -1, false, false, 1.0);
  });
  loud = false;
  // The replica's steps: 27 enters after the seed, 12 enters and the seed
  // leaves, 5 enters, then no candidate passes and the pool is dropped.
  EXPECT_CONTAINS(out, "Forward: Selected 2, remained 38, removed 0 \n");
  EXPECT_CONTAINS(out, "Backward: Selected 2, remained 37, removed 1 \n");
  EXPECT_CONTAINS(out, "Forward: Selected 3, remained 0, removed 37 \n");
  EXPECT_EQ(cand, candidates);  // not replaced
}

TEST_F(StepwiseSelection, SeedAtThresholdSelectsNothing) {
  const double seed_p = results[candidates[0]].pval;
  std::vector<int32_t> cand = candidates, selected{-1}, removed;
  stepwise_slct(&info, cand, selected, removed, results, seed_p, -1, true, false, 1.0);
  EXPECT_EQ(cand, candidates);
  EXPECT_EQ(selected, std::vector<int32_t>{-1});
  EXPECT_TRUE(removed.empty());
  // FDR seed test (p_thresh 0): the seed's q-value must be below fdr_thresh.
  stepwise_slct(&info, cand, selected, removed, results, 0, 1e-9, true, false, 1.0);
  EXPECT_EQ(selected, std::vector<int32_t>{-1});
}

TEST_F(StepwiseSelection, SingleCandidateAndForwardOnlyKeepTheSeed) {
  std::vector<int32_t> cand{candidates[0]}, selected, removed;
  quiet([&] { stepwise_slct(&info, cand, selected, removed, results, 0.05, -1, true, false, 1.0); });
  EXPECT_EQ(selected, std::vector<int32_t>{candidates[0]});
  EXPECT_TRUE(removed.empty());
}

// Fault mended: a forward test without residual degrees of freedom (p -9)
// passed every threshold. Three individuals, two SNPs: after the seed the
// second SNP's test has n - k - 2 = 0 degrees of freedom.
TEST(StepwiseSelectionSmall, FailedForwardTestNeverEnters) {
  InTempDir dir("stepwise_small");
  genotype_test::write_plink_set("t", genotype_test::people(3), genotype_test::snps(2),
                                 {{0, 2}, {1, 2}, {2, 0}});
  bInfo info;
  genotype_test::load(&info, "t");
  info.indi_pheno = {-1.0, 0.2, 0.8};
  std::vector<ASSOCRLT> results(2);
  strcpy2(&results[0].snp_id, "s0");
  strcpy2(&results[1].snp_id, "s1");
  results[0].pval = 0.001;
  results[1].pval = 0.01;
  std::vector<int32_t> cand{0, 1}, selected, removed;
  quiet([&] { stepwise_slct(&info, cand, selected, removed, results, 0.05, -1, false, false, 1.0); });
  EXPECT_EQ(selected, std::vector<int32_t>{0});
  EXPECT_EQ(removed, std::vector<int32_t>{1});
  free_assoclist(results);
}

TEST_F(StepwiseSelectionDeathTest, UnknownCandidateEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  delete[] results[candidates[0]].snp_id;
  strcpy2(&results[candidates[0]].snp_id, "rs_gone");
  std::vector<int32_t> cand = candidates, selected, removed;
  VARN_EXPECT_FATAL(
      stepwise_slct(&info, cand, selected, removed, results, 0.05, -1, true, false, 1.0),
      "ERROR: probe rs_gone can't be found.");
}
