// The leave-one-chromosome-out ZUR on the fixture of tests/data/loco, against
// the numpy references of /usr/bin/python3 tests/tools/make_loco_fixture.py
// (tests/data/loco/reference/). No option selects the analysis, so the
// driver is called here directly.
#include "omics/analyses/loco_zur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/analysis_args.h"
#include "base/log.h"
#include "base/threads.h"
#include "omics/analyses/drivers.h"
#include "omics/data/bod_files.h"
#include "omics/data/orm.h"
#include "omics/data/omics_test_util.h"
#include "support/test_support.h"

namespace {

namespace ts = testing_support;

std::string loco(const std::string& name) { return ts::test_data("loco/" + name); }

// Fields of every line of a reference file.
std::vector<std::vector<std::string>> reference(const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : ts::read_lines(loco("reference/" + name)))
    if (!line.empty()) rows.push_back(ts::split_ws(line));
  return rows;
}

double num(const std::string& s) { return std::atof(s.c_str()); }

// The fixture's individuals, probes and values.
void read_fixture(EFILE::eInfo* info) {
  EFILE::init_einfo(info);
  EFILE::read_eii(loco("loco.oii").c_str(), info);
  EFILE::read_epi(loco("loco.opi").c_str(), info);
  EFILE::read_beed(loco("loco.bod").c_str(), info);
}

class LocoZur : public omics_test::OmicsTest {
 protected:
  void SetUp() override {
    OmicsTest::SetUp();
    apply_thread_count(2);
    saved_out_ = outfileName;
    prefix_ = dir_.file("loco");
    outfileName = &prefix_[0];
  }
  void TearDown() override {
    outfileName = saved_out_;
    apply_thread_count(1);
    OmicsTest::TearDown();
  }

  // The driver on the fixture with its covariate; returns what it printed.
  std::string run(bool no_preadj, double lxpo, int maxit = 100, const char* exclude = nullptr,
                  int chr = -9, const char* extract = nullptr) {
    ProbeSelection probes;
    probes.exclude_probe = exclude;
    probes.extract_probe = extract;
    probes.chr = chr;
    PhenotypeArgs pheno;
    pheno.pheno = phen_.c_str();
    CovariateArgs covar;
    covar.qcovar = qcovar_.c_str();
    RemlSettings reml;
    reml.maxit = maxit;
    // A death test reads what the dying run prints: nothing is captured then.
    if (!capture_) {
      EFILE::mlma_loco(prefix_.c_str(), bod_.c_str(), probes, IndividualLists{}, pheno, covar,
                       reml, no_preadj, 22, lxpo, 0.1, false);
      return "";
    }
    testing::internal::CaptureStdout();
    EFILE::mlma_loco(prefix_.c_str(), bod_.c_str(), probes, IndividualLists{}, pheno, covar, reml,
                     no_preadj, 22, lxpo, 0.1, false);
    return testing::internal::GetCapturedStdout();
  }

  // The .loco.zur table against reference/<name>.loco.txt and the summary
  // of the last fit against the last line of reference/<name>.rsq.txt.
  void expect_table(const std::string& name) {
    const std::vector<std::string> lines = ts::read_lines(prefix_ + ".loco.zur");
    const auto want = reference(name + ".loco.txt");
    ASSERT_EQ(lines.size(), want.size() + 1);
    EXPECT_EQ(lines[0], "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp");
    for (std::size_t i = 0; i < want.size(); ++i) {
      const std::vector<std::string> f = ts::split_at(lines[i + 1], '\t');
      const std::vector<std::string>& w = want[i];
      SCOPED_TRACE(lines[i + 1]);
      ASSERT_EQ(f.size(), 8u);
      EXPECT_EQ(f[1], w[0]);  // table order: autosome by autosome, probe order within
      const int j = std::atoi(w[0].c_str() + 2);
      EXPECT_EQ(f[0], std::to_string(j < 36 ? 1 : j < 64 ? 2 : j < 92 ? 3 : 4));
      EXPECT_EQ(f[4], j == 5 ? "NA" : j % 2 ? "-" : "+");
      if (w[1] == "NA") {
        EXPECT_EQ(f[5] + f[6] + f[7], "NANANA");
        continue;
      }
      EXPECT_NEAR(num(f[5]), num(w[1]), 1e-3 * (std::fabs(num(w[1])) + num(w[2])));
      EXPECT_NEAR(num(f[6]), num(w[2]), 1e-3 * num(w[2]));
      EXPECT_NEAR(num(f[7]), num(w[3]), 1e-3 * num(w[3]) + 1e-12);
    }
    const std::string rsq = ts::read_file(prefix_ + ".rsq");
    const std::vector<std::string> last = reference(name + ".rsq.txt").back();
    for (const auto& [label, want_value] : {std::pair<std::string, double>{"V(O)", num(last[1])},
                                           {"V(e)", num(last[2])}}) {
      const std::size_t at = rsq.find(label + "\t");
      ASSERT_NE(at, std::string::npos) << rsq;
      EXPECT_NEAR(num(rsq.substr(at + label.size() + 1)), want_value, 1e-3 * want_value) << label;
    }
  }

  bool capture_ = true;
  omics_test::InTempDir dir_{"test_loco"};
  std::string prefix_;
  char* saved_out_ = nullptr;
  std::string bod_ = loco("loco"), phen_ = loco("loco.phen"), qcovar_ = loco("loco.qcovar");
};

TEST_F(LocoZur, LeaveOneOutOrmsAreTheWeightedAverageOfTheOtherAutosomes) {
  EFILE::eInfo info;
  read_fixture(&info);
  testing::internal::CaptureStdout();
  const std::vector<int32_t> codes = EFILE::loco_chromosomes(info, 22);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(codes, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_CONTAINS(log, "\nWARNING: Chromosome X is out of autosomes (22). This chromosome would be "
                       "excluded from this analysis.\nPlease use --autosome-num to update the "
                       "autosome number.\n");
  EXPECT_CONTAINS(log, "\nWARNING: Missing chromosome (NA) found.");

  const std::vector<int32_t> keep = info.probe_keep;
  EFILE::ChromosomeOrms orms = EFILE::build_chromosome_orms(&info, codes);
  EXPECT_EQ(info.probe_keep, keep);
  EXPECT_EQ(orms.weights, (std::vector<double>{36, 28, 28, 2}));

  std::map<int, Eigen::MatrixXd> loo;
  for (std::size_t k = 0; k < codes.size(); ++k)
    EFILE::leave_one_out_orm(orms, k, loo[codes[k]]);
  int checked = 0;
  for (const std::vector<std::string>& w : reference("loo_orm.txt")) {
    const Eigen::MatrixXd& A = loo.at(std::atoi(w[0].c_str()));
    SCOPED_TRACE(w[0] + " " + w[1]);
    double got;
    if (w[1] == "trace")
      got = A.trace();
    else if (w[1] == "sum")
      got = A.sum();
    else if (w[1] == "sumsq")
      got = A.squaredNorm();
    else
      got = A(std::atoi(w[1].c_str()), std::atoi(w[2].c_str()));
    // The shares are held in single precision: each entry is within a few
    // 1e-9 of the exact average, the sum of the 10000 within 1e-5.
    const double want = num(w.back());
    EXPECT_NEAR(got, want, w[1] == "sum" ? 1e-5 : 1e-6 * std::fabs(want) + 1e-8);
    ++checked;
  }
  EXPECT_EQ(checked, 4 * (21 + 3));
  EXPECT_TRUE(loo[2].isApprox(loo[2].transpose()));
}

// Leaving out an autosome that holds nearly every probe leaves the ORM of
// the few others: the single-precision rounding of the large share must not
// survive in it (it did, 49 times magnified, as a relative 1e-6).
TEST_F(LocoZur, LeavingOutTheLargestAutosomeKeepsTheOthersOrmToSinglePrecision) {
  EFILE::eInfo info;
  read_fixture(&info);
  const std::vector<int32_t> keep = info.probe_keep;
  for (int32_t row : keep) info.probe_chr[row] = 1;
  const std::vector<int32_t> few = {keep[0], keep[1]};
  for (int32_t row : few) info.probe_chr[row] = 2;
  testing::internal::CaptureStdout();
  EFILE::ChromosomeOrms orms = EFILE::build_chromosome_orms(&info, {1, 2});
  Eigen::MatrixXd without_1;
  EFILE::leave_one_out_orm(orms, 0, without_1);
  info.probe_keep = few;
  EFILE::make_erm(&info, 0, true, nullptr, false, false);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(orms.weights, (std::vector<double>{static_cast<double>(keep.size()) - 2, 2}));
  ASSERT_EQ(without_1.rows(), info.orm.rows());
  const double largest = info.orm.cwiseAbs().maxCoeff();
  EXPECT_LT((without_1 - info.orm).cwiseAbs().maxCoeff(), 2e-7 * largest);
}

TEST_F(LocoZur, EachAutosomeTestedAgainstTheFitOfTheOthers) {
  const std::string log = run(false, 0);
  expect_table("default");
  EXPECT_FALSE(ts::file_exists(prefix_ + ".linear"));
  EXPECT_CONTAINS(log, "\nCalculating the omics relationship matrix for each of the 4 chromosomes ... \n");
  EXPECT_CONTAINS(log, "36 probes on chromosome 1 are included to make ORM.\n");
  EXPECT_CONTAINS(log, "\n-----------------------------------\n#Chr 4:\n");
  EXPECT_CONTAINS(log, "\nSaving the results of the mixed linear model association analyses of 103 "
                       "probes to " + prefix_ + ".loco.zur ...\n");
}

// mended: with --no-preadj-covar the covariates stay in every probe's model,
// as in ZUR (the trait is not tested unadjusted against unadjusted probes).
TEST_F(LocoZur, CovariatesKeptInTheModelWithoutPreAdjustment) {
  run(true, 0);
  expect_table("nopreadj");
}

TEST_F(LocoZur, ProbesLeftOutOfTheOrmsAreStillTested) {
  const std::string list = dir_.file("chr4.list");
  ts::write_file(list, "pr092\npr093\n");
  const std::string log = run(false, 0.1, 100, list.c_str());
  expect_table("lxpo10");
  EXPECT_CONTAINS(log, "90 probes are included to make relationship matrix.\n");
  EXPECT_CONTAINS(log, "36 probes on chromosome 1 are ready to test.\n");
}

TEST_F(LocoZur, FailedFitFallsBackOnPrincipalComponents) {
  const std::string log = run(false, 0, 1);
  EXPECT_CONTAINS(log, "\nLog-likelihood not converged, standard PCA based linear regression actived \n");
  EXPECT_CONTAINS(log, "Iteratively identify the number of PCs to achieve lambda between the region "
                       "[0.900000,1.100000].\n ");
  EXPECT_FALSE(ts::file_exists(prefix_ + ".loco.zur"));

  // The counts of components tried and their lambda.
  int best = 0;
  for (const std::vector<std::string>& w : reference("fallback.txt")) {
    if (w[0] == "best") best = std::atoi(w[1].c_str());
    if (w[0] != "lambda") continue;
    const std::string k = w[1];
    const std::string head = "The genomic inflation factor lambda with " + k + " PCs is ";
    const std::size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NEAR(num(log.substr(at + head.size())), num(w[2]), 1e-4 * num(w[2])) << k;
    const std::vector<std::string> vec = ts::read_lines(prefix_ + "." + k + "PC.eigenvec");
    ASSERT_EQ(vec.size(), 100u);
    EXPECT_EQ(ts::split_at(vec[0], '\t').size(), 2u + std::atoi(k.c_str()));
    EXPECT_EQ(vec[0].substr(0, 9), "L000\tM000");
    EXPECT_TRUE(ts::file_exists(prefix_ + "_PC" + k + ".linear"));
  }
  ASSERT_GT(best, 0);

  // The best scan as <out>.linear.
  const std::vector<std::string> lines = ts::read_lines(prefix_ + ".linear");
  ASSERT_EQ(lines.size(), 104u);
  EXPECT_EQ(lines[0], "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\tNMISS");
  const std::vector<std::string> scan = ts::read_lines(prefix_ + "_PC" + std::to_string(best) + ".linear");
  std::size_t i = 1;
  for (const std::vector<std::string>& w : reference("fallback.txt")) {
    if (w[0] == "lambda" || w[0] == "best") continue;
    const std::vector<std::string> f = ts::split_at(lines[i], '\t');
    SCOPED_TRACE(lines[i]);
    ASSERT_EQ(f.size(), 9u);
    const int j = std::atoi(w[0].c_str() + 2);
    EXPECT_EQ(f[1], w[0]);
    EXPECT_EQ(f[0], j < 36 ? "1" : j < 64 ? "2" : j < 92 ? "3" : j < 94 ? "4" : j < 100 ? "23" : "-9");
    EXPECT_EQ(f[4], j == 5 ? "*" : j % 2 ? "-" : "+");
    EXPECT_EQ(f[8], w[4]);
    if (w[1] == "NA") {
      EXPECT_EQ(f[7], "2.000000e+00");  // the rows keep the untested codes
    } else {
      EXPECT_NEAR(num(f[5]), num(w[1]), 1e-4 * (std::fabs(num(w[1])) + num(w[2])));
      EXPECT_NEAR(num(f[6]), num(w[2]), 1e-4 * num(w[2]));
      EXPECT_NEAR(num(f[7]), num(w[3]), 1e-4 * num(w[3]));
      // The same probe, the same fit as in the scan's own table.
      EXPECT_EQ(ts::split_at(scan[i], '\t')[7], f[7]);
    }
    ++i;
  }
  EXPECT_EQ(i, lines.size());
}

// mended: a list that leaves one autosome, or an autosome whose probes were
// all left out of the ORMs, ends the run instead of fitting a 0/0 matrix.
TEST_F(LocoZur, TooFewChromosomesEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the driver runs OpenMP code
  capture_ = false;
  const std::string list = dir_.file("chr1_na.list");
  ts::write_file(list, "pr000\npr001\npr002\npr100\npr101\n");
  VARN_EXPECT_FATAL(run(false, 0, 100, nullptr, 1),
                    "Error: There is only one chromosome\\. The MLM leave-on-chromosome-out \\(LOCO\\) "
                    "analysis requires at least two chromosomes\\.");
  VARN_EXPECT_FATAL(run(false, 0, 100, nullptr, -9, list.c_str()),
                    "Missing chromosome \\(NA\\) found(.|\n)*Error: the leave-one-chromosome-out "
                    "analysis needs probes on at least two autosomes \\(chromosomes 1 to 22\\); 1 "
                    "found\\.");
  // The two probes of chromosome 4 are the most associated with the trait.
  VARN_EXPECT_FATAL(run(false, 0.02), "0 probes on chromosome 4 are included to make ORM\\.\n"
                                      "Error: no probe on chromosome 4 is left for the "
                                      "relationship matrices");
}

}  // namespace
