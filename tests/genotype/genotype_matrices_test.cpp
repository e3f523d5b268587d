#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "genotype/allele_frequencies.h"
#include "genotype/binfo.h"
#include "genotype/genotype_matrices.h"
#include "genotype_test_util.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using genotype_test::InTempDir;

namespace {

class GenotypeMatrices : public GenotypeTest {
 protected:
  // Five individuals and four SNPs: copies of allele 1 per individual.
  // SNP0 2,1,-,0,2 (mu 1.25); SNP1 1,1,1,1,1 (mu 1); SNP2 0,0,0,0,0
  // (monomorphic); SNP3 2,2,1,0,0 (mu 1, counted on allele 2 below: still 1).
  void SetUp() override {
    GenotypeTest::SetUp();
    dir_ = std::make_unique<InTempDir>("geno_matrix");
    genotype_test::write_plink_set("m", genotype_test::people(5), genotype_test::snps(4), kGenotypes);
    genotype_test::load(&info_, "m");
  }
  void TearDown() override {
    dir_.reset();
    GenotypeTest::TearDown();
  }
  const genotype_test::Genotypes kGenotypes = {
      {2, 1, 0, 2}, {1, 1, 0, 2}, {-1, 1, 0, 1}, {0, 1, 0, 0}, {2, 1, 0, 0}};
  std::unique_ptr<InTempDir> dir_;
  bInfo info_;
};

Eigen::MatrixXd quiet_all_snps(bInfo* info, bool* missing = nullptr) {
  Eigen::MatrixXd X;
  testing::internal::CaptureStdout();
  const bool m = make_XMat(info, X);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Recoding genotypes (individual major mode) ...\n");
  if (missing) *missing = m;
  return X;
}

}  // namespace

TEST_F(GenotypeMatrices, RawDosagesMarkMissingOrFillTheMean) {
  bool missing = false;
  Eigen::MatrixXd X = quiet_all_snps(&info_, &missing);
  EXPECT_TRUE(missing);
  ASSERT_EQ(X.rows(), 5);
  ASSERT_EQ(X.cols(), 4);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(X(i, j), kGenotypes[i][j] < 0 ? GENO_MISSING : kGenotypes[i][j]) << i << "," << j;

  std::vector<uint32_t> list = {0, 3};
  Eigen::MatrixXd filled;
  EXPECT_TRUE(make_XMat(&info_, list, filled, true));
  EXPECT_DOUBLE_EQ(filled(2, 0), 1.25);  // snp_mu fills the missing call
  EXPECT_EQ(filled(4, 1), 0.0);
  Eigen::MatrixXd sentinel;
  EXPECT_TRUE(make_XMat(&info_, list, sentinel, false));
  EXPECT_EQ(sentinel(2, 0), GENO_MISSING);
  std::vector<uint32_t> complete = {1, 3};
  EXPECT_FALSE(make_XMat(&info_, complete, sentinel, false));

  // Block form: start 1, count 10 of 4 included SNPs gives 3 columns.
  Eigen::MatrixXd block;
  EXPECT_FALSE(make_XMat(&info_, 1, 10, block, false));
  EXPECT_EQ(block.cols(), 3);
  EXPECT_EQ(block.col(0), X.col(1));
  EXPECT_EQ(block.col(2), X.col(3));
}

TEST_F(GenotypeMatrices, CountedAlleleTwoFlipsTheDosage) {
  info_.snp_ref_allele[3] = info_.snp_a2[3];
  Eigen::MatrixXd X = quiet_all_snps(&info_);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(X(i, 3), 2 - kGenotypes[i][3]);
  EXPECT_DOUBLE_EQ(info_.snp_mu[3], 1.0);
}

TEST_F(GenotypeMatrices, CentredAndScaledColumnsAndVectors) {
  std::vector<uint32_t> list = {0, 1, 2, 3};
  Eigen::MatrixXd C, S;
  EXPECT_TRUE(make_XMat_subset(&info_, list, C, false));
  EXPECT_TRUE(make_XMat_subset(&info_, list, S, true));
  // SNP0: dosage - 1.25, missing 0; scale 1/sqrt(1.25 * 0.375).
  const double scale0 = 1 / std::sqrt(1.25 * (1 - 1.25 / 2));
  const double want0[] = {0.75, -0.25, 0, -1.25, 0.75};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(C(i, 0), want0[i]);
    EXPECT_DOUBLE_EQ(S(i, 0), want0[i] * scale0);
  }
  // SNP1 all heterozygous: mu 1, centred 0. SNP2 monomorphic: all 0 even scaled.
  EXPECT_EQ(C.col(1).cwiseAbs().maxCoeff(), 0.0);
  EXPECT_EQ(S.col(2).cwiseAbs().maxCoeff(), 0.0);
  // SNP3: mu 1 (p = 0.5) scales by sqrt(2).
  EXPECT_DOUBLE_EQ(S(0, 3), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(S(3, 3), -std::sqrt(2.0));

  Eigen::MatrixXd block;
  EXPECT_FALSE(make_XMat_subset(&info_, 1, 3, block, true));
  EXPECT_EQ(block, S.rightCols(3));

  Eigen::VectorXd x;
  uint32_t pos = 0;
  EXPECT_TRUE(make_Xvec_subset(&info_, pos, x, true));
  EXPECT_EQ(x, S.col(0));
  int row = 3;
  EXPECT_FALSE(make_Xvec_subset(&info_, row, x, false));
  EXPECT_EQ(x, C.col(3));
}

TEST_F(GenotypeMatrices, StandardisationInPlace) {
  Eigen::MatrixXd X = quiet_all_snps(&info_);
  Eigen::MatrixXd kept = X;
  Eigen::VectorXd v;
  std_XMat(&info_, kept, v, false, false);
  ASSERT_EQ(v.size(), 4);
  EXPECT_DOUBLE_EQ(v[0], 1.25 * (1 - 1.25 / 2));
  EXPECT_DOUBLE_EQ(v[2], 0.0);
  EXPECT_DOUBLE_EQ(kept(0, 0), 0.75);
  EXPECT_EQ(kept(2, 0), GENO_MISSING);  // left as it was

  Eigen::MatrixXd zeroed = X;
  std_XMat(&info_, zeroed, v, true, true);
  EXPECT_EQ(zeroed(2, 0), 0.0);
  EXPECT_DOUBLE_EQ(v[3], std::sqrt(2.0));
  EXPECT_EQ(v[2], 0.0);  // monomorphic: factor 0
  std::vector<uint32_t> list = {0, 1, 2, 3};
  Eigen::MatrixXd S;
  make_XMat_subset(&info_, list, S, true);
  EXPECT_LT((zeroed - S).cwiseAbs().maxCoeff(), 1e-15);

  // Decoded and standardised in one pass, by blocks of columns: the same
  // values and factors as the two passes, the missing entry kept; a block
  // reports a missing genotype only when it holds one (SNP0's).
  for (bool divide : {false, true}) {
    SCOPED_TRACE(divide);
    Eigen::MatrixXd two_pass = X, one_pass(X.rows(), X.cols());
    Eigen::VectorXd v2;
    std_XMat(&info_, two_pass, v2, false, divide);
    const StandardisedColumns columns(&info_, divide);
    EXPECT_TRUE(columns.fill(0, 1, one_pass.data()));
    EXPECT_FALSE(columns.fill(1, X.cols() - 1, one_pass.col(1).data()));
    EXPECT_EQ(one_pass(2, 0), GENO_MISSING);
    EXPECT_EQ(one_pass, two_pass);
    EXPECT_EQ(columns.sd(), v2);
  }

  // By the matrix's own column statistics: SNP0 present values 2, 1, 0, 2
  // (mean 1.25, SD sqrt(2.75 / 3)).
  Eigen::MatrixXd own = X;
  Eigen::VectorXd sd;
  std_XMat_(&info_, own, sd, true, true);
  const double s = std::sqrt(((0.75 * 0.75) * 2 + 0.25 * 0.25 + 1.25 * 1.25) / 3);
  EXPECT_DOUBLE_EQ(own(0, 0), 0.75 / s);
  EXPECT_EQ(own(2, 0), 0.0);
  EXPECT_DOUBLE_EQ(sd[0], 1 / s);
  EXPECT_EQ(sd[1], 0.0);  // constant column
}

TEST_F(GenotypeMatrices, FilteredIndividualsReadThroughTheKeepList) {
  // Individuals 0 and 3 left out after the .bed reader: rows follow indi_keep.
  info_.indi_keep = {1, 2, 4};
  calcu_mu(&info_);
  Eigen::MatrixXd X = quiet_all_snps(&info_);
  ASSERT_EQ(X.rows(), 3);
  const int rows[] = {1, 2, 4};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j) {
      const int copies = kGenotypes[rows[k]][j];
      EXPECT_EQ(X(k, j), copies < 0 ? GENO_MISSING : copies);
    }
  // SNP0 over dosages 1, missing, 2.
  EXPECT_DOUBLE_EQ(info_.snp_mu[0], 1.5);
  EXPECT_DOUBLE_EQ(info_.snp_call_rate[0], 2.0 / 3.0);
}
