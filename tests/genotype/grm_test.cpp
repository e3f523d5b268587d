#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "genotype/allele_frequencies.h"
#include "genotype/binfo.h"
#include "genotype/grm.h"
#include "genotype_test_util.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using genotype_test::InTempDir;
using genotype_test::fixture;

namespace {

class Grm : public GenotypeTest {};
using GrmDeathTest = Grm;

// The lower triangle (row by row, diagonal included) of a .grm.bin-style file.
std::vector<float> read_floats(const std::string& path) {
  const std::string bytes = testing_support::read_file(path);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

void make_quietly(bInfo* info, int alg, bool diagonal, Eigen::MatrixXd* product = nullptr) {
  testing::internal::CaptureStdout();
  if (product)
    make_grm(info, *product, alg, diagonal);
  else
    make_grm(info, alg, diagonal);
  testing::internal::GetCapturedStdout();
}

}  // namespace

// Reference: plink1.9 --bfile geno --make-grm-bin (geno.grm.bin, geno.grm.N.bin;
// see tests/tools/make_genotype_fixtures.py). PLINK stores 32-bit floats.
TEST_F(Grm, MatchesPlinkGrmAndCountsOnTheFixture) {
  bInfo info;
  genotype_test::load(&info, fixture(""));
  testing::internal::CaptureStdout();
  make_grm(&info, 0, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "Recoding genotypes (individual major mode) ...\n");
  EXPECT_CONTAINS(out, "Calculating the genetic relationship matrix (GRM) ... \n");
  const std::vector<float> grm = read_floats(fixture(".grm.bin"));
  const std::vector<float> counts = read_floats(fixture(".grm.N.bin"));
  const std::size_t n = info.indi_keep.size();
  ASSERT_EQ(grm.size(), n * (n + 1) / 2);
  std::size_t at = 0;
  bool some_count_below_m = false;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k <= i; ++k, ++at) {
      SCOPED_TRACE(testing::Message() << i << "," << k);
      EXPECT_EQ(info.grm_n(i, k), counts[at]);
      EXPECT_EQ(info.grm_n(k, i), counts[at]);
      EXPECT_NEAR(info.grm(i, k), grm[at], 1e-6 * std::fabs(grm[at]) + 1e-7);
      EXPECT_EQ(info.grm(k, i), info.grm(i, k));
      some_count_below_m = some_count_below_m || counts[at] < 240;
    }
  EXPECT_TRUE(some_count_below_m);
}

// The product by blocks of SNPs: blocks of one SNP, of a width that leaves a
// short last block, and of widths past the 240 SNPs give the one-block
// counts exactly and its values up to rounding, for each code, with the
// diagonal flag, on the fixture's missing genotypes (in some blocks only
// when the blocks are narrow).
TEST_F(Grm, BlocksOfSnpsGiveTheOneBlockValues) {
  for (int alg : {0, 1, 2}) {
    for (bool diagonal : {false, true}) {
      bInfo whole;
      genotype_test::load(&whole, fixture(""));
      Eigen::MatrixXd whole_product;
      testing::internal::CaptureStdout();
      grm_detail::make_grm_by_blocks(&whole, whole_product, alg, diagonal, 240);
      testing::internal::GetCapturedStdout();
      for (std::size_t width : {1, 7, 64, 1000}) {
        SCOPED_TRACE(testing::Message() << "code " << alg << ", diagonal " << diagonal
                                        << ", blocks of " << width);
        bInfo info;
        genotype_test::load(&info, fixture(""));
        Eigen::MatrixXd product;
        testing::internal::CaptureStdout();
        grm_detail::make_grm_by_blocks(&info, product, alg, diagonal, width);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(info.grm_n, whole.grm_n);
        const double scale = whole.grm.cwiseAbs().maxCoeff();
        EXPECT_LT((info.grm - whole.grm).cwiseAbs().maxCoeff(), 1e-13 * scale);
        EXPECT_LT((product - whole_product).cwiseAbs().maxCoeff(),
                  1e-13 * whole_product.cwiseAbs().maxCoeff());
        EXPECT_EQ(info.grm, info.grm.transpose());
      }
    }
  }
}

TEST_F(Grm, ResultsDoNotDependOnTheThreadCount) {
  bInfo one, four;
  genotype_test::load(&one, fixture(""));
  genotype_test::load(&four, fixture(""));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  make_quietly(&one, 0, true);
  omp_set_num_threads(4);
  make_quietly(&four, 0, true);
  omp_set_num_threads(saved);
  EXPECT_EQ(one.grm_n, four.grm_n);
  EXPECT_LT((one.grm - four.grm).cwiseAbs().maxCoeff(), 1e-12);
}

// Four individuals, four SNPs, no missing genotype, worked out by hand.
// Dosages (copies of allele 1): SNP0 2,1,1,0 and SNP1 2,2,0,0 (2p = 1,
// 2p(1-p) = 0.5), SNP2 2,0,0,0 (2p = 0.5, 2p(1-p) = 0.375), SNP3 monomorphic.
TEST_F(Grm, HandWorkedCodesWithoutMissingGenotypes) {
  InTempDir dir("grm_hand");
  const genotype_test::Genotypes g = {{2, 2, 2, 0}, {1, 2, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  genotype_test::write_plink_set("h", genotype_test::people(4), genotype_test::snps(4), g);
  const double c0[] = {1, 0, 0, -1}, c1[] = {1, 1, -1, -1}, c2[] = {1.5, -0.5, -0.5, -0.5};

  // Code 0: scaled dosages, the monomorphic SNP contributes 0; N = m = 4.
  bInfo info;
  genotype_test::load(&info, "h");
  Eigen::MatrixXd product;
  make_quietly(&info, 0, false, &product);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) {
      const double xx = (c0[i] * c0[k] + c1[i] * c1[k]) / 0.5 + c2[i] * c2[k] / 0.375;
      EXPECT_FLOAT_EQ(info.grm_n(i, k), 4.0f);
      EXPECT_NEAR(product(i, k), xx, 1e-12);
      EXPECT_NEAR(info.grm(i, k), xx / 4, 1e-12);
    }

  // Code 1: centred only; N = 4 * mean(0.5, 0.5, 0.375, 0) = 1.375.
  bInfo centred;
  genotype_test::load(&centred, "h");
  make_quietly(&centred, 1, false);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(centred.grm_n(i, k), 1.375f);
      EXPECT_NEAR(centred.grm(i, k), (c0[i] * c0[k] + c1[i] * c1[k] + c2[i] * c2[k]) / 1.375,
                  1e-12);
    }

  // Diagonal flag, code 0: each diagonal entry is the mean over the SNPs of
  // (d^2 - (1 + 2p) d + 2p) / (2p(1 - p)), 0 for the monomorphic SNP.
  bInfo diag;
  genotype_test::load(&diag, "h");
  make_quietly(&diag, 0, true);
  const double two_p[] = {1, 1, 0.5};
  for (int i = 0; i < 4; ++i) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
      const double d = g[i][j], q = two_p[j];
      sum += (d * d - (1 + q) * d + q) / (q * (1 - q / 2));
    }
    EXPECT_NEAR(diag.grm(i, i), sum / 4, 1e-12) << i;
  }
  // Individual 0 by hand: (2 + 2 + 4 + 0) / 4; the plain diagonal would be 2.5.
  EXPECT_NEAR(diag.grm(0, 0), 2.0, 1e-12);
  EXPECT_NEAR(info.grm(0, 0), 2.5, 1e-12);
  EXPECT_NEAR(diag.grm(1, 0), info.grm(1, 0), 1e-12);  // off-diagonal unchanged
}

TEST_F(Grm, IndividualWithoutGenotypesGetsZeroRowAndCounts) {
  InTempDir dir("grm_missing");
  const genotype_test::Genotypes g = {{2, 1, 0}, {-1, -1, -1}, {0, 1, 2}, {1, 2, -1}};
  genotype_test::write_plink_set("h", genotype_test::people(4), genotype_test::snps(3), g);
  bInfo info;
  genotype_test::load(&info, "h");
  Eigen::MatrixXd product;
  make_quietly(&info, 0, true, &product);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(info.grm_n(1, k), 0.0f);
    EXPECT_EQ(info.grm(1, k), 0.0);
    EXPECT_EQ(info.grm(k, 1), 0.0);
  }
  // Pairs count the SNPs genotyped in both.
  EXPECT_EQ(info.grm_n(0, 0), 3.0f);
  EXPECT_EQ(info.grm_n(3, 3), 2.0f);
  EXPECT_EQ(info.grm_n(3, 0), 2.0f);
  EXPECT_EQ(info.grm_n(0, 3), 2.0f);
  // The undivided product equals GRM times N off the diagonal (the diagonal
  // was replaced by the diagonal flag).
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) {
      if (i != k && info.grm_n(i, k) > 0) {
        EXPECT_NEAR(product(i, k), info.grm(i, k) * info.grm_n(i, k), 1e-12);
      }
    }
}

TEST_F(GrmDeathTest, RefusesNonAutosomalSnps) {
  InTempDir dir("grm_x");
  std::vector<genotype_test::Snp> snps = {{1, "a"}, {23, "x"}};
  genotype_test::write_plink_set("h", genotype_test::people(2), snps, {{1, 1}, {2, 0}});
  bInfo info;
  genotype_test::load(&info, "h");
  VARN_EXPECT_FATAL(make_grm(&info, 0, false),
                    "Error: this option is for the autosomal SNPs only\\. Please check the option "
                    "--autosome\\.");
}
