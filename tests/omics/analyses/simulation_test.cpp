// The pieces of the phenotype simulation (causal-probe file, residual,
// two-set scale, liability threshold and case-control coding) and of the
// independent probe sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "omics/analyses/independent_probes.h"
#include "omics/analyses/phenotype_simulation.h"
#include "omics/data/small_data_test.h"

using namespace EFILE;
using omics_test::InTempDir;
using omics_test::SmallDataDeathTest;
using omics_test::SmallDataTest;
using testing_support::write_file;

namespace {

constexpr double NA = MISSING_VALUE;

class CausalFile : public SmallDataDeathTest {
 protected:
  void SetUp() override {
    SmallDataDeathTest::SetUp();
    load(2, std::vector<double>(14, 1.0));  // probes P0 .. P6
  }
  int read(const std::string& text) {
    write_file(dir.file("causal.txt"), text);
    return read_QTL_file(&info, dir.file("causal.txt"), ids, effects, given);
  }
  InTempDir dir{"causal_file"};
  std::vector<std::string> ids{"stale"};
  std::vector<double> effects{9};
  std::vector<int> given{9};
};

}  // namespace

TEST_F(CausalFile, ReadsIdsEffectsAndGivenFlagsInFileOrder) {
  // An empty line, a probe the data lack (its effect not looked at), an ID
  // only, further words, CR LF, and a last line without its line end.
  std::string out = quiet([&] {
    EXPECT_EQ(read("P3 0.5\n\nP9 abc\nP1\n  P4\t-2e-1 extra\nP5 12\r\nP6 1.5"), 5);
  });
  EXPECT_EQ(ids, (std::vector<std::string>{"P3", "P1", "P4", "P5", "P6"}));
  EXPECT_EQ(effects, (std::vector<double>{0.5, 0, -0.2, 12, 1.5}));
  EXPECT_EQ(given, (std::vector<int>{1, 0, 1, 1, 1}));
  EXPECT_CONTAINS(out, "Reading a list of probs (as causal variants) from [");
  EXPECT_CONTAINS(out, "5 Probes (as causal variants) to be included from [");
}

TEST_F(CausalFile, RefusesRepeatedIdsAndInvalidEffects) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"P1 1\nP2\nP1 2\n", "Error: there are duplicated probe IDs\\."},
      {"P1 100001\n", "invalid effect size specified for the causal variant \\[P1\\]"},
      {"P2 -1e6\n", "invalid effect size specified for the causal variant \\[P2\\]"},
      // Not finite: would make every trait value NaN.
      {"P3 nan\n", "the effect size \"nan\" of the causal variant \\[P3\\] in line 1 of .* is not a number"},
      {"P4 inf\n", "the effect size \"inf\" of the causal variant \\[P4\\] in line 1 of"},
      // Not a number: was read as an effect of 0 (rejects_a_causal_effect_that_is_not_a_number).
      {"P1 0.5\nP5 big\n", "the effect size \"big\" of the causal variant \\[P5\\] in line 2 of"},
      {"P5 0.5x\n", "the effect size \"0.5x\" of the causal variant \\[P5\\] in line 1 of"},
  };
  for (const auto& c : cases) VARN_EXPECT_FATAL(read(c.text), c.message) << c.text;
  // An effect of exactly 100000 and a bad one on a line of a probe the data
  // lack are accepted.
  quiet([&] { EXPECT_EQ(read("P1 100000\nP9 1e9\n"), 1); });
  EXPECT_EQ(effects, std::vector<double>{100000});
}

TEST(PhenotypeSimulation, ResidualSdGivesTheGeneticValueItsShare) {
  // var(1, 2, 3, 4) = 5/3; sqrt(5/3 * (1/0.25 - 1)) = sqrt(5).
  const Eigen::VectorXd g = (Eigen::VectorXd(4) << 1, 2, 3, 4).finished();
  EXPECT_NEAR(residual_sd(g, 0.25), 2.23606797749979, 1e-14);
  EXPECT_EQ(residual_sd(g, 1), 0);
  EXPECT_EQ(residual_sd(g, 0), 1);
  EXPECT_TRUE(has_spread(g));
  EXPECT_FALSE(has_spread(Eigen::VectorXd::Constant(5, 0.3)));
  EXPECT_FALSE(has_spread(Eigen::VectorXd::Constant(1, 2.0)));
}

TEST(PhenotypeSimulation, TwoSetScaleAndResidual) {
  const struct {
    double v1, v2, r1, r2, scale, sd;
  } cases[] = {
      // c = sqrt(4 * 0.3 / (1 * 0.2)); residual variance 0.5 * 4 / 0.2.
      {4, 1, 0.2, 0.3, std::sqrt(6.0), std::sqrt(10.0)},
      {4, 1, 0.5, 0, 1, 2},              // (1 - 0.5) * 4 / 0.5
      {4, 9, 0, 0.25, 1, std::sqrt(27.0)},  // (1 - 0.25) * 9 / 0.25
      {4, 9, 0, 0, 1, 1},
      {4, 1, 0.6, 0.4, std::sqrt(8.0 / 3.0), 0},  // shares summing to 1
  };
  for (const auto& c : cases) {
    const TwoSetScale s = two_set_scale(c.v1, c.v2, c.r1, c.r2);
    EXPECT_NEAR(s.scale, c.scale, 1e-14) << c.r1 << " " << c.r2;
    EXPECT_NEAR(s.residual_sd, c.sd, 1e-7) << c.r1 << " " << c.r2;
  }
}

TEST(PhenotypeSimulation, LiabilityThresholdAndCaseControlCodes) {
  // Sorted 0 .. 9; K = 0.3: t = 7, threshold (6 + 7) / 2.
  std::vector<double> values{5, 1, 4, 2, 3, 0, 6, 7, 9, 8};
  EXPECT_EQ(liability_threshold(values, 0.3), 6.5);
  EXPECT_EQ(liability_threshold({2.0, 1.0}, 0.1), 1.5);  // two individuals: t = 1
  // Two cases and five controls asked: the sixth and seventh values at or
  // below the threshold and the third above it are left out.
  const CaseControlCounts counts = code_case_control(values, 6.5, 2, 5);
  EXPECT_EQ(values, (std::vector<double>{1, 1, 1, 1, 1, -9, -9, 2, 2, -9}));
  EXPECT_EQ(counts.cases, 2);
  EXPECT_EQ(counts.controls, 5);
  // More asked than there are: the counts are those coded.
  std::vector<double> few{3, 0, 1};
  const CaseControlCounts less = code_case_control(few, 2, 10, 10);
  EXPECT_EQ(few, (std::vector<double>{2, 1, 1}));
  EXPECT_EQ(less.cases, 1);
  EXPECT_EQ(less.controls, 2);
}

// ---- independent probe sampling ----

TEST(IndependentProbes, UniformIndexHasNoModuloBias) {
  // With m = 1.5 * 2^30, rand() % m would give the values below 2^29 twice
  // as often as the others (probability 1/2 instead of 1/3).
  const int32_t m = 1610612736;
  std::srand(1);
  int below = 0;
  const int draws = 3000;
  for (int k = 0; k < draws; ++k) {
    const int32_t v = uniform_index(m);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, m);
    if (v < (1 << 29)) ++below;
  }
  EXPECT_NEAR(static_cast<double>(below) / draws, 1.0 / 3.0, 0.04);
  std::set<int32_t> seen;
  for (int k = 0; k < 200; ++k) seen.insert(uniform_index(3));
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2}));
}

class IndependentSampling : public SmallDataDeathTest {};

TEST_F(IndependentSampling, PairRsqOverTheIndividualsWithBothValues) {
  load(5, {1, 2, 3, 4, NA, 2, 4, 5, 9, 1, 3, 3, 3, 3, 3});
  // numpy: np.corrcoef([1, 2, 3, 4], [2, 4, 5, 9])[0, 1] ** 2
  EXPECT_NEAR(probe_pair_rsq(info, 0, 1), 0.9307692307692307, 1e-14);
  EXPECT_EQ(probe_pair_rsq(info, 2, 0), 0);  // a constant probe
  load(2, {1, NA, NA, 2});
  VARN_EXPECT_FATAL(probe_pair_rsq(info, 0, 1), "Error: The lengths of x and y do not match\\.");
}

TEST_F(IndependentSampling, ChosenProbesAreDistinctAndBelowTheThreshold) {
  // 20 probes over 30 individuals: P1 is 2 P0 + 1, P2 is constant, the rest
  // independent normal draws.
  const uint32_t n = 30, m = 20;
  std::mt19937 rng(7);
  std::normal_distribution<double> normal;
  std::vector<double> values(n * m);
  for (double& v : values) v = normal(rng);
  for (uint32_t i = 0; i < n; ++i) {
    values[n + i] = 2 * values[i] + 1;
    values[2 * n + i] = 3;
  }
  load(n, values);
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    std::srand(seed);
    std::vector<int32_t> chosen;
    quiet([&] { chosen = sample_independent_probes(info, 6, 0.3); });
    ASSERT_EQ(chosen.size(), 6u);
    EXPECT_EQ(std::set<int32_t>(chosen.begin(), chosen.end()).size(), 6u);
    for (std::size_t a = 0; a < chosen.size(); ++a)
      for (std::size_t b = 0; b < a; ++b)
        EXPECT_LE(probe_pair_rsq(info, chosen[a], chosen[b]), 0.3) << seed;
  }
  // Without a threshold every distinct draw is taken, in the order drawn.
  std::srand(11);
  std::vector<int32_t> first, again;
  quiet([&] { first = sample_independent_probes(info, 4, 1.0); });
  std::srand(11);
  quiet([&] { again = sample_independent_probes(info, 4, 1.0); });
  EXPECT_EQ(first, again);
}

TEST_F(IndependentSampling, TheAttemptLimitFollowsTheIndividuals) {
  // 40 probes over 4 individuals: the run ends after ceil(1.5 * 4) = 6
  // draws, the seventh of them over the limit, however many probes there
  // are to draw from (a limit of 1.5 times the probes, 60, would reach ten).
  std::vector<double> values;
  for (int p = 0; p < 40; ++p)
    for (int i = 0; i < 4; ++i) values.push_back(std::sin(i * (p + 1.3)));
  load(4, values);
  std::srand(5);
  VARN_EXPECT_FATAL(sample_independent_probes(info, 10, 1.0),
                    "^(OOPS: The same probe was picked up\\. Resample again\\. \n){0,6}"
                    "ERROR: total probe number is too small or independent probes to extract are "
                    "too many\\. \nPlease loosen the input correlation R-squer to have another "
                    "try\\.");
  // Five distinct probes asked of four over 200 individuals: 301 draws (the
  // last over the limit of 300), four of them distinct, 297 repeated.
  values.clear();
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 200; ++i) values.push_back(std::sin(i * (p + 1.3)));
  load(200, values);
  std::srand(3);
  VARN_EXPECT_FATAL(sample_independent_probes(info, 5, 1.0),
                    "^(OOPS: The same probe was picked up\\. Resample again\\. \n){297}"
                    "ERROR: total probe number is too small");
}
