#include "omics/analyses/probe_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "omics/data/small_data_test.h"

using namespace EFILE;
using omics_test::included_iids;
using omics_test::InTempDir;
using omics_test::SmallDataTest;
using omics_test::words;
using testing_support::write_file;

namespace {

constexpr double NA = MISSING_VALUE;

class ProbeTransforms : public SmallDataTest {
 protected:
  InTempDir dir{"transforms"};
};

void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

}  // namespace

TEST_F(ProbeTransforms, RankInverseNormalWithTiesAndMissingValues) {
  // Probe 0: five distinct values and a missing one; probe 1: ties (3, 1,
  // 3, 2) and two missing; probe 2: one value; probe 3: all equal; probe 4:
  // none present.
  load(6, {50, 10, 30, NA, 20, 40,   //
           3, 1, NA, 3, 2, NA,       //
           NA, NA, 7, NA, NA, NA,    //
           4, 4, 4, 4, 4, 4,         //
           NA, NA, NA, NA, NA, NA});
  std::string out = quiet([&] { rintprobe(&info); });
  // scipy.stats.norm.ppf of (rank - 0.5) / n: (0.9, 0.1, 0.5, 0.3, 0.7) and
  // (0.75, 0.125, 0.75, 0.375), from
  // `/usr/bin/python3 tests/tools/probe_transforms_reference.py`.
  expect_near(probe(0), {1.2815515655446004, -1.2815515655446004, 0, NA, -0.5244005127080409,
                         0.5244005127080407});
  expect_near(probe(1), {0.6744897501960817, -1.1503493803760079, NA, 0.6744897501960817,
                         -0.31863936396437514, NA});
  expect_near(probe(2), {NA, NA, 0, NA, NA, NA});
  expect_near(probe(3), {0, 0, 0, 0, 0, 0});
  expect_near(probe(4), {NA, NA, NA, NA, NA, NA});
  EXPECT_CONTAINS(out, "\nRank-Based Inverse Normal Transformation for each probe...\n");
  EXPECT_CONTAINS(out, " 80%\r");
  EXPECT_CONTAINS(out, "5 probes have been normalised.\n");
}

TEST_F(ProbeTransforms, EffectsFromAFileOnListedProbes) {
  load(4, {1, 2, 3, 4, 10, 20, NA, 40, 5, 5, 5, 5});
  // I3 has no effect and leaves the included set; P1 is listed twice.
  write_file(dir.file("eff.txt"), "F0 I0 0.5\nF1 I1 -1\nF2 I2 2\n");
  write_file(dir.file("probes.txt"), "P1\nunknown\nP1\nP0\n");
  std::string out = quiet([&] { addEnvEff(&info, dir.file("probes.txt").c_str(), dir.file("eff.txt").c_str(), 12345); });
  EXPECT_EQ(included_iids(info), words("I0 I1 I2"));
  EXPECT_EQ(probe(0), (std::vector<double>{1.5, 1, 5, 4}));
  EXPECT_EQ(probe(1), (std::vector<double>{11, 18, NA, 40}));
  EXPECT_EQ(probe(2), (std::vector<double>{5, 5, 5, 5}));
  EXPECT_CONTAINS(out, "3 probes are included.\n");
  EXPECT_CONTAINS(out, "3 probes have been adjusted.\n");

  load(4, {1, 2, 3, 4, 10, 20, NA, 40});
  out = quiet([&] { addEnvEff(&info, nullptr, dir.file("eff.txt").c_str(), 12345); });
  EXPECT_EQ(probe(1), (std::vector<double>{10.5, 19, NA, 40}));
  EXPECT_CONTAINS(out, "\nAdjusting all the probes by adding environmental effect from file");
  EXPECT_CONTAINS(out, "2 probes have been adjusted.\n");
}

TEST_F(ProbeTransforms, NoiseModeScalesNormalDeviatesByTheProbeSd) {
  load(3, {1, NA, NA, 2, NA, 6});
  std::string out = quiet([&] { addEnvEff(&info, "ignored.txt", nullptr, 12345); });
  // One present value: variance 0, nothing added; missing cells stay.
  EXPECT_EQ(probe(0), (std::vector<double>{1, NA, NA}));
  EXPECT_EQ(probe(1)[1], NA);
  EXPECT_NE(probe(1)[0], 2);
  EXPECT_CONTAINS(out, "2 probes have been adjusted.\n");
}

TEST_F(ProbeTransforms, NoiseOfEveryProbeContinuesOneSequenceFromTheSeed) {
  // Probe 0 takes the first three deviates of the sequence from 12345 (the
  // values pinned below), probe 1 the next two: a generator restarted per
  // probe gave both the same deviates.
  load(3, {1, 2, 4, 10, NA, 6});
  quiet([&] { addEnvEff(&info, nullptr, nullptr, 12345); });
  const double sd0 = std::sqrt(7.0 / 3.0), sd1 = std::sqrt(8.0);
  expect_near(probe(0), {1 + sd0 * 0.9836153555112618, 2 + sd0 * 0.632722570545679,
                         4 - sd0 * 0.1924685669976487});
  expect_near(probe(1), {10 + sd1 * 0.1691364396030014, NA, 6 + sd1 * 0.19735341465094736});
  // The clock form of the seed (its negative) starts the same sequence.
  load(3, {1, 2, 4, 10, NA, 6});
  quiet([&] { addEnvEff(&info, nullptr, nullptr, -12345); });
  EXPECT_NEAR(probe(0)[0], 1 + sd0 * 0.9836153555112618, 1e-12);
}

TEST(NoiseDeviates, MinimalStandardGeneratorWithThePolarMethod) {
  // From a Python transcription of the generator (state -seed mod 2^31-1,
  // two outputs per uniform, polar method, b*m first, a*m kept):
  // `/usr/bin/python3 tests/tools/probe_transforms_reference.py`.
  NoiseDeviates from_12345(12345);
  for (double want : {0.9836153555112618, 0.632722570545679, -0.1924685669976487, 0.1691364396030014,
                      0.19735341465094736})
    EXPECT_NEAR(from_12345.next(), want, 1e-13);
  NoiseDeviates from_1(1);
  for (double want : {-1.6147038264771587, -1.3717754683617702, -0.27941734498003107})
    EXPECT_NEAR(from_1.next(), want, 1e-13);
}
