#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "genotype/allele_frequencies.h"
#include "genotype/binfo.h"
#include "genotype/snp_filters.h"
#include "genotype_test_util.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using genotype_test::InTempDir;
using genotype_test::fixture;
using genotype_test::table;

namespace {

class AlleleFrequencies : public GenotypeTest {};

// Half a unit in the fourth significant digit of a value PLINK printed.
double printed_tolerance(double printed) {
  if (printed == 0) return 1e-15;
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(printed))) - 3) * 1.000001;
}

double included_mu(const bInfo& info, const std::string& snp) {
  return info.snp_mu[info.snp_index.at(snp)];
}

}  // namespace

// Reference: the committed fixture and PLINK 1.9's reports on it (commands in
// tests/tools/make_genotype_fixtures.py):
//   plink1.9 --bfile geno --freq --keep-allele-order         (geno.frq, MAF = A1 frequency)
//   plink1.9 --bfile geno --freq counts --keep-allele-order  (geno.frq.counts, C1 C2)
//   plink1.9 --bfile geno --missing                          (geno.lmiss)
TEST_F(AlleleFrequencies, MatchPlinkFrequenciesAndCallRatesOnTheFixture) {
  bInfo info;
  genotype_test::load(&info, fixture(""));
  calcu_mu(&info);
  const auto frq = table(fixture(".frq"));
  const auto counts = table(fixture(".frq.counts"));
  const auto lmiss = table(fixture(".lmiss"));
  ASSERT_EQ(frq.size(), info.snp_count + 1);
  ASSERT_EQ(counts.size(), info.snp_count + 1);
  ASSERT_EQ(lmiss.size(), info.snp_count + 1);
  int with_missing = 0;
  for (std::size_t j = 0; j < info.snp_count; ++j) {
    SCOPED_TRACE(info.snp_id[j]);
    // A1 of PLINK (with --keep-allele-order) is the counted allele.
    ASSERT_EQ(frq[j + 1][1], info.snp_id[j]);
    ASSERT_EQ(frq[j + 1][2], info.snp_ref_allele[j]);
    const double p = info.snp_mu[j] / 2;
    // Printed with 4 significant digits.
    const double printed = std::atof(frq[j + 1][4].c_str());
    EXPECT_NEAR(p, printed, printed_tolerance(printed));
    const double c1 = std::atof(counts[j + 1][4].c_str());
    const double c2 = std::atof(counts[j + 1][5].c_str());
    EXPECT_NEAR(p, c1 / (c1 + c2), 1e-14);
    const double n_miss = std::atof(lmiss[j + 1][2].c_str());
    const double n_geno = std::atof(lmiss[j + 1][3].c_str());
    EXPECT_NEAR(info.snp_call_rate[j], 1 - n_miss / n_geno, 1e-14);
    const double f_miss = std::atof(lmiss[j + 1][4].c_str());
    EXPECT_NEAR(1 - info.snp_call_rate[j], f_miss, printed_tolerance(f_miss));
    with_missing += n_miss > 0;
  }
  EXPECT_GT(with_missing, 100);  // the fixture exercises the missing calls
}

// Reference: plink1.9 --bfile geno --maf 0.1 --write-snplist (geno.maf0.1.snplist);
// no SNP's MAF lies within 0.002 of 0.1.
TEST_F(AlleleFrequencies, MafFilterKeepsPlinksSnpList) {
  bInfo info;
  genotype_test::load(&info, fixture(""));
  testing::internal::CaptureStdout();
  filter_snp_maf(&info, 0.1);
  const std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> kept;
  for (int32_t row : info.snp_keep) kept.push_back(info.snp_id[row]);
  const std::vector<std::string> plink = testing_support::read_lines(fixture(".maf0.1.snplist"));
  EXPECT_EQ(kept, plink);
  EXPECT_CONTAINS(out, std::to_string(240 - plink.size()) + " SNPs are excluded due to MAF < 0.10. \n");
}

TEST_F(AlleleFrequencies, ResultsDoNotDependOnTheThreadCount) {
  bInfo one, four;
  genotype_test::load(&one, fixture(""));
  genotype_test::load(&four, fixture(""));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  calcu_mu(&one);
  omp_set_num_threads(4);
  calcu_mu(&four);
  omp_set_num_threads(saved);
  EXPECT_EQ(one.snp_mu, four.snp_mu);
  EXPECT_EQ(one.snp_call_rate, four.snp_call_rate);
}

TEST_F(AlleleFrequencies, HaploidWeightsOnSexChromosomesAndHandWorkedCases) {
  InTempDir dir("freq_hand");
  // Individuals: male, female, unknown sex, female.
  std::vector<genotype_test::Person> people = {
      {"F", "m", 1}, {"F", "f", 2}, {"F", "u", 0}, {"F", "g", 2}};
  std::vector<genotype_test::Snp> snps = {
      {1, "auto"}, {23, "x"}, {24, "y"}, {1, "allmiss"}, {1, "swapped"}};
  // Copies of allele 1 (rows: individuals).
  const genotype_test::Genotypes g = {
      {2, 2, 2, -1, 2}, {1, 0, 0, -1, 1}, {-1, 2, 1, -1, -1}, {0, -1, 1, -1, 0}};
  genotype_test::write_plink_set("h", people, snps, g);
  bInfo info;
  genotype_test::load(&info, "h");
  // Count allele 2 of the last SNP: dosages 2 - copies.
  info.snp_ref_allele[4] = info.snp_a2[4];
  calcu_mu(&info);
  // Autosome: dosages 2, 1, missing, 0 -> mean 1, call rate 0.75.
  EXPECT_DOUBLE_EQ(included_mu(info, "auto"), 1.0);
  EXPECT_DOUBLE_EQ(info.snp_call_rate[0], 0.75);
  // X: male 2 (weight 0.5), female 0 (weight 1), unknown ignored for the
  // mean but counted as called: (0.5 * 2 + 0) / 1.5.
  EXPECT_DOUBLE_EQ(included_mu(info, "x"), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(info.snp_call_rate[1], 0.75);
  // Code 24: equal weights 0.5 cancel to the plain mean of 2, 0, 1, 1.
  EXPECT_DOUBLE_EQ(included_mu(info, "y"), 1.0);
  EXPECT_DOUBLE_EQ(info.snp_call_rate[2], 1.0);
  EXPECT_EQ(included_mu(info, "allmiss"), 0.0);
  EXPECT_EQ(info.snp_call_rate[3], 0.0);
  // Copies 2, 1, missing, 0 of allele 1 are dosages 0, 1, 2 of allele 2.
  EXPECT_DOUBLE_EQ(included_mu(info, "swapped"), 1.0);

  // After a filter of individuals (keep list no longer in table order) the
  // weighted path gives the same values for the included ones.
  bInfo part;
  genotype_test::load(&part, "h");
  part.indi_index.erase("F:f");
  part.indi_keep = {0, 2, 3};
  calcu_mu(&part);
  // Autosome over dosages 2, missing, 0.
  EXPECT_DOUBLE_EQ(included_mu(part, "auto"), 1.0);
  EXPECT_DOUBLE_EQ(part.snp_call_rate[0], 2.0 / 3.0);
  // Code 24 over 2, 1, 1.
  EXPECT_DOUBLE_EQ(included_mu(part, "y"), 4.0 / 3.0);
}
