#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text_utils.h"
#include "base/threads.h"
#include "genotype/binfo.h"
#include "genotype/genotype_traits.h"
#include "genotype/plink_files.h"
#include "genotype/snp_assoc_tests.h"
#include "genotype_test_util.h"
#include "snp_assoc_fixture.h"
#include "snp_assoc_refs.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using genotype_test::InTempDir;
using genotype_test::table;
using snp_assoc_test::quiet;

namespace {

class SnpAssocTests : public GenotypeTest {
 protected:
  void TearDown() override {
    free_assoclist(results);
    GenotypeTest::TearDown();
  }
  std::vector<ASSOCRLT> results;
};
using SnpAssocTestsDeathTest = SnpAssocTests;

// Half a unit in the fourth significant digit of a value PLINK printed.
double printed_tolerance(double printed) {
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(printed))) - 3) * 1.000001;
}

double rel_diff(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

ASSOCRLT with_p(double p) {
  ASSOCRLT r;
  r.pval = p;
  return r;
}

}  // namespace

// References: PLINK 1.9 on the fixture (snpassoc.assoc.linear, from
//   plink1.9 --bfile snpassoc --pheno snpassoc.phen --covar snpassoc.qcovar
//       --linear hide-covar --ci 0.95 --keep-allele-order --allow-no-sex)
// and the same fits by statsmodels at full precision, p = chi2.sf((b/se)^2, 1)
// (tests/tools/make_snp_assoc_fixture.py).
TEST_F(SnpAssocTests, LinearMatchesPlinkAndStatsmodels) {
  bInfo info;
  snp_assoc_test::load(&info, ".phen", true);
  Eigen::MatrixXd none;
  const std::string out = quiet([&] { testLinear(results, nullptr, &info, none); });
  EXPECT_CONTAINS(out, "\nPerforming linear regression analysis...\n");
  EXPECT_CONTAINS(out, "Results of 40 SNPs have been returned.\n");
  const auto plink = table(snp_assoc_test::fixture(".assoc.linear"));
  ASSERT_EQ(results.size(), 40u);
  ASSERT_EQ(plink.size(), 41u);
  for (std::size_t j = 0; j < results.size(); ++j) {
    SCOPED_TRACE("snp" + std::to_string(j));
    const ASSOCRLT& r = results[j];
    const auto& row = plink[j + 1];  // CHR SNP BP A1 TEST NMISS BETA SE ...
    EXPECT_EQ(std::string(r.snp_id), row[1]);
    EXPECT_EQ(std::string(r.a1), row[3]);
    EXPECT_EQ(r.chr, std::atoi(row[0].c_str()));
    EXPECT_EQ(r.bp, std::atoi(row[2].c_str()));
    EXPECT_EQ(r.nmiss, std::atof(row[5].c_str()));
    const double beta = std::atof(row[6].c_str()), se = std::atof(row[7].c_str());
    EXPECT_NEAR(r.beta, beta, printed_tolerance(beta));
    EXPECT_NEAR(r.se, se, printed_tolerance(se));
    const snp_assoc_refs::Marginal& ref = snp_assoc_refs::kLinear[j];
    // Normal equations against statsmodels' pseudo-inverse: the design's
    // condition number leaves about eight digits in common.
    EXPECT_LT(rel_diff(r.beta, ref.b), 1e-7);
    EXPECT_LT(rel_diff(r.se, ref.se), 1e-7);
    EXPECT_LT(rel_diff(r.pval, ref.p), 1e-6);
    EXPECT_EQ(r.nmiss, ref.used);
    EXPECT_DOUBLE_EQ(r.freq, info.snp_mu[j] / 2);
  }
}

// The covariates given as the extra matrix instead of through the covariate
// file give the same fits; the table holds one formatted row per SNP.
TEST_F(SnpAssocTests, LinearWithExtraCovariatesWritesTable) {
  InTempDir dir("snp_linear");
  bInfo info;
  snp_assoc_test::load(&info, ".phen", false);
  Eigen::MatrixXd extra(static_cast<Eigen::Index>(info.indi_keep.size()), 2);
  for (const auto& row : table(snp_assoc_test::fixture(".qcovar"))) {
    const int32_t k = info.indi_index.at(row[0] + ":" + row[1]);
    extra(k, 0) = std::atof(row[2].c_str());
    extra(k, 1) = std::atof(row[3].c_str());
  }
  const std::string out = quiet([&] { testLinear(results, "scan", &info, extra); });
  EXPECT_CONTAINS(out, "Adding additional covariates...\n");
  EXPECT_CONTAINS(out, "Results of 40 SNPs have been saved in file scan.linear.\n");
  ASSERT_EQ(results.size(), 40u);
  for (std::size_t j = 0; j < results.size(); ++j) {
    EXPECT_LT(rel_diff(results[j].beta, snp_assoc_refs::kLinear[j].b), 1e-7) << j;
    EXPECT_LT(rel_diff(results[j].se, snp_assoc_refs::kLinear[j].se), 1e-7) << j;
  }
  const auto lines = testing_support::read_lines("scan.linear");
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[0], "Chr\tSNP\tbp\ta1\ta2\tb\tse\tp\tNMISS");
  const ASSOCRLT& r = results[5];
  EXPECT_EQ(lines[6], "1\tsnp5\t" + std::to_string(r.bp) + "\t" + r.a1 + "\t" + r.a2 + "\t" +
                          atos(r.beta) + "\t" + atos(r.se) + "\t" + dtos(r.pval) + "\t" + atos(r.nmiss));
}

// References: PLINK 1.9 (snpassoc.assoc.logistic, from
//   plink1.9 --bfile snpassoc --pheno snpassoc.binphen --1 --covar snpassoc.qcovar
//       --logistic hide-covar --ci 0.95 --keep-allele-order --allow-no-sex)
// and statsmodels' Logit of the same design.
TEST_F(SnpAssocTests, LogisticMatchesPlinkAndStatsmodels) {
  bInfo info;
  snp_assoc_test::load(&info, ".binphen", true);
  Eigen::MatrixXd none;
  omp_set_num_threads(3);
  const std::string out = quiet([&] { testLogit(results, nullptr, &info, none); });
  omp_set_num_threads(1);
  EXPECT_CONTAINS(out, "Results of 40 probes have been returned.\n");
  const auto plink = table(snp_assoc_test::fixture(".assoc.logistic"));
  ASSERT_EQ(results.size(), 40u);
  for (std::size_t j = 0; j < results.size(); ++j) {
    SCOPED_TRACE("snp" + std::to_string(j));
    const ASSOCRLT& r = results[j];
    const auto& row = plink[j + 1];  // CHR SNP BP A1 TEST NMISS OR SE L95 U95 STAT P
    EXPECT_EQ(std::string(r.snp_id), row[1]);
    EXPECT_EQ(r.nmiss, std::atof(row[5].c_str()));
    const double odds = std::atof(row[6].c_str()), se = std::atof(row[7].c_str());
    const double p = std::atof(row[11].c_str());
    EXPECT_NEAR(r.beta, odds, printed_tolerance(odds));
    EXPECT_NEAR(r.se, se, printed_tolerance(se));
    // PLINK stops its iterations earlier: its P can differ in the 4th digit.
    EXPECT_NEAR(r.pval, p, 2 * printed_tolerance(p));
    const snp_assoc_refs::Marginal& ref = snp_assoc_refs::kLogistic[j];
    EXPECT_LT(rel_diff(r.beta, ref.b), 1e-6);
    EXPECT_LT(rel_diff(r.se, ref.se), 1e-6);
    EXPECT_LT(rel_diff(r.pval, ref.p), 1e-5);
  }
}

// The outcome is the trait truncated toward zero: 1.7 counts as 1, 0.9 as 0.
// With a file the table is written and the list is left alone.
TEST_F(SnpAssocTests, LogisticTruncatesTraitAndWritesTable) {
  InTempDir dir("snp_logistic");
  bInfo info;
  snp_assoc_test::load(&info, ".binphen", true);
  for (double& v : info.indi_pheno) v = v == 1 ? 1.7 : 0.9;
  Eigen::MatrixXd none;
  const std::string out = quiet([&] { testLogit(results, "scan", &info, none); });
  EXPECT_CONTAINS(out, "Results of 40 probes have been saved in file scan.logistic.\n");
  EXPECT_TRUE(results.empty());
  const auto lines = table("scan.logistic");
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(testing_support::read_lines("scan.logistic")[0], "Chr\tSNP\tbp\ta1\ta2\tb\tse\tp\tNMISS");
  for (std::size_t j = 0; j < 40; ++j) {
    const snp_assoc_refs::Marginal& ref = snp_assoc_refs::kLogistic[j];
    EXPECT_NEAR(std::atof(lines[j + 1][5].c_str()), ref.b, 1e-5 * ref.b) << j;
    EXPECT_NEAR(std::atof(lines[j + 1][6].c_str()), ref.se, 1e-5 * ref.se) << j;
    EXPECT_NEAR(std::atof(lines[j + 1][7].c_str()), ref.p, 1e-5 * ref.p) << j;
  }
}

// A fit that fails (here: a covariate that is not a number) keeps odds ratio
// 1, se -9 and p 1, and prints NA in the table.
TEST_F(SnpAssocTests, FailedLogisticFitGivesNeutralRecordAndNA) {
  InTempDir dir("snp_logistic_fail");
  bInfo info;
  snp_assoc_test::load(&info, ".binphen", false);
  Eigen::MatrixXd extra =
      Eigen::MatrixXd::Constant(static_cast<Eigen::Index>(info.indi_keep.size()), 1,
                                std::numeric_limits<double>::quiet_NaN());
  quiet([&] { testLogit(results, nullptr, &info, extra); });
  ASSERT_EQ(results.size(), 40u);
  EXPECT_EQ(results[0].beta, 1.0);
  EXPECT_EQ(results[0].se, -9.0);
  EXPECT_EQ(results[0].pval, 1.0);
  quiet([&] { testLogit(results, "bad", &info, extra); });
  const auto lines = table("bad.logistic");
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[1][5], "NA");
  EXPECT_EQ(lines[1][6], "NA");
  EXPECT_EQ(lines[1][7], "NA");
}

// Hand-made set: SNP 0 has the allele count 2 in every case and 0 in every
// control (the classes are separated, the odds ratio has no finite value);
// SNP 1 does not separate them.
TEST_F(SnpAssocTests, SeparatingSnpIsLeftUntested) {
  InTempDir dir("snp_separated");
  const genotype_test::Genotypes g = {{0, 1}, {0, 0}, {0, 2}, {0, 1}, {2, 1}, {2, 2}, {2, 0}, {2, 1}};
  genotype_test::write_plink_set("s", genotype_test::people(8), genotype_test::snps(2), g);
  bInfo info;
  genotype_test::load(&info, "s");
  for (int i = 0; i < 8; ++i) info.indi_pheno[i] = i < 4 ? 0 : 1;
  Eigen::MatrixXd none;
  const std::string log = quiet([&] { testLogit(results, nullptr, &info, none); });
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].beta, 1.0);
  EXPECT_EQ(results[0].se, -9.0);
  EXPECT_EQ(results[0].pval, 1.0);
  EXPECT_GT(results[1].se, 0);
  EXPECT_NE(log.find("Warning: the logistic fit of 1 SNP(s) separates the cases from the controls"),
            std::string::npos)
      << log;
}

// Hand-made set: SNP 0 heterozygous in everyone, SNP 1 varies, SNP 2 is 2
// in everyone who has a genotype and missing in two. The constant SNPs are
// untested (p 2, the mark of a test not run, so that a sort by p puts them
// last), not fitted on a zero column into se 0 and a p of -9.
TEST_F(SnpAssocTests, MonomorphicSnpIsUntestedInTheLogisticScan) {
  InTempDir dir("snp_logistic_monomorphic");
  const genotype_test::Genotypes g = {{1, 0, 2},  {1, 1, 2}, {1, 2, -1}, {1, 0, 2},
                                      {1, 1, 2},  {1, 2, 2}, {1, 1, -1}, {1, 0, 2}};
  genotype_test::write_plink_set("c", genotype_test::people(8), genotype_test::snps(3), g);
  bInfo info;
  genotype_test::load(&info, "c");
  const int cases[] = {0, 1, 1, 0, 0, 1, 0, 1};
  for (int i = 0; i < 8; ++i) info.indi_pheno[i] = cases[i];
  Eigen::MatrixXd none;
  const std::string log = quiet([&] { testLogit(results, nullptr, &info, none); });
  ASSERT_EQ(results.size(), 3u);
  for (int j : {0, 2}) {
    SCOPED_TRACE(j);
    EXPECT_EQ(results[j].beta, 1.0);
    EXPECT_EQ(results[j].se, -9.0);
    EXPECT_EQ(results[j].pval, 2.0);
  }
  EXPECT_EQ(results[2].nmiss, 6);
  EXPECT_GT(results[1].se, 0);
  EXPECT_GT(results[1].pval, 0);
  EXPECT_LT(results[1].pval, 1);
  EXPECT_EQ(log.find("Warning: the logistic fit"), std::string::npos) << log;
  quiet([&] { testLogit(results, "c", &info, none); });
  const auto lines = table("c.logistic");
  ASSERT_EQ(lines.size(), 4u);
  for (int j : {1, 3}) {
    EXPECT_EQ(lines[j][5], "NA");
    EXPECT_EQ(lines[j][7], "NA");
  }
  EXPECT_NE(lines[2][7], "NA");
}

// Hand-made set: SNP 0 misses individual 2; SNP 1 is heterozygous in
// everyone but two (frequency 0.5, so most centred values are exactly 0).
TEST_F(SnpAssocTests, MissingGenotypeLeavesOnlyThatSnpsTest) {
  InTempDir dir("snp_missing");
  const genotype_test::Genotypes g = {{2, 1}, {1, 1}, {-1, 0}, {0, 1}, {1, 2}, {2, 1}, {0, 1}};
  genotype_test::write_plink_set("m", genotype_test::people(7), genotype_test::snps(2), g);
  bInfo info;
  genotype_test::load(&info, "m");
  const double y[] = {1.5, 0.2, -0.7, -1.1, 0.4, 2.0, -0.3};
  for (int i = 0; i < 7; ++i) info.indi_pheno[i] = y[i];
  Eigen::MatrixXd none;
  quiet([&] { testLinear(results, nullptr, &info, none); });
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].nmiss, 6);
  EXPECT_EQ(results[1].nmiss, 7);
  // numpy: for each SNP, b = np.linalg.lstsq([1, dosage], y) over the
  // genotyped individuals; se^2 = inv(X'X)[1,1] RSS / (m - 2);
  // p = chi2.sf((b/se)^2, 1).
  EXPECT_NEAR(results[0].beta, 1.2249999999999994, 1e-12);
  EXPECT_NEAR(results[0].se, 0.18243149399158032, 1e-12);
  EXPECT_NEAR(results[0].pval, 1.8826061085819842e-11, 1e-20);
  EXPECT_NEAR(results[1].beta, 0.5499999999999998, 1e-12);
  EXPECT_NEAR(results[1].se, 0.8404505594365101, 1e-12);
  EXPECT_NEAR(results[1].pval, 0.5128471191828637, 1e-12);
}

TEST_F(SnpAssocTests, NoIncludedSnpGivesEmptyListOrHeaderOnly) {
  InTempDir dir("snp_none");
  bInfo info;
  snp_assoc_test::load(&info, ".phen", false);
  info.snp_keep.clear();
  info.snp_index.clear();
  Eigen::MatrixXd none;
  EXPECT_CONTAINS(quiet([&] { testLinear(results, nullptr, &info, none); }),
                  "Results of 0 SNPs have been returned.\n");
  EXPECT_TRUE(results.empty());
  quiet([&] { testLinear(results, "empty", &info, none); });
  EXPECT_EQ(testing_support::read_file("empty.linear"), "Chr\tSNP\tbp\ta1\ta2\tb\tse\tp\tNMISS\n");
}

// Fault mended: a SNP without any genotype, or with the same genotype in
// everyone, ended the run; it is now reported untested and the scan goes on.
TEST_F(SnpAssocTestsDeathTest, LinearReportsMonomorphicAndMissingSnpsUntested) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  InTempDir dir("snp_singular");
  const genotype_test::Genotypes g = {{2, -1, 1}, {1, -1, 1}, {0, -1, 1}, {2, -1, 1}, {1, -1, 1}};
  genotype_test::write_plink_set("s", genotype_test::people(5), genotype_test::snps(3), g);
  bInfo info;
  genotype_test::load(&info, "s");
  for (int i = 0; i < 5; ++i) info.indi_pheno[i] = 0.3 * i - 0.4 * (i % 2);
  Eigen::MatrixXd none;
  quiet([&] { testLinear(results, "s", &info, none); });
  ASSERT_EQ(results.size(), 3u);
  EXPECT_LE(results[0].pval, 1.0);  // s0 varies
  for (int k : {1, 2}) {
    EXPECT_EQ(results[k].pval, 2.0) << k;
    EXPECT_EQ(results[k].se, -9.0) << k;
    EXPECT_EQ(results[k].beta, 0.0) << k;
  }
  EXPECT_EQ(results[1].nmiss, 0.0);
  EXPECT_EQ(results[2].nmiss, 5.0);
  const auto lines = testing_support::read_lines("s.linear");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_CONTAINS(lines[2], "\tNA\tNA\tNA\t0");
  EXPECT_CONTAINS(lines[3], "\tNA\tNA\tNA\t5");
  Eigen::MatrixXd wrong = Eigen::MatrixXd::Zero(4, 1);
  VARN_EXPECT_FATAL(testLinear(results, nullptr, &info, wrong),
                    "ERROR: the row number of the additional covariates matrix 4 is not identical "
                    "with the individual number 5.");
}

// DAVARI on genotypes sorts the SNPs by these p-values and writes them in
// that order: p-values that moved in their last digits with the thread count
// (products on the BLAS team) put some near-tied SNPs in another order at 15
// threads than at 1 (which SNPs, and at which counts, follows the blocks
// the library gives its threads). 2,000 individuals and a covariate make the
// products large enough for the team.
TEST_F(SnpAssocTests, LinearPValuesDoNotDependOnTheThreadCount) {
  InTempDir dir("snp_assoc_threads");
  const std::size_t n = 2000, m = 300;
  genotype_test::Genotypes g(n, std::vector<int>(m));
  uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::string phen, qcovar;
  for (std::size_t i = 0; i < n; ++i) {
    double y = next() - 0.5;
    for (std::size_t j = 0; j < m; ++j) {
      g[i][j] = (next() < 0.3) + (next() < 0.3);
      if (j % 50 == 0) y += 0.2 * g[i][j];
    }
    const std::string key = "F" + std::to_string(i) + " I" + std::to_string(i) + " ";
    phen += key + std::to_string(y) + "\n";
    qcovar += key + std::to_string(next()) + "\n";
  }
  genotype_test::write_plink_set("t", genotype_test::people(n), genotype_test::snps(m), g);
  testing_support::write_file("t.phen", phen);
  testing_support::write_file("t.qcovar", qcovar);
  std::vector<std::vector<double>> p;
  const std::vector<int> counts = {1, 2, 3, 4, 5, 8, 15};
  for (int threads : counts) {
    bInfo info;
    quiet([&] {
      genotype_test::load_loud(&info, "t");
      read_phen(&info, "t.phen", nullptr, false);
      read_cov(&info, "t.qcovar", true);
      Eigen::MatrixXd none;
      apply_thread_count(threads);
      testLinear(results, nullptr, &info, none);
      apply_thread_count(1);
    });
    ASSERT_EQ(results.size(), m);
    p.emplace_back();
    for (const ASSOCRLT& r : results) p.back().push_back(r.pval);
    free_assoclist(results);
  }
  for (std::size_t t = 1; t < counts.size(); ++t)
    for (std::size_t j = 0; j < m; ++j) EXPECT_EQ(p[0][j], p[t][j]) << "s" << j << ", " << counts[t] << " threads";
}

TEST(SnpAssocOrder, DescendingPValuesWithNaNLast) {
  std::vector<ASSOCRLT> list = {with_p(0.2), with_p(0.01), with_p(0.5)};
  std::qsort(list.data(), list.size(), sizeof(ASSOCRLT), comp_assoc);
  EXPECT_EQ(list[0].pval, 0.5);
  EXPECT_EQ(list[1].pval, 0.2);
  EXPECT_EQ(list[2].pval, 0.01);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(comp_assoc(&list[0], &list[0]), 0);
  const ASSOCRLT a = with_p(nan), b = with_p(0.3);
  EXPECT_EQ(comp_assoc(&a, &b), 1);
  EXPECT_EQ(comp_assoc(&b, &a), -1);
  EXPECT_EQ(comp_assoc(&a, &a), 0);

  // Many NaNs among numbers (enough for the library sorts' inner loops).
  std::vector<ASSOCRLT> many;
  for (int i = 0; i < 200; ++i) many.push_back(with_p(i % 3 == 0 ? nan : (i * 37 % 101) / 101.0));
  std::vector<ASSOCRLT> copy = many;
  std::qsort(many.data(), many.size(), sizeof(ASSOCRLT), comp_assoc);
  sort_assoc_descending(copy);
  for (const auto* sorted : {&many, &copy}) {
    std::size_t numbers = 0;
    while (numbers < sorted->size() && !std::isnan((*sorted)[numbers].pval)) ++numbers;
    EXPECT_EQ(numbers, 133u);
    for (std::size_t i = 1; i < numbers; ++i) EXPECT_GE((*sorted)[i - 1].pval, (*sorted)[i].pval);
    for (std::size_t i = numbers; i < sorted->size(); ++i) EXPECT_TRUE(std::isnan((*sorted)[i].pval));
  }
}

// Ties in the marginal order of genotype DAVARI keep the scan's SNP order
// (the untested SNPs' p of 2 tie too), whatever the library sort does.
TEST(SnpAssocOrder, DescendingSortKeepsTiesInListOrder) {
  std::vector<ASSOCRLT> list;
  const double p[] = {0.3, 2, 0.1, 0.3, 2, 0.1, 0.3, 0.5};
  for (int k = 0; k < 8; ++k) {
    list.push_back(with_p(p[k]));
    list.back().bp = k;
  }
  for (int copies = 0; copies < 5; ++copies)  // enough rows for the sort's inner loops
    for (int k = 0; k < 8; ++k) {
      list.push_back(with_p(p[k]));
      list.back().bp = 8 * (copies + 1) + k;
    }
  sort_assoc_descending(list);
  for (std::size_t i = 1; i < list.size(); ++i) {
    ASSERT_GE(list[i - 1].pval, list[i].pval) << i;
    if (list[i - 1].pval == list[i].pval) {
      EXPECT_LT(list[i - 1].bp, list[i].bp) << i;
    }
  }
}

TEST(SnpAssocOrder, FreeAssoclistNullsStrings) {
  std::vector<ASSOCRLT> empty;
  free_assoclist(empty);
  std::vector<ASSOCRLT> list(2);
  strcpy2(&list[0].snp_id, "rs1");
  strcpy2(&list[0].a1, "A");
  strcpy2(&list[0].a2, "G");
  free_assoclist(list);
  ASSERT_EQ(list.size(), 2u);
  for (const ASSOCRLT& r : list) {
    EXPECT_EQ(r.snp_id, nullptr);
    EXPECT_EQ(r.a1, nullptr);
    EXPECT_EQ(r.a2, nullptr);
  }
}
