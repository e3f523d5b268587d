// The SNP components of genotype DAVARI: fits whose number of matrices
// changes from one to the next, the own fits of the first component's SNPs
// (a component the window empties, a model with no component left, the
// share rule) and the rows under the null fit.
//
// reference/null.txt and null_rows.txt come from
//   OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/make_davari_geno_fixture.py
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/log.h"
#include "base/output_files.h"
#include "base/threads.h"
#include "genotype/davari_geno_fixture.h"
#include "genotype/genotype_matrices.h"
#include "genotype/genotype_traits.h"
#include "genotype/snp_assoc_tests.h"
#include "moment/davari_components.h"
#include "moment/moment_table.h"
#include "moment/snp_components.h"
#include "omics/analyses/assoc_results.h"
#include "reml/snp_mixed_model_stats.h"
#include "support/test_support.h"

using testing_support::read_lines;
using testing_support::read_tab_table;
using testing_support::split_ws;

namespace {

// The trait and the design of the loaded data set (y on [1, c]).
BFILE::GenotypeModel trait_model(BFILE::bInfo* g) {
  BFILE::GenotypeModel model;
  model.y = BFILE::included_trait(*g);
  std::vector<Eigen::MatrixXd> no_list;
  Eigen::MatrixXd no_extra;
  testing::internal::CaptureStdout();
  model.c = BFILE::construct_X(g, no_list, no_extra, model.X);
  testing::internal::GetCapturedStdout();
  return model;
}

// A component of the named SNPs (positions into `results`), its sums and
// its GRM built.
EFILE::DavariComponent component(BFILE::bInfo* g, const std::vector<BFILE::ASSOCRLT>& results,
                                 const std::vector<std::string>& ids, Eigen::MatrixXd& grm) {
  EFILE::DavariComponent comp;
  for (const std::string& id : ids)
    for (std::size_t j = 0; j < results.size(); ++j)
      if (id == results[j].snp_id) comp.members.push_back(static_cast<int32_t>(j));
  comp.ids = ids;
  testing::internal::CaptureStdout();
  BFILE::snp_sums(g, ids, 0, comp.sum, comp.count, &grm);
  testing::internal::GetCapturedStdout();
  return comp;
}

std::vector<std::string> snp_range(int first, int last, const std::string& skip = "") {
  std::vector<std::string> ids;
  for (int j = first; j <= last; ++j)
    if ("rs" + std::to_string(j) != skip) ids.push_back("rs" + std::to_string(j));
  return ids;
}

// The own fits of the first L SNPs of comps[0] through test_first_component,
// written to a table in a fresh directory; returns its rows.
class SnpOwnFits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("snp_own_fits");
    davari_geno::load(&g_);
    Eigen::MatrixXd none;
    testing::internal::CaptureStdout();
    BFILE::testLinear(results_, nullptr, &g_, none);
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    BFILE::free_assoclist(results_);
    testing_support::remove_tree(dir_);
  }

  std::vector<std::vector<std::string>> run(BFILE::GenotypeModel& model, int L,
                                            const BFILE::SnpTestSettings& settings,
                                            std::string* screen = nullptr) {
    TableWriter table(dir_ + "/own.moment", EFILE::kMomentSnpHeader, EFILE::kMomentErrors);
    testing::internal::CaptureStdout();
    {
      SerialAlgebra serial;
      tests_ = BFILE::test_first_component(&g_, model, results_, comps_, grms_, L, settings, table);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (screen) *screen = out;
    table.commit();
    EXPECT_EQ(tests_.rows, table.rows());
    return read_tab_table(dir_ + "/own.moment", "Chr\tSNP\tbp\tA1\tA2\tFreq\tb\tse\tp");
  }

  BFILE::bInfo g_;
  std::vector<BFILE::ASSOCRLT> results_;
  std::vector<EFILE::DavariComponent> comps_{2};
  std::vector<Eigen::MatrixXd> grms_{2};
  BFILE::SnpTests tests_;
  std::string dir_;
};

}  // namespace

TEST(SnpComponents, prior_variances_of_a_fit_with_fewer_matrices_are_dropped) {
  BFILE::bInfo g;
  davari_geno::load(&g);
  Eigen::MatrixXd S1, S2, A1, A2;
  Eigen::MatrixXf N1, N2;
  testing::internal::CaptureStdout();
  BFILE::snp_sums(&g, {"rs50", "rs10", "rs196", "rs49", "rs194"}, 0, S1, N1);
  BFILE::snp_sums(&g, {"rs0", "rs1", "rs2", "rs3", "rs80", "rs81", "rs160", "rs161"}, 0, S2, N2);
  EFILE::divide_sums(S1, N1, A1);
  EFILE::divide_sums(S2, N2, A2);
  BFILE::GenotypeModel model;
  model.y = BFILE::included_trait(g);
  std::vector<Eigen::MatrixXd> no_list;
  Eigen::MatrixXd no_extra;
  model.c = BFILE::construct_X(&g, no_list, no_extra, model.X);
  // The estimates of a fit of the residual alone: one value, too few for a
  // model of two matrices and the residual.
  model.priors_var = {1.0};
  std::vector<Eigen::MatrixXd> A{A1, A2};
  Eigen::MatrixXd Vi;
  Eigen::VectorXd b;
  std::vector<double> estimates;
  bool accepted = false;
  {
    SerialAlgebra serial;  // a 200 x 200 model: one thread is fastest
    accepted = BFILE::fit_snp_model(model, A, Vi, b, estimates);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(estimates.size(), 3u);
  EXPECT_EQ(A.size(), 2u);  // the identity was removed again
}

TEST_F(SnpOwnFits, a_component_the_window_empties_leaves_the_model_and_the_rest_is_subtracted) {
  // rs50 (chromosome 1, 5,100,000) is the only SNP of the first component:
  // its window (1,000 kb) always holds it, so that component is left out.
  // The second component (every other SNP of chromosomes 1 and 2) loses
  // rs40..rs60 by subtraction; the same fit on its GRM rebuilt from the
  // SNPs left gives the same row.
  comps_[0] = component(&g_, results_, {"rs50"}, grms_[0]);
  comps_[1] = component(&g_, results_, snp_range(0, 159, "rs50"), grms_[1]);
  BFILE::GenotypeModel model = trait_model(&g_);
  BFILE::GenotypeModel fresh = model;
  BFILE::SnpTestSettings settings;
  settings.window_bp = 1000000;
  const auto rows = run(model, 1, settings);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(tests_.failed.empty());
  EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 5),
            (std::vector<std::string>{"1", "rs50", "5100000", "A", "G"}));
  EXPECT_EQ(model.priors_var.size(), 2u);  // one matrix and the residual

  std::vector<std::string> outside = snp_range(0, 39);
  for (const std::string& id : snp_range(61, 159)) outside.push_back(id);
  Eigen::MatrixXd S, A;
  Eigen::MatrixXf N;
  testing::internal::CaptureStdout();
  BFILE::snp_sums(&g_, outside, 0, S, N, &A);
  std::vector<Eigen::MatrixXd> list{A};
  Eigen::MatrixXd Vi;
  Eigen::VectorXd b;
  std::vector<double> estimates;
  bool accepted = false;
  {
    SerialAlgebra serial;
    accepted = BFILE::fit_snp_model(fresh, list, Vi, b, estimates);
  }
  Eigen::VectorXd x;
  int row = g_.snp_index.at("rs50");
  BFILE::make_Xvec_subset(&g_, row, x, false);
  Eigen::VectorXd adjusted = fresh.y - fresh.X * b;
  double beta = 0, se = 0, p = 0;
  BFILE::mlm_cal_stat(adjusted, x, Vi, beta, se, p);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(accepted);
  EXPECT_NEAR(std::atof(rows[0][6].c_str()), beta, 1e-5 * std::fabs(beta));
  EXPECT_NEAR(std::atof(rows[0][7].c_str()), se, 1e-5 * se);
  EXPECT_NEAR(std::atof(rows[0][8].c_str()), p, 1e-4 * p);
}

TEST_F(SnpOwnFits, no_component_left_or_too_small_a_share_sends_the_snp_to_the_others) {
  // Every SNP of both components within 1,000 kb of rs50: no matrix is left,
  // no fit is made.
  comps_[0] = component(&g_, results_, {"rs50", "rs52"}, grms_[0]);
  comps_[1] = component(&g_, results_, {"rs45", "rs55"}, grms_[1]);
  BFILE::GenotypeModel model = trait_model(&g_);
  BFILE::SnpTestSettings settings;
  settings.window_bp = 1000000;
  auto rows = run(model, 1, settings);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(tests_.failed, (std::vector<std::string>{"rs50"}));
  EXPECT_TRUE(model.priors_var.empty());  // no fit ran

  // A fit whose share of the relationship components is below 0.1 of the
  // null fit's is not used; loud says so.
  comps_[1] = component(&g_, results_, snp_range(100, 239), grms_[1]);
  settings.hsq_null = 100;
  const bool was_loud = loud;
  loud = true;
  std::string screen;
  rows = run(model, 2, settings, &screen);
  loud = was_loud;
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(tests_.failed, (std::vector<std::string>{"rs50", "rs52"}));
  EXPECT_TRUE(testing_support::text_contains(screen, "rs50 needs recalcualtion.\n")) << screen;
  EXPECT_TRUE(testing_support::text_contains(screen, "rs52 needs recalcualtion.\n")) << screen;
}

TEST_F(SnpOwnFits, rows_under_the_null_fit_match_numpy_in_the_order_given) {
  // The null fit on the GRM of all SNPs, then the rows of four SNPs in the
  // order given (the monomorphic rs77 untested), with the trait adjusted for
  // the covariates and with them in each SNP's model.
  Eigen::MatrixXd S, A;
  Eigen::MatrixXf N;
  testing::internal::CaptureStdout();
  BFILE::snp_sums(&g_, snp_range(0, 239), 0, S, N, &A);
  testing::internal::GetCapturedStdout();
  BFILE::GenotypeModel model = trait_model(&g_);
  std::vector<Eigen::MatrixXd> list{A};
  Eigen::MatrixXd Vi;
  Eigen::VectorXd b;
  std::vector<double> estimates;
  testing::internal::CaptureStdout();
  bool accepted = false;
  {
    SerialAlgebra serial;
    accepted = BFILE::fit_snp_model(model, list, Vi, b, estimates);
  }
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(accepted);
  std::map<std::string, std::vector<std::string>> ref;
  for (const std::string& line : read_lines(davari_geno::path("reference/null_rows.txt"))) {
    const auto w = split_ws(line);
    ref[w[0]] = w;
  }
  const std::vector<std::string> lines = read_lines(davari_geno::path("reference/null.txt"));
  ASSERT_EQ(estimates.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const double v = std::atof(split_ws(lines[k])[1].c_str());
    EXPECT_NEAR(estimates[k], v, 1e-4 * v) << lines[k];
  }
  const std::vector<std::string> ids = {"rs200", "rs77", "rs0", "rs120"};
  for (bool no_preadj : {false, true}) {
    SCOPED_TRACE(no_preadj ? "covariates in the model" : "adjusted trait");
    const std::string path = dir_ + "/null.moment";
    {
      TableWriter table(path, EFILE::kMomentSnpHeader, EFILE::kMomentErrors);
      BFILE::write_rows_under_fit(&g_, model, Vi, b, ids, no_preadj, table);
      table.commit();
    }
    const auto rows = read_tab_table(path, "Chr\tSNP\tbp\tA1\tA2\tFreq\tb\tse\tp");
    ASSERT_EQ(rows.size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
      ASSERT_EQ(rows[k][1], ids[k]);
      const auto& w = ref[ids[k]];
      const std::size_t at = no_preadj ? 4 : 1;
      if (w[at] == "NA") {
        EXPECT_EQ(std::vector<std::string>(rows[k].begin() + 6, rows[k].end()),
                  (std::vector<std::string>{"NA", "NA", "NA"}));
        continue;
      }
      const double rb = std::atof(w[at].c_str()), rse = std::atof(w[at + 1].c_str()),
                   rp = std::atof(w[at + 2].c_str());
      EXPECT_NEAR(std::atof(rows[k][6].c_str()), rb, 1e-3 * (std::fabs(rb) + rse)) << ids[k];
      EXPECT_NEAR(std::atof(rows[k][7].c_str()), rse, 1e-3 * rse) << ids[k];
      EXPECT_NEAR(std::atof(rows[k][8].c_str()), rp, 1e-3 * rp + 1e-12) << ids[k];
    }
  }
}

TEST(SnpComponentsDeathTest, a_snp_the_data_set_does_not_hold_ends_the_run) {
  const std::string dir = testing_support::make_temp_dir("snp_rows_unknown");
  BFILE::bInfo g;
  BFILE::init_binfo(&g);
  BFILE::GenotypeModel model;
  Eigen::MatrixXd Vi;
  Eigen::VectorXd b;
  VARN_EXPECT_FATAL(
      {
        TableWriter table(dir + "/bad.moment", EFILE::kMomentSnpHeader, EFILE::kMomentErrors);
        BFILE::write_rows_under_fit(&g, model, Vi, b, {"rs999"}, false, table);
      },
      "ERROR: bugs found in DAVARI\\(\\). please report.");
  EXPECT_FALSE(testing_support::file_exists(dir + "/bad.moment"));
  testing_support::remove_tree(dir);
}

TEST(MomentTable, chromosome_codes_frequency_and_untested_statistics) {
  EXPECT_EQ(EFILE::moment_snp_line(23, "rsX", 100, "A", "G", 0.25, 0.5, 0.1, 1e-3),
            "X\trsX\t100\tA\tG\t0.25\t0.5\t0.1\t1.000000e-03\n");
  EXPECT_EQ(EFILE::moment_snp_line(24, "rsY", -9, "C", "T", -9, 0.5, 0.1, 0.5),
            "Y\trsY\tNA\tC\tT\tNA\t0.5\t0.1\t5.000000e-01\n");
  EXPECT_EQ(EFILE::moment_snp_line(-9, "rs0", 5, "C", "T", 0.123456789, 0, -9, EFILE::UNTESTED_P),
            "NA\trs0\t5\tC\tT\t0.123457\tNA\tNA\tNA\n");
}
