// The combinations of the union of summary texts: inverse-variance
// weighting with its selection lists, and the MeCS pass with its
// correlation estimates. Expected values are worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "besd_test_util.h"
#include "summary/gwas_mecs.h"
#include "summary/gwas_meta.h"

namespace {

using besd_test::SummaryTest;

QPX::gwasinfo record(const std::string& name, std::vector<float> b, std::vector<float> se) {
  QPX::gwasinfo r;
  r.snp_id = name;
  r.a1 = "A";
  r.a2 = "G";
  r.cohort_beta = b;
  r.cohort_se = se;
  return r;
}

class SummaryCombination : public SummaryTest {
 protected:
  void SetUp() override {
    SummaryTest::SetUp();
    prefix_ = at("out");
    outfileName = &prefix_[0];
  }
  void TearDown() override {
    outfileName = nullptr;
    SummaryTest::TearDown();
  }
  std::string prefix_;
};

TEST_F(SummaryCombination, InverseVarianceWeightingAndItsLists) {
  std::vector<QPX::gwasinfo> u = {
      record("rs1", {0.2f, 0.4f, 0.0f}, {0.1f, 0.2f, -9.0f}),   // the worked example
      record("rs2", {0.0f, 0.7f, 0.0f}, {-9.0f, 0.5f, -9.0f}),  // one cohort: passed through
      record("rs3", {0.3f, 0.0f, 0.0f}, {-9.0f, -9.0f, -9.0f}), // none: keeps cohort 0's entries
      record("rs4", {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}),
  };
  std::vector<int> two, every;
  QPX::meta_gwas_fun(u, 3, two, every, false, false);
  EXPECT_NEAR(u[0].cohort_beta[0], 0.24, 1e-7);
  EXPECT_NEAR(u[0].cohort_se[0], 0.0894427191, 1e-8);
  EXPECT_FLOAT_EQ(u[1].cohort_beta[0], 0.7f);
  EXPECT_FLOAT_EQ(u[1].cohort_se[0], 0.5f);
  EXPECT_FLOAT_EQ(u[2].cohort_se[0], -9.0f);
  EXPECT_NEAR(u[3].cohort_se[0], 0.1 / std::sqrt(3.0), 1e-8);
  EXPECT_EQ(two, std::vector<int>({0, 3}));
  EXPECT_EQ(every, std::vector<int>({3}));
  // The table shows no effect without a usable SE.
  EXPECT_EQ(QPX::meta_gwas_line(u[2], false), "rs3\tA\tG\tNA\tNA\tNA\tNA\tNA\n");
  // A cohort passing b = 0 and se = 0 through: z = 0/0 has no p-value,
  // which is written NA, not as the -9 code.
  QPX::gwasinfo zero = record("rs5", {0.0f, 0.0f}, {0.0f, -9.0f});
  EXPECT_EQ(QPX::meta_gwas_line(zero, false), "rs5\tA\tG\tNA\t0\t0\tNA\tNA\n");
}

TEST_F(SummaryCombination, EwasLinesWriteChromosomesAndPositions) {
  QPX::gwasinfo r = record("cg1", {0.5f, 0.0f}, {0.25f, -9.0f});
  r.a1 = "GENE1";
  r.a2 = "+";
  for (const auto& c : std::vector<std::pair<float, std::string>>{
           {23.0f, "X"}, {24.0f, "Y"}, {-9.0f, "NA"}, {7.0f, "7"}}) {
    r.freq = c.first;
    r.bp = c.first == 7.0f ? -9 : 1234;
    r.total_n = 1234567.0f;
    // p of z = 2: scipy chi2.sf(4, 1) = 0.0455003; a sum of a million or
    // more prints in exponent form.
    EXPECT_EQ(QPX::meta_gwas_line(r, true),
              c.second + "\tcg1\t" + (c.first == 7.0f ? "NA" : "1234") +
                  "\tGENE1\t+\t0.5\t0.25\t4.550026e-02\t1.23457e+06\n");
  }
}

TEST_F(SummaryCombination, MecsWithAGivenCorrelation) {
  // R = 1 between cohorts 0 and 1: rs1 (equal SEs) has a singular S and is
  // left missing; rs2 in one cohort passes through; rs3 uses cohorts 0 and
  // 2, whose correlation 0 makes it the inverse-variance result.
  testing_support::write_file(at("r.mat"), "1 1 0\n1 1 0\n0 0 1\n");
  std::vector<QPX::gwasinfo> u = {
      record("rs1", {0.2f, 0.4f, 0.0f}, {0.1f, 0.1f, -9.0f}),
      record("rs2", {0.0f, 0.7f, 0.0f}, {-9.0f, 0.5f, -9.0f}),
      record("rs3", {0.2f, 0.0f, 0.4f}, {0.1f, -9.0f, 0.2f}),
  };
  std::vector<int> non_invertible, negative;
  testing::internal::CaptureStdout();
  QPX::mecs_gwas_fun(u, 3, 0.01, non_invertible, negative, 0, at("r.mat").c_str(), false);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(non_invertible, std::vector<int>({0}));
  EXPECT_TRUE(negative.empty());
  EXPECT_FLOAT_EQ(u[0].cohort_se[0], -9.0f);
  EXPECT_CONTAINS(log, "WARING: matrix S of rs1 SNP is not invertible");
  EXPECT_FLOAT_EQ(u[1].cohort_beta[0], 0.7f);
  EXPECT_NEAR(u[2].cohort_beta[0], 0.24, 1e-6);
  EXPECT_NEAR(u[2].cohort_se[0], 0.0894427191, 1e-7);
  for (const QPX::gwasinfo& r : u)
    for (int k = 1; k < 3; ++k) EXPECT_EQ(r.cohort_se[k], -9.0f);
  // The matrix is written as read.
  EXPECT_EQ(testing_support::read_file(prefix_ + ".cor.mat"), "1\t1\t0\t\n1\t1\t0\t\n0\t0\t1\t\n");
}

TEST_F(SummaryCombination, PearsonCorrelationImputesPairsWithoutCommonSnps) {
  // Cohorts 0 and 1 share rs1-rs4, x = (0.5, 1, 1.5, 2) against
  // (0.5, 1.5, 1, 2): correlation 0.8; cohort 2 only shares rs5-rs8 with
  // cohort 0, (0.5, 1, 1.5, 2) against (1, 0.5, 2, 1.5): 0.6. Cohorts 1 and
  // 2 share none: 0.7. (SEs 1, so every SNP is null at 0.01.)
  const float x[4] = {0.5f, 1.0f, 1.5f, 2.0f}, y1[4] = {0.5f, 1.5f, 1.0f, 2.0f},
              y2[4] = {1.0f, 0.5f, 2.0f, 1.5f};
  std::vector<QPX::gwasinfo> u;
  for (int i = 0; i < 4; ++i) {
    u.push_back(record("a" + std::to_string(i), {x[i], y1[i], 0.0f}, {1.0f, 1.0f, -9.0f}));
    u.push_back(record("b" + std::to_string(i), {x[i], 0.0f, y2[i]}, {1.0f, -9.0f, 1.0f}));
  }
  Eigen::MatrixXd R = Eigen::MatrixXd::Zero(3, 3);
  testing::internal::CaptureStdout();
  QPX::pcc(R, u, 3, 0.01, false);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NEAR(R(0, 1), 0.8, 1e-12);
  EXPECT_NEAR(R(0, 2), 0.6, 1e-12);
  EXPECT_NEAR(R(1, 2), 0.7, 1e-12);
  EXPECT_CONTAINS(log, "WARNING: These missing correlation values are imputed with the mean 0.700000.");
  // z scores give the same correlations here (SEs 1).
  QPX::pcc(R, u, 3, 0.01, true);
  EXPECT_NEAR(R(0, 1), 0.8, 1e-12);

  // The flat moment estimate counts only the SNPs null in both cohorts:
  // with a threshold that admits every SNP it is the estimate over all.
  std::vector<float> beta(3 * 8), se(3 * 8);
  for (std::size_t r = 0; r < 8; ++r)
    for (int k = 0; k < 3; ++k) {
      beta[k * 8 + r] = u[r].cohort_beta[k];
      se[k * 8 + r] = u[r].cohort_se[k];
    }
  Eigen::MatrixXd all, flat;
  QPX::est_cor(all, u, 3, 0.01);
  QPX::est_cor(flat, beta.data(), se.data(), 8, 3, 1e-300);
  EXPECT_NEAR(flat(0, 1), all(0, 1), 1e-12);
  EXPECT_NEAR(flat(0, 2), all(0, 2), 1e-12);
  // A significant SNP (z = 5) in cohort 1 leaves the pair (0, 1) with the
  // other three in the flat estimate.
  beta[1 * 8 + 6] = 5.0f;  // record 6 is a3: cohorts 0 and 1
  QPX::est_cor(flat, beta.data(), se.data(), 8, 3, 0.01);
  std::vector<QPX::gwasinfo> three(u.begin(), u.begin() + 6);
  QPX::est_cor(all, three, 3, 0.01);
  EXPECT_NEAR(flat(0, 1), all(0, 1), 1e-12);
  EXPECT_EQ(flat(0, 0), 1.0);
}

TEST_F(SummaryCombination, NoCommonSnpForAnyPairEndsThePearsonMethod) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // earlier tests ran OpenMP regions
  std::vector<QPX::gwasinfo> u = {record("rs1", {0.2f, 0.0f}, {0.1f, -9.0f}),
                                  record("rs2", {0.0f, 0.4f}, {-9.0f, 0.2f})};
  Eigen::MatrixXd R = Eigen::MatrixXd::Zero(2, 2);
  VARN_EXPECT_FATAL(QPX::pcc(R, u, 2, 0.01, false),
                    "Every pair of cohort has not enough common SNPs");
  std::vector<int> non_invertible, negative;
  VARN_EXPECT_FATAL(
      QPX::mecs_gwas_fun(u, 2, 0.01, non_invertible, negative, 1, nullptr, false),
      "the correlation of cohort 0 and cohort 1 can not be estimated");
}

}  // namespace
