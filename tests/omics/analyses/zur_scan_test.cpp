// The ZUR of the current probes (testZUR) on the fixture of tests/data/zur,
// and the outcome check of the ZUR drivers.
#include "omics/analyses/zur_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text_utils.h"
#include "base/threads.h"
#include "omics/analyses/family_orm_fixture.h"
#include "omics/data/bod_files.h"
#include "omics/data/covariates.h"
#include "omics/data/omics_test_util.h"
#include "omics/data/phenotypes.h"
#include "support/test_support.h"

namespace {

using EFILE::ASSOCRLT;
namespace zs = EFILE::zur_steps;

std::string zur(const std::string& name) { return testing_support::test_data("zur/" + name); }

// The fixture loaded as --zur loads it, with its covariate.
void load_fixture(EFILE::eInfo* info) {
  // The order matters: the individual and probe tables come before the .bod file because read_beed
  // checks the counts in its header against them and ends the run if they differ.
  EFILE::init_einfo(info);
  EFILE::read_eii(zur("zur.oii").c_str(), info);
  EFILE::read_epi(zur("zur.opi").c_str(), info);
  EFILE::read_phen(info, zur("zur.phen"), nullptr, false);
  EFILE::read_cov(info, zur("zur.qcovar"), true);
  EFILE::read_beed(zur("zur.bod").c_str(), info);
}

// --zur results of /usr/bin/python3 tests/tools/make_zur_fixture.py
// (tests/data/zur/reference/default.zur.txt).
std::map<std::string, std::vector<double>> default_reference() {
  std::map<std::string, std::vector<double>> out;
  for (const std::string& line : testing_support::read_lines(zur("reference/default.zur.txt"))) {
    const auto f = testing_support::split_ws(line);
    // The words of a line are probe ID, effect, standard error and p-value, and the map keeps the
    // last three in that order. atof gives 0 for a word that is not a number, so a line of column
    // names would only add a key that is not looked up.
    out[f[0]] = {std::atof(f[1].c_str()), std::atof(f[2].c_str()), std::atof(f[3].c_str())};
  }
  return out;
}

// Points the global output prefix into a temporary directory for the length of a test, because
// testZUR takes no output name yet leaves a .rsq file under that prefix.
class TestZur : public omics_test::OmicsTest {
 protected:
  void SetUp() override {
    OmicsTest::SetUp();
    apply_thread_count(1);  // the program's default
    saved_out_ = outfileName;
    prefix_ = dir_.file("fit");
    // The global points into the buffer of prefix_, so prefix_ must not be changed or destroyed
    // while a test is using it.
    outfileName = &prefix_[0];
  }
  void TearDown() override {
    // Restored before the members are destroyed; otherwise the global would be left pointing into
    // a freed string.
    outfileName = saved_out_;
    OmicsTest::TearDown();
  }
  omics_test::InTempDir dir_{"test_zur"};
  std::string prefix_;
  char* saved_out_ = nullptr;
};

TEST_F(TestZur, RowsOfEveryProbeAsTheZurRunGivesThem) {
  EFILE::eInfo info;
  load_fixture(&info);
  // Probe 10 made constant: untested, its row carries p = 1.
  for (uint64_t i = 0; i < info.indi_count; ++i) info.values[10 * info.indi_count + i] = 4.0;
  std::vector<ASSOCRLT> rows(3);  // emptied first
  ASSERT_TRUE(EFILE::testZUR(rows, &info, 0));
  ASSERT_EQ(rows.size(), 400u);
  EXPECT_TRUE(testing_support::file_exists(prefix_ + ".rsq"));
  // Row j can be compared with table entry j because no probe was left out: the untested one has a
  // row too, which makes up the full 400.
  for (std::size_t j = 0; j < rows.size(); ++j) {
    SCOPED_TRACE(rows[j].probe_id);
    EXPECT_STREQ(rows[j].probe_id, info.probe_id[j].c_str());
    EXPECT_STREQ(rows[j].gene, info.probe_gene[j].c_str());
    EXPECT_EQ(rows[j].chr, info.probe_chr[j]);
    EXPECT_EQ(rows[j].bp, info.probe_bp[j]);
    // Compares two truth values: row 10 must hold exactly p = 1, b = 0 and se = 0, and a row of
    // another probe must differ in at least one of the three.
    EXPECT_EQ(rows[j].pval == 1.0 && rows[j].beta == 0.0 && rows[j].se == 0.0, j == 10);
    EXPECT_GT(rows[j].pval, 0.0);
    EXPECT_LE(rows[j].pval, 1.0);
  }
  // The kept probes now hold covariate-adjusted values: mean 0 over the
  // individuals with a value.
  double sum = 0;
  int count = 0;
  for (uint64_t i = 0; i < info.indi_count; ++i) {
    const double v = info.values[3 * info.indi_count + i];
    // Missing cells hold a code instead of a measurement, so they are left out of both the sum and
    // the count.
    if (EFILE::is_present(v)) sum += v, ++count;
  }
  EXPECT_NEAR(sum / count, 0.0, 1e-10);
  EXPECT_EQ(info.var_names, (std::vector<std::string>{"V(O)", "V(e)"}));
  EXPECT_EQ(info.reml_p.size(), 0);
  EFILE::free_assoclist(rows);
}

TEST_F(TestZur, UnchangedFixtureMatchesTheReference) {
  EFILE::eInfo info;
  load_fixture(&info);
  std::vector<ASSOCRLT> rows;
  ASSERT_TRUE(EFILE::testZUR(rows, &info, 0));
  const auto want = default_reference();
  for (const ASSOCRLT& row : rows) {
    SCOPED_TRACE(row.probe_id);
    const std::vector<double>& w = want.at(row.probe_id);
    // The standard error is part of the tolerance so that an effect near zero is not held to an
    // impossible precision: b = 0.001 with se = 0.1 allows 1.01e-4, where b alone would allow
    // 1e-6.
    EXPECT_NEAR(row.beta, w[0], 1e-3 * (std::fabs(w[0]) + w[1]));
    EXPECT_NEAR(row.se, w[1], 1e-3 * w[1]);
    EXPECT_NEAR(row.pval, w[2], 1e-3 * w[2]);
  }
  EFILE::free_assoclist(rows);
}

TEST_F(TestZur, FitThatDoesNotConvergeGivesFalseAndNoRows) {
  EFILE::eInfo info;
  load_fixture(&info);
  // One iteration is too few for this fit to converge, and testZUR reports that through its return
  // value instead of ending the run.
  info.reml_settings.maxit = 1;
  // Starts with two rows to show that a failed fit also clears what the caller passed in.
  std::vector<ASSOCRLT> rows(2);
  EXPECT_FALSE(EFILE::testZUR(rows, &info, 0));
  EXPECT_TRUE(rows.empty());
}

// The within-family mode on a block-diagonal ORM: V inverted block by block
// gives the variance components and probe statistics of the ordinary fit of
// the same matrix.
TEST_F(TestZur, WithinFamilyFitOfABlockDiagonalOrmIsTheOrdinaryFit) {
  const std::string orm = dir_.file("fam");
  family_orm::write_three_family_orm(orm);
  const std::string befile = zur("zur"), pheno = zur("zur.phen"), qcovar = zur("zur.qcovar");
  // What is kept of one run for the comparison; the data set and the model themselves end with the
  // lambda.
  struct Fit {
    zs::ProbeResults r;
    std::vector<double> components;
    std::string screen;
    std::size_t blocks = 0;
  };
  auto fit = [&](bool within_family, bool no_preadj_covar) {
    EFILE::MixedModelArgs args =
        zs::zur_model_args(befile.c_str(), ProbeSelection{}, IndividualLists{},
                           PhenotypeArgs{pheno.c_str(), nullptr}, true, 0,
                           CovariateArgs{nullptr, qcovar.c_str()}, orm.c_str(), nullptr, false);
    // The only setting in which the two fits of a pair differ, so a difference in their results
    // comes from the block-wise handling.
    args.within_family = within_family;
    EFILE::eInfo info;
    EFILE::MixedModel model;
    Fit f;
    testing::internal::CaptureStdout();
    zs::load_zur_model(&info, args, RemlSettings{}, model);
    // The breaks are the inner boundaries between families: two breaks make three blocks.
    f.blocks = info.family_breaks.size() + 1;
    EXPECT_EQ(model.A.empty(), within_family);  // the dense matrices are released
    std::vector<double> no_hsq, no_var;
    f.r = zs::fit_and_test_probes(&info, model, no_hsq, no_var, false, no_preadj_covar,
                                  prefix_.c_str());
    f.screen = testing::internal::GetCapturedStdout();
    f.components = info.var_estimates;
    return f;
  };
  auto expect_close = [](double a, double b, const char* what, std::size_t j) {
    // The tolerance is relative above 1 and absolute below: 200 allows 2e-6, while 0.01 allows
    // 1e-8.
    EXPECT_NEAR(a, b, 1e-8 * std::max(1.0, std::fabs(b))) << what << " " << j;
  };
  for (bool no_preadj_covar : {false, true}) {
    SCOPED_TRACE(no_preadj_covar ? "--no-preadj-covar" : "covariates regressed out");
    const Fit dense = fit(false, no_preadj_covar), blocks = fit(true, no_preadj_covar);
    EXPECT_EQ(blocks.blocks, 3u);
    EXPECT_NE(blocks.screen.find("Detecting sub-matrix for each family from the ORM ...\n"),
              std::string::npos);
    EXPECT_NE(blocks.screen.find("There are 3 sub-matrices detected.\n"), std::string::npos);
    // Shows that the ordinary fit did not take the block path, without which the comparison would
    // set that path against itself.
    EXPECT_EQ(dense.screen.find("sub-matrices detected"), std::string::npos);
    ASSERT_EQ(blocks.components.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) expect_close(blocks.components[j], dense.components[j], "V", j);
    ASSERT_EQ(blocks.r.p.size(), 400);
    for (Eigen::Index j = 0; j < 400; ++j) {
      expect_close(blocks.r.beta(j), dense.r.beta(j), "b", j);
      expect_close(blocks.r.se(j), dense.r.se(j), "se", j);
      // Purely relative, unlike the checks above: an absolute 1e-8 would accept nearly anything
      // for a very small p-value, whereas p = 1e-12 allows only 1e-20 here.
      EXPECT_NEAR(blocks.r.p(j), dense.r.p(j), 1e-8 * dense.r.p(j)) << "p " << j;
    }
  }
}

TEST(ZurSteps, EveryFailedFitEndsTheRunWithAMessage) {
  // These codes must return normally; a fatal exit here would end the test program itself, as no
  // death test surrounds the call.
  for (int ok : {0, -3, -5}) zs::require_accepted_fit(ok);
  VARN_EXPECT_FATAL(zs::require_accepted_fit(-1), "ERROR: The matrix is not invertible\\.");
  VARN_EXPECT_FATAL(zs::require_accepted_fit(-2),
                    "ERROR: More than half of the variance components are constrained\\.");
  VARN_EXPECT_FATAL(zs::require_accepted_fit(-4), "ERROR:Log-likelihood not converged\\.");
  // mended: an unknown code is not a silent stop
  VARN_EXPECT_FATAL(zs::require_accepted_fit(-7), "ERROR: the REML analysis ended with the unknown outcome -7\\.");
}

}  // namespace
