// The within-family mode of DAVARI and DAVARI-exact on omics data. No
// accepted option sets it (--reml-wfam is refused), so the drivers are
// called here directly, on a data set whose relationship matrices are block
// diagonal by family: every probe is measured in the individuals of one
// family only, so that no product of two individuals of different families
// enters any ORM of the runs. The fits by family blocks must then give the
// ordinary fits' statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/analysis_args.h"
#include "base/log.h"
#include "base/memory_budget.h"
#include "base/threads.h"
#include "moment/drivers.h"
#include "moment/moment_test_data.h"
#include "omics/data/bod_files.h"
#include "support/test_support.h"

namespace {

namespace ts = testing_support;

constexpr int kFamilies = 3, kPerFamily = 40, kProbes = 45;

class DavariWithinFamily : public testing::Test {
 protected:
  void SetUp() override {
    saved_loud_ = loud;
    saved_remloasi_ = remloasi;
    saved_budget_ = mem_left;
    mem_left = int64_t(1) << 20;
    apply_thread_count(1);
    dir_ = ts::make_temp_dir("davari_wfam");
    write_fixture();
  }
  void TearDown() override {
    ts::remove_tree(dir_);
    loud = saved_loud_;
    remloasi = saved_remloasi_;
    mem_left = saved_budget_;
  }

  // Probe j belongs to family j % 3 and is missing elsewhere; probes 0 to
  // 5 (two per family) drive the trait, the others a little.
  void write_fixture() {
    const int n = kFamilies * kPerFamily;
    std::mt19937 rng(4107);
    std::normal_distribution<double> normal;
    Eigen::MatrixXd values = Eigen::MatrixXd::Constant(n, kProbes, 1e10);
    Eigen::VectorXd y = Eigen::VectorXd::Zero(n);
    for (int j = 0; j < kProbes; ++j) {
      const double weight = j < 9 ? 1.0 : 0.5 * normal(rng);
      const double mean = 5 + j % 7, sd = 0.5 + 0.1 * (j % 5);
      for (int i = (j % kFamilies) * kPerFamily; i < (j % kFamilies + 1) * kPerFamily; ++i) {
        const double z = normal(rng);
        values(i, j) = mean + sd * z;
        y[i] += weight * z;
      }
    }
    for (int i = 0; i < n; ++i) y[i] += 0.5 * normal(rng);
    EFILE::eInfo info;
    moment_test::fill_data_set(&info, values, y);
    for (int j = 0; j < kProbes; ++j) info.probe_bp[j] = 1000000 * (j + 1);  // windows hold one probe
    info.probe_end.assign(kProbes, 0);
    info.indi_father.assign(n, "0");
    info.indi_mother.assign(n, "0");
    info.indi_sex.assign(n, -9);
    testing::internal::CaptureStdout();
    EFILE::write_bod_set(at("fam").c_str(), &info);
    testing::internal::GetCapturedStdout();
    std::string phen;
    for (int i = 0; i < n; ++i)
      phen += info.indi_fid[i] + " " + info.indi_iid[i] + " " + std::to_string(y[i]) + "\n";
    ts::write_file(at("fam.phen"), phen);
  }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // The .moment rows of a run: fields of each line after the header.
  std::vector<std::vector<std::string>> table(const std::string& out) const {
    return ts::read_tab_table(at(out + ".moment"), "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp");
  }

  // Both tables hold the same probes in the same order, b, se and p within
  // 1e-8 of each other, and every probe tested; the summaries of the last
  // fits (components, their standard errors and sampling covariances) are
  // the same.
  void expect_same_statistics(const std::string& dense, const std::string& blocks) const {
    EXPECT_EQ(ts::read_file(at(blocks + ".rsq")), ts::read_file(at(dense + ".rsq")));
    const auto a = table(dense), b = table(blocks);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kProbes));
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t r = 0; r < a.size(); ++r) {
      SCOPED_TRACE(a[r][1]);
      ASSERT_EQ(b[r][1], a[r][1]);
      ASSERT_NE(a[r][7], "NA");
      for (int c = 5; c < 8; ++c) {
        const double x = std::atof(a[r][c].c_str()), z = std::atof(b[r][c].c_str());
        EXPECT_NEAR(z, x, 1e-8 * std::max(1.0, std::fabs(x))) << c;
      }
    }
  }

  // The family blocks were found once per fit, three each time.
  static void expect_three_blocks(const std::string& screen, int fits) {
    auto count = [&](const std::string& what) {
      int k = 0;
      for (std::size_t at = screen.find(what); at != std::string::npos; at = screen.find(what, at + 1)) ++k;
      return k;
    };
    EXPECT_EQ(count("Detecting sub-matrix for each family from the ORM ...\n"), fits);
    EXPECT_EQ(count("There are 3 sub-matrices detected.\n"), fits);
  }

  // The globals a run changes (a DAVARI run clears remloasi and sets loud)
  // as a new process has them.
  void start_run() {
    loud = false;
    remloasi = true;
  }

  PhenotypeArgs pheno() const { return PhenotypeArgs{phen_.c_str(), nullptr}; }

  std::string dir_;
  int64_t saved_budget_ = 0;
  bool saved_loud_ = false, saved_remloasi_ = true;
  std::string phen_ = "";
};

TEST_F(DavariWithinFamily, DavariFitsByFamilyBlocksAreTheOrdinaryFits) {
  phen_ = at("fam.phen");
  const std::string befile = at("fam");
  auto run = [&](const std::string& out, bool within_family) {
    start_run();
    testing::internal::CaptureStdout();
    EFILE::moment(at(out).c_str(), befile.c_str(), ProbeSelection{}, IndividualLists{}, pheno(),
                  CovariateArgs{}, within_family, RemlSettings{}, false, 0.01, false, false, -9, 100,
                  -9, 32, 2, 0, -9, 0.2, false, false, 0, -9, -9, false, false, false, 0.5, 0.6,
                  nullptr, true, false);
    return testing::internal::GetCapturedStdout();
  };
  const std::string dense = run("dense", false), blocks = run("blocks", true);
  // The six driving probes form the first component, each refitted without
  // itself, then the common fit.
  EXPECT_NE(dense.find("9 probes incldued in the first component and 36 in the second component.\n"),
            std::string::npos)
      << dense;
  EXPECT_EQ(dense.find("sub-matrices detected"), std::string::npos);
  expect_three_blocks(blocks, 9 + 1);
  expect_same_statistics("dense", "blocks");
}

TEST_F(DavariWithinFamily, DavariExactFitsByFamilyBlocksAreTheOrdinaryFits) {
  phen_ = at("fam.phen");
  const std::string befile = at("fam");
  auto run = [&](const std::string& out, bool within_family) {
    start_run();
    testing::internal::CaptureStdout();
    EFILE::moment_exact(at(out).c_str(), befile.c_str(), ProbeSelection{}, IndividualLists{},
                        pheno(), CovariateArgs{}, within_family, RemlSettings{}, 0.01, false, false,
                        -9, 100, 32, 2, 0, -9, 0.2, false, 0, -9, TaskSplit{}, -9, false, 0.5);
    return testing::internal::GetCapturedStdout();
  };
  const std::string dense = run("dense", false), blocks = run("blocks", true);
  EXPECT_EQ(dense.find("sub-matrices detected"), std::string::npos);
  // One fit per probe, and the fit on the whole components that every
  // probe's fit starts from.
  expect_three_blocks(blocks, kProbes + 1);
  expect_same_statistics("dense", "blocks");
}

}  // namespace
