/*
 * Checks the mixed-model association tests for single SNPs, and the cast that copies REML state
 * from a bInfo to an eInfo. Genotypes come from a hash formula, so the same values can be written
 * as a PLINK set, loaded once into a shared bInfo, and recomputed for one SNP at a time. The
 * data-set forms are compared with pinned numpy results and with the one-SNP forms. The other
 * tests cover SNPs with no variation, a vanishing variance, an empty SNP list and mismatched
 * sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/threads.h"
#include "genotype/binfo.h"
#include "genotype/genotype_test_util.h"
#include "omics/data/einfo.h"
#include "reml/snp_mixed_model_stats.h"
#include "support/test_support.h"

using namespace BFILE;

namespace {

constexpr int kN = 24;
// One more than a block of 10000, so SNPs 0 to 9999 fill the first block and SNP 10000 is alone in
// the second.
constexpr int kM = 10001;
constexpr int kMonomorphic = 5;

// The formulas of tests/tools/snp_mixed_model_reference.py.
uint32_t snp_hash(uint32_t i, uint32_t j) {
  // Unsigned arithmetic wraps modulo 2^32, which the formula relies on. Adding 1 keeps index 0
  // from turning its product into zero. Any change here invalidates the pinned references.
  uint32_t h = ((i + 1) * 2654435761u) ^ ((j + 1) * 2246822519u);
  h ^= h >> 15;
  h *= 2654435761u;
  h ^= h >> 13;
  return h;
}

// Returns a dosage of 0, 1 or 2, or -1 for missing. The monomorphic SNP is missing for person 0
// and 1 for everyone else, so centring on the mean of the present values turns its whole column
// into zeros.
int genotype(int i, int j) {
  if (j == kMonomorphic) return i == 0 ? -1 : 1;
  const uint32_t h = snp_hash(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
  return h % 23 == 0 ? -1 : static_cast<int>((h >> 8) % 3);
}

struct Model {
  Eigen::VectorXd y;
  Eigen::MatrixXd Vi;
  Eigen::MatrixXd C;
};

Model model() {
  Eigen::MatrixXd Z(kN, 5);
  // The remainder runs from 0 to 6, so entries lie between -1 and 1. For i = 1, l = 2 the sum is 3
  // + 10 + 2 = 15, the remainder 1 and the entry -2/3.
  for (int i = 0; i < kN; ++i)
    for (int l = 0; l < 5; ++l) Z(i, l) = ((3 * i + 5 * l + i * l) % 7 - 3) / 3.0;
  // Z Z' has rank at most 5 in 24 dimensions; the 0.4 on the diagonal is what makes V positive
  // definite and the solve below well defined.
  const Eigen::MatrixXd V = 0.6 * Z * Z.transpose() / 5 + 0.4 * Eigen::MatrixXd::Identity(kN, kN);
  Model md;
  md.Vi = V.ldlt().solve(Eigen::MatrixXd::Identity(kN, kN));
  md.y.resize(kN);
  md.C.resize(kN, 2);
  for (int i = 0; i < kN; ++i) {
    md.y(i) = std::sin(i + 1.0) + 0.05 * i;
    md.C(i, 0) = 1.0;
    md.C(i, 1) = std::cos(2.0 * i);
  }
  return md;
}

// Pinned by tests/tools/snp_mixed_model_reference.py (numpy GLS): SNP, then
// beta, se, p of the plain form and of the covariate form.
struct Reference {
  int snp;
  double beta, se, p, beta_c, se_c, p_c;
};
// SNPs 9998 and 9999 end the first block and 10000 starts the second, so an offset error at the
// boundary shows up here.
const Reference kReferences[] = {
    {0, 0.16256973601864325, 0.15929709594059005, 0.30747041213350984, 0.16157556518868432, 0.15943698552040908, 0.31086277864473782},
    {1, 0.1036946631395011, 0.17156166745806303, 0.54556692131251039, 0.10678415092242176, 0.17189902906095669, 0.53446622512502429},
    {9998, 0.13990955103577998, 0.17286492769944026, 0.41830945664399311, 0.13953317016340075, 0.17309463047833668, 0.4201799004405069},
    {9999, -0.22474651619506528, 0.17054485456065041, 0.18756568607746507, -0.2289097208542962, 0.17497012284662042, 0.19077872719928851},
    {10000, 0.14078510455098378, 0.21807669008931685, 0.51855390338693375, 0.13932225728252279, 0.21807879020533547, 0.52291269486909675},
};

// Relative to the reference b, which must not be zero.
double rel(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// The data set of the formulas, written as a PLINK set and read back once.
class SnpMixedModelStats : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two threads: the parallel paths run, and tiny products are not spread
    // over every core of a busy machine.
    apply_thread_count(2);
    // mem_left is a global, so its value is kept here and put back in TearDownTestSuite.
    saved_budget_ = mem_left;
    mem_left = int64_t(1) << 20;
    const std::string dir = testing_support::make_temp_dir("snp_mlm");
    genotype_test::Genotypes g(kN, std::vector<int>(kM));
    for (int i = 0; i < kN; ++i)
      for (int j = 0; j < kM; ++j) g[i][j] = genotype(i, j);
    genotype_test::write_plink_set(dir + "/g", genotype_test::people(kN), genotype_test::snps(kM), g);
    info_ = new bInfo;
    genotype_test::load(info_, dir + "/g");
    // The files are gone from here on, so every test has to work from what info_ holds.
    testing_support::remove_tree(dir);
  }
  static void TearDownTestSuite() {
    delete info_;
    mem_left = saved_budget_;
  }

  // The centred dosages of SNP j as the one-SNP forms take them.
  static Eigen::VectorXd snp_vector(int j) {
    Eigen::VectorXd x(kN);
    double sum = 0;
    int used = 0;
    for (int i = 0; i < kN; ++i)
      if (genotype(i, j) >= 0) {
        sum += genotype(i, j);
        ++used;
      }
    // A missing entry gets 0, which is the mean after centring. The division is reached only for a
    // present genotype, so used is at least 1 there.
    for (int i = 0; i < kN; ++i) x(i) = genotype(i, j) >= 0 ? genotype(i, j) - sum / used : 0.0;
    return x;
  }

  // Shared by all tests of a suite, so a test that needs other contents must change a copy. The
  // alias for the death tests makes a second suite name, for which set-up and tear-down run again.
  static bInfo* info_;
  static int64_t saved_budget_;
};
bInfo* SnpMixedModelStats::info_ = nullptr;
int64_t SnpMixedModelStats::saved_budget_ = 0;
using SnpMixedModelStatsDeathTest = SnpMixedModelStats;

}  // namespace

// Across the boundary of the 10000-SNP blocks, against numpy GLS; every SNP
// also agrees with the one-SNP forms.
TEST_F(SnpMixedModelStats, DataSetFormsMatchNumpyAcrossTheBlockBoundary) {
  Model md = model();
  Eigen::VectorXd beta, se, p, beta_c, se_c, p_c;
  testing::internal::CaptureStdout();
  mlm_cal_stat(md.y, info_, md.Vi, beta, se, p);
  mlm_cal_stat_covar(md.y, info_, md.Vi, md.C, beta_c, se_c, p_c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nRunning association tests for 10001 SNPs ...\n"
                 "\nRunning association tests for 10001 SNPs ...\n");
  ASSERT_EQ(beta.size(), kM);
  ASSERT_EQ(p_c.size(), kM);
  for (const Reference& r : kReferences) {
    SCOPED_TRACE(r.snp);
    // Single precision: 1e-4 relative.
    EXPECT_LT(rel(beta(r.snp), r.beta), 1e-4);
    EXPECT_LT(rel(se(r.snp), r.se), 1e-4);
    EXPECT_LT(rel(p(r.snp), r.p), 1e-4);
    EXPECT_LT(rel(beta_c(r.snp), r.beta_c), 1e-9);
    EXPECT_LT(rel(se_c(r.snp), r.se_c), 1e-9);
    EXPECT_LT(rel(p_c(r.snp), r.p_c), 1e-9);
  }
  int checked = 0;
  // Steps of 97 visit 0 to 9894, then 9991 to 10000 are taken one by one: 103 + 10 = 113 SNPs,
  // dense around the block boundary.
  for (int j = 0; j < kM; j += (j < 9990 ? 97 : 1)) {
    if (j == kMonomorphic) continue;
    Eigen::VectorXd x = snp_vector(j);
    // pc starts at an impossible -1, so a call that left it unwritten would fail the comparison
    // below.
    double b = 0, s = 0, pv = -1, bc = 0, sc = 0, pc = -1;
    mlm_cal_stat(md.y, x, md.Vi, b, s, pv);
    mlm_cal_stat_covar(md.y, x, md.Vi, md.C, bc, sc, pc);
    // The absolute term keeps the bound usable when the effect is near zero.
    EXPECT_NEAR(beta(j), b, 1e-4 * std::fabs(b) + 1e-6) << j;
    EXPECT_NEAR(se(j), s, 1e-4 * s) << j;
    EXPECT_NEAR(beta_c(j), bc, 1e-9 * std::fabs(bc) + 1e-12) << j;
    EXPECT_NEAR(p_c(j), pc, 1e-9) << j;
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// Fault mended: a monomorphic SNP (x = 0) divided by zero in the plain forms
// and ended the run in the covariate forms; it is now untested.
TEST_F(SnpMixedModelStats, MonomorphicSnpIsUntested) {
  Model md = model();
  Eigen::VectorXd beta, se, p;
  testing::internal::CaptureStdout();
  mlm_cal_stat(md.y, info_, md.Vi, beta, se, p);
  // 2 cannot be a probability, so it marks an untested SNP.
  EXPECT_EQ(p(kMonomorphic), 2.0);
  EXPECT_EQ(beta(kMonomorphic), 0.0);
  EXPECT_EQ(se(kMonomorphic), 0.0);
  mlm_cal_stat_covar(md.y, info_, md.Vi, md.C, beta, se, p);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(p(kMonomorphic), 2.0);
  EXPECT_EQ(se(kMonomorphic), 0.0);

  Eigen::VectorXd zero = Eigen::VectorXd::Zero(kN);
  // The start values show what is written: b and s must become 0, while pv must keep the caller's
  // 0.5.
  double b = 7, s = 7, pv = 0.5;
  mlm_cal_stat(md.y, zero, md.Vi, b, s, pv);
  EXPECT_EQ(pv, 0.5);
  EXPECT_EQ(b, 0.0);
  EXPECT_EQ(s, 0.0);
  mlm_cal_stat_covar(md.y, zero, md.Vi, md.C, b, s, pv);
  EXPECT_EQ(pv, 0.5);
}

// A variance term not above 1e-30 leaves p as the caller put it and se
// unrooted.
TEST_F(SnpMixedModelStats, TinyVarianceLeavesCallersP) {
  Model md = model();
  // Scaling x by 1e16 divides the variance 1 / (x' Vi x) by 1e32. SNP 0 has a standard error near
  // 0.159, so 0.0254 becomes about 2.5e-34, below the 1e-30 limit.
  Eigen::VectorXd x = snp_vector(0) * 1e16;
  double b = 0, s = 0, pv = 0.25;
  mlm_cal_stat(md.y, x, md.Vi, b, s, pv);
  EXPECT_EQ(pv, 0.25);
  const double s2 = 1.0 / x.dot(md.Vi * x);
  EXPECT_LT(s2, 1e-30);
  EXPECT_NEAR(s, s2, 1e-12 * s2);
}

TEST_F(SnpMixedModelStats, NoIncludedSnp) {
  Model md = model();
  bInfo empty = *info_;
  // Only the copy loses its SNPs; the shared info_ stays whole for the other tests.
  empty.snp_keep.clear();
  Eigen::VectorXd beta, se, p;
  testing::internal::CaptureStdout();
  mlm_cal_stat_covar(md.y, &empty, md.Vi, md.C, beta, se, p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nRunning association tests for 0 SNPs ...\n");
  EXPECT_EQ(beta.size(), 0);
  EXPECT_EQ(p.size(), 0);
}

// The size checks; the rows of C are checked too (they were not).
TEST_F(SnpMixedModelStatsDeathTest, SizesThatDoNotMatchEndTheRun) {
  // This style runs the test binary afresh for the child process, since a plain fork would not
  // carry over the worker threads already started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Model md = model();
  Eigen::VectorXd beta, se, p;
  // Each case below spoils one input and keeps the others valid, so the expected message belongs
  // to that check alone.
  Eigen::VectorXd short_y = md.y.head(kN - 1);
  VARN_EXPECT_FATAL(mlm_cal_stat(short_y, info_, md.Vi, beta, se, p),
                    "Error: The size of Y and the size of X do not match.");
  Eigen::MatrixXd big = Eigen::MatrixXd::Identity(kN + 1, kN + 1);
  VARN_EXPECT_FATAL(mlm_cal_stat(md.y, info_, big, beta, se, p),
                    "Error: The size of Y and the rows of Vi do not match.");
  Eigen::MatrixXd short_c = md.C.topRows(kN - 2);
  VARN_EXPECT_FATAL(mlm_cal_stat_covar(md.y, info_, md.Vi, short_c, beta, se, p),
                    "Error: The size of Y and the rows of C do not match.");
  Eigen::VectorXd x = Eigen::VectorXd::Ones(kN + 1);
  double b, s, pv;
  VARN_EXPECT_FATAL(mlm_cal_stat(md.y, x, md.Vi, b, s, pv),
                    "Error: The size of Y and the size of X do not match.");
  // A polymorphic SNP with covariates whose X'Vi X is singular (a column of
  // zeros in C).
  Eigen::MatrixXd degenerate = md.C;
  // A zero column in C gives X'Vi X a zero row and column, hence no inverse.
  degenerate.col(1).setZero();
  Eigen::VectorXd x0 = snp_vector(0);
  VARN_EXPECT_FATAL(mlm_cal_stat_covar(md.y, x0, md.Vi, degenerate, b, s, pv),
                    "Error: Xt_Vi_X is not invertable.");
}

TEST(SnpMixedModelCast, CopiesIndividualsAndRemlState) {
  bInfo src;
  src.indi_keep = {0, 2, 3};
  src.reml_settings.alg = 1;
  src.reml_settings.maxit = 55;
  src.v_inverse_method = 2;
  src.reml_settings.bendV = src.reml_settings.force_converge = src.reml_settings.no_constrain = true;
  src.ai_singular = src.within_family = true;
  src.reml_settings.fixed_var = true;
  // Set in the source, like reml_reduced_components and family_breaks, so that their absence from
  // dst at the end proves they are not carried over.
  src.reml_settings.allow_no_converge = true;
  src.reml_p = Eigen::MatrixXd::Constant(2, 2, 0.5);
  src.reml_components = {0, 1};
  src.reml_reduced_components = {1};
  src.var_names = {"V(G)", "V(e)"};
  src.var_estimates = {0.3, 0.7};
  src.hsq_names = {"V(G)/Vp"};
  src.sparse_a.resize(2);
  src.family_breaks = {1};
  src.pheno_var1 = 1.5;
  src.fixed_rg = {0.2};
  src.fixed_effects = Eigen::VectorXd::Constant(2, 3.0);
  src.fixed_effect_vars = Eigen::VectorXd::Constant(2, 0.1);
  src.bivariate = true;
  EFILE::eInfo dst;
  // Both sides start true, so the false expected below can only come from cast clearing the flag.
  dst.bivariate = true;
  cast(&dst, &src);
  EXPECT_EQ(dst.indi_keep, src.indi_keep);
  EXPECT_EQ(dst.reml_settings.alg, 1);
  EXPECT_EQ(dst.reml_settings.maxit, 55);
  EXPECT_EQ(dst.v_inverse_method, 2);
  EXPECT_TRUE(dst.reml_settings.bendV && dst.reml_settings.force_converge && dst.ai_singular &&
              dst.within_family && dst.reml_settings.fixed_var && dst.reml_settings.no_constrain);
  EXPECT_EQ(dst.reml_p, src.reml_p);
  EXPECT_EQ(dst.reml_components, src.reml_components);
  EXPECT_EQ(dst.var_names, src.var_names);
  EXPECT_EQ(dst.var_estimates, src.var_estimates);
  EXPECT_EQ(dst.hsq_names, src.hsq_names);
  EXPECT_EQ(dst.sparse_a.size(), 2u);
  EXPECT_EQ(dst.pheno_var1, 1.5);
  EXPECT_EQ(dst.fixed_rg, src.fixed_rg);
  EXPECT_EQ(dst.fixed_effects, src.fixed_effects);
  EXPECT_EQ(dst.fixed_effect_vars, src.fixed_effect_vars);
  EXPECT_FALSE(dst.bivariate);
  // Not copied.
  EXPECT_FALSE(dst.reml_settings.allow_no_converge);
  EXPECT_TRUE(dst.reml_reduced_components.empty());
  EXPECT_TRUE(dst.family_breaks.empty());
}
