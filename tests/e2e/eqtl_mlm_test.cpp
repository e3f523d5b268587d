// --mlm end to end on the QTL fixture (tests/data/qtl, written by
// /usr/bin/python3 tests/tools/make_qtl_fixture.py).
//
// Reference ref_mlm.txt: for every probe with a position and every SNP of
// its 50 Kb window, numpy REML of the probe (missing values replaced by the
// probe mean) on the GRM of `plink1.9 --bfile qtl --make-grm-bin` and the
// identity, with the covariates as fixed effects (maximised by
// scipy.optimize Nelder-Mead), then GLS of the SNP's centred dosage:
// columns 3-4 on y - Cb, columns 5-6 jointly with the covariates. The REML
// iterations stop on the change of the log-likelihood, so the statistics
// agree to 1e-3.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "e2e/qtl_test_support.h"

using namespace testing_support;
using namespace qtl_test;

namespace {

class MlmRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_mlm"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult mlm(const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--befile", qtl_data("expr"), "--bfile", qtl_data("qtl"),
                                     "--covar", qtl_data("qtl.covar"), "--qcovar",
                                     qtl_data("qtl.qcovar"), "--mlm", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  std::string dir_;
};

}  // namespace

TEST_F(MlmRun, MatchesNumpyRemlAndGls) {
  const std::vector<RefLine> refs = read_reference(qtl_data("ref_mlm.txt"));
  ASSERT_EQ(refs.size(), 144u);
  const struct {
    std::vector<std::string> options;
    std::size_t column;
  } runs[] = {{{"--grm", qtl_data("qtl")}, 0},
              {{}, 0},  // the GRM built from the SNPs equals PLINK's
              {{"--grm", qtl_data("qtl"), "--no-preadj-covar"}, 2}};
  for (const auto& run : runs) {
    std::vector<std::string> extra = run.options;
    extra.insert(extra.end(), {"--cis-wind", "50", "--thread-num", "3"});
    const RunResult r = mlm(at("m"), extra);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Performing eQTL analysis with Mixed Linear Model ..."));
    EXPECT_TRUE(contains(r.out, "cis-eQTL summary statistics for 10 probes are saved in file " +
                                    at("m.besd") + ".\n"));
    const BesdSet s = read_besd(at("m"));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.header[0], 1);
    EXPECT_EQ(s.values.size(), refs.size());
    for (const RefLine& ref : refs) {
      const auto it = s.values.find({ref.a, ref.b});
      ASSERT_NE(it, s.values.end()) << ref.a << " " << ref.b;
      const double beta = ref.x[run.column], se = ref.x[run.column + 1];
      EXPECT_TRUE(close(it->second.beta, beta, 1e-3, se)) << ref.a << " " << ref.b << " "
                                                          << it->second.beta << " " << beta;
      EXPECT_TRUE(close(it->second.se, se, 1e-3)) << ref.a << " " << ref.b;
    }
    EXPECT_TRUE(read_lines(at("m.failed.probe.list")).empty());
  }
}

TEST_F(MlmRun, FailedFitsAreListedWithoutValues) {
  // Seven REML iterations: some probes meet the convergence rule, some do
  // not. The probes without a window (no position, no SNP on their
  // chromosome) are not fitted and not listed.
  const RunResult r =
      mlm(at("f"), {"--grm", qtl_data("qtl"), "--cis-wind", "50", "--reml-maxit", "7"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> failed = read_lines(at("f.failed.probe.list"));
  ASSERT_FALSE(failed.empty());
  ASSERT_LT(failed.size(), 8u);
  // The run says what became of them.
  EXPECT_TRUE(contains(r.out, "Warning: the REML fit failed for " + std::to_string(failed.size()) +
                                  " of the 8 probes (see the messages above); they are listed in " +
                                  at("f.failed.probe.list") + " and have no values in " +
                                  at("f.besd") + ".\n"))
      << r.out;
  const BesdSet s = read_besd(at("f"));
  ASSERT_TRUE(s.ok);
  ASSERT_EQ(s.offsets.size(), 11u);
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string probe = "ENSG000" + std::to_string(i);
    const bool listed = std::find(failed.begin(), failed.end(), probe) != failed.end();
    EXPECT_EQ(s.offsets[i + 1] == s.offsets[i], listed) << probe;
  }
}

// Fault mended: a run in which every fit failed ("Error: Log-likelihood not
// converged" for each probe) ended with status 0 and a set without a value.
TEST_F(MlmRun, EveryFitFailingIsRefused) {
  const RunResult r =
      mlm(at("f"), {"--grm", qtl_data("qtl"), "--cis-wind", "50", "--reml-maxit", "1"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Error: Log-likelihood not converged (stop after 1 iteractions)."));
  EXPECT_TRUE(contains(r.out, "Error: the REML fit failed for every one of the 8 probes with SNPs "
                              "in their window (see the messages above); no value is written.\n"))
      << r.out;
  for (const char* suffix : {".besd", ".esi", ".epi", ".failed.probe.list"})
    EXPECT_FALSE(file_exists(at(std::string("f") + suffix))) << suffix;
}

TEST_F(MlmRun, OnlyTheCisSparseLayoutIsWritten) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--cis", "--to-qpx"},
        std::vector<std::string>{"--to-qpx"}}) {
    const RunResult r = mlm(at("n"), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Please use --mlm with --cis and without --to-qpx."));
    EXPECT_FALSE(file_exists(at("n.besd")));
    EXPECT_FALSE(file_exists(at("n.esi")));
  }
}

TEST_F(MlmRun, SameSetOnOneAndOnEightThreads) {
  for (const char* threads : {"1", "8"}) {
    const RunResult r = mlm(at(std::string("t") + threads),
                            {"--grm", qtl_data("qtl"), "--cis-wind", "50", "--thread-num", threads});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  EXPECT_EQ(read_file(at("t1.besd")), read_file(at("t8.besd")));
}

TEST_F(MlmRun, AFitThatCannotRunEndsTheRunAfterTheLoop) {
  // Eight individuals: every probe's REML fit refuses the sample, on a
  // worker thread; the run ends with that message and leaves no output.
  std::string keep;
  for (int i = 0; i < 8; ++i) keep += "fam" + std::to_string(i) + " ind" + std::to_string(i) + "\n";
  write_file(at("keep8.txt"), keep);
  const RunResult r = mlm(at("s"), {"--grm", qtl_data("qtl"), "--cis-wind", "50", "--keep",
                                    at("keep8.txt"), "--thread-num", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: sample size is too small."));
  EXPECT_FALSE(file_exists(at("s.besd")));
  EXPECT_FALSE(file_exists(at("s.failed.probe.list")));
}

TEST_F(MlmRun, IllConditionedCovariatesAndLargeProbeMeansMatchNumpy) {
  // tests/data/qtl/cond* (tests/tools/make_qtl_conditioning_fixture.py): a
  // covariate of mean 1e5 and probes of mean up to 1e6; cond_shift_expr the
  // same probes with 1e8 added to P2. Reference ref_cond_mlm.txt: numpy
  // REML + GLS of the same model with the covariates standardised and the
  // probe centred (it holds for both sets). Every probe is fitted.
  const std::vector<RefLine> refs = read_reference(qtl_data("ref_cond_mlm.txt"));
  ASSERT_EQ(refs.size(), 160u);
  for (const char* expr : {"cond_expr", "cond_shift_expr"}) {
    for (std::size_t column : {0u, 2u}) {
      std::vector<std::string> args = {"--befile", qtl_data(expr), "--bfile", qtl_data("cond"),
                                       "--qcovar", qtl_data("cond.qcovar"), "--grm",
                                       qtl_data("cond"), "--mlm", "--cis-wind", "100", "--out",
                                       at("c")};
      if (column == 2) args.push_back("--no-preadj-covar");
      const RunResult r = run_varn(args, dir_);
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(read_lines(at("c.failed.probe.list")).empty()) << expr << " " << column;
      const BesdSet s = read_besd(at("c"));
      ASSERT_TRUE(s.ok);
      EXPECT_EQ(s.values.size(), refs.size()) << expr << " " << column;
      for (const RefLine& ref : refs) {
        const auto it = s.values.find({"P" + ref.a, "rs" + ref.b});
        ASSERT_NE(it, s.values.end()) << expr << " " << ref.a << " " << ref.b;
        const double beta = ref.x[column], se = ref.x[column + 1];
        EXPECT_TRUE(close(it->second.beta, beta, 1e-3, se))
            << expr << " " << column << " P" << ref.a << " rs" << ref.b << " "
            << it->second.beta << " " << beta;
        EXPECT_TRUE(close(it->second.se, se, 1e-3))
            << expr << " " << column << " P" << ref.a << " rs" << ref.b << " " << it->second.se
            << " " << se;
      }
    }
  }
}
