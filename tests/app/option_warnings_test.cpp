// Warnings about options the analysis that runs does not read, and about a
// second analysis option: which command lines get them and their lines.
#include <gtest/gtest.h>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/option.h"
#include "app/option_rows.h"
#include "base/log.h"
#include "option_test_support.h"
#include "recording_drivers.h"
#include "support/test_support.h"

namespace {

using testing_support::read_file;

struct RunOutcome {
  int status = -1;
  std::string log;
  std::vector<std::string> warnings;  // the log's lines that begin with "Warning: "
  std::vector<std::string> drivers;   // the drivers called
};

class OptionWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("option_warnings");
    file_ = dir_ + "/list.txt";
    testing_support::write_file(file_, "x\n");
  }
  void TearDown() override { testing_support::remove_tree(dir_); }

  // Parse, set-up, warnings and dispatch (to recording drivers) in a child
  // process, with a fresh run log.
  RunOutcome run(const std::vector<std::string>& words) {
    const std::string calls_path = dir_ + "/calls.txt";
    option_testing::ParseOutcome child =
        option_testing::run_in_child(words, dir_, [&calls_path](int argc, char** argv) {
          recording::calls().clear();  // those this process recorded before the fork
          run_options(argc, argv, recording::recording_drivers());
          std::string names;
          for (const recording::Call& c : recording::calls()) names += c.driver + "\n";
          testing_support::write_file(calls_path, names);
        });
    RunOutcome r;
    r.status = child.status;
    r.log = child.log;
    std::istringstream lines(r.log);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Warning: ", 0) == 0) r.warnings.push_back(line);
    std::istringstream called(read_file(calls_path));
    for (std::string line; std::getline(called, line);) r.drivers.push_back(line);
    std::remove(calls_path.c_str());
    return r;
  }

  std::string dir_, file_;
};

std::string unread(const std::string& option, const std::string& analysis) {
  return "Warning: " + option + " is not read by " + analysis + "; it has no effect on this run.";
}
std::string second(const std::string& option, const std::string& analysis) {
  return "Warning: " + option + " asks for a second analysis, which does not run: a run makes "
         "one analysis, here " + analysis + ".";
}

TEST_F(OptionWarnings, UnreadAndSecondAnalysisOptionsAreNamedOnce) {
  const std::string f = file_;
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> warnings;
    const char* driver;
  };
  const std::vector<Case> cases = {
      // Options of other analyses and the module's own --geno.
      {{"--eqtl", "--rint-probe", "--permutation", "--geno", "g"},
       {unread("--rint-probe", "--eqtl"), unread("--permutation", "--eqtl"),
        unread("--geno", "--eqtl")},
       "eQTL"},
      // Given twice, named once.
      {{"--zur", "--fdr", "--fdr"}, {unread("--fdr", "--zur")}, "mlma"},
      {{"--zur", "--reml"}, {second("--reml", "--zur")}, "mlma"},
      // The analysis that runs is named, though it comes later on the line.
      {{"--eqtl", "--mlm"}, {second("--eqtl", "--mlm")}, "eQTL_MLM"},
      {{"--query", "--make-besd", "--to-qpx", "--keep", f},
       {second("--make-besd", "--query"), second("--to-qpx", "--query"),
        unread("--keep", "--query")},
       "query_besd"},
      // The summary-data sQTL runs, so the permutation switch has no effect.
      {{"--sqtl", "--beqtl-summary", "p", "--permutation"},
       {unread("--permutation", "--sqtl")},
       "ssQTL"},
      {{"--tefile", f, "--methylation", "--zur"},
       {unread("--tefile", "--zur"), unread("--methylation", "--zur")},
       "mlma"},
      {{"--make-bod", "--pheno", f, "--mpheno", "2"},
       {unread("--pheno", "--make-bod"), unread("--mpheno", "--make-bod")},
       "make_beed"},
      // Checked and echoed, read by no analysis.
      {{"--moment", "--npcs", "3", "--approximate-num", "2"},
       {unread("--npcs", "--moment"), unread("--approximate-num", "--moment")},
       "moment_gwas"},
      // A window the analysis does not read is not warned about for its width.
      {{"--zur", "--cis-wind", "300000"}, {unread("--cis-wind", "--zur")}, "mlma"},
      {{"--simu-cc", "10", "20", "--befile", "b", "--cis"},
       {unread("--cis", "--simu-cc")},
       "EWAS_simu"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    RunOutcome r = run(c.words);
    EXPECT_EQ(r.status, 0) << line << "\n" << r.log;
    EXPECT_EQ(r.warnings, c.warnings) << line;
    EXPECT_EQ(r.drivers, std::vector<std::string>{c.driver}) << line;
  }
}

// What the analysis reads (its arguments, the options that ask for it and
// those that choose among its forms), what acts on every run, and runs of
// the module or of no analysis get no warning.
TEST_F(OptionWarnings, OptionsTheAnalysisReadsAreNotNamed) {
  const std::string f = file_;
  struct Case {
    std::vector<std::string> words;
    const char* driver;  // "" when none is called
  };
  const std::vector<Case> cases = {
      {{"--eqtl", "--befile", "b", "--bfile", "g", "--to-qpx", "--cis-wind", "100", "--maf", "0.1",
        "--extract-snp", f, "--keep", f, "--chr", "3", "--covar", f, "--sd-min", "0.1",
        "--dpval-thresh", "0.1", "--autosome-num", "20", "--methylation-m", "--no-fast-linear"},
       "eQTL"},
      {{"--zur", "--befile", "b", "--pheno", f, "--thread-num", "2", "--out", "r", "--loud",
        "--mem", "1", "--no-prior-var", "--prt-mid", "--std-probe", "--lxpo", "5", "--orm", "o",
        "--reml-alg", "1", "--orm-alg", "2"},
       "mlma"},
      {{"--linear", "--befile", "b", "--pheno", f, "--fdr", "--task-num", "2", "--task-id", "1"},
       "linear"},
      {{"--sqtl", "--permutation", "--permu-times", "5", "--bed", f, "--simu-seed", "200",
        "--trans-wind", "100", "--call", "0.9"},
       "permu_sqtl"},
      {{"--sqtl", "--beqtl-summary", "p", "--pmecs", "0.1", "--nmecs", "5", "--probe-wind", "10"},
       "ssQTL"},
      {{"--meta", "--mecs", "--besd-flist", f, "--trans-meta", "--snp", "rs1"}, "meta"},
      {{"--mecs", "--gwas-flist", f, "--mecs-mth", "1", "--cor-mat", f, "--pcc-z"}, "meta_gwas"},
      {{"--get-mean", "--get-variance", "--befile", "b", "--no-fid"}, "getPrbVarianceMean"},
      {{"--simu-qt", "--simu-cc", "10", "20", "--befile", "b", "--simu-causal-loci2", f,
        "--simu-rsq2", "0.2"},
       "EWAS_simu2"},
      {{"--query", "0.01", "--beqtl-summary", "p", "--snp-wind", "--probe-chr", "1", "--cis-wind",
        "10", "--snp-rm", "x", "--gene", "g", "--exclude-snp", f},
       "query_besd"},
      {{"--make-besd", "--to-qpx", "--beqtl-summary", "p", "--freq-file", f, "--std-probe"},
       "make_besd"},
      {{"--moment", "--befile", "b", "--moment-wind", "50", "--moment-cor", "--cor-r2", "0.5"},
       "moment"},
      {{"--moment2-beta", "--bfile", "g", "--moment-wind", "50", "--grm", "m", "--extract-snp", f},
       "moment_gwas"},
      {{"--vqtl", "--vqtl-mtd", "Levene_mean", "--pheno", f, "--bfile", "g"}, "V_QTL"},
      {{"--diff", "--befile", "a", "--befile", "b"}, "diff"},
      {{"--reml", "--multi-orm", f, "--reml-no-lrt", "--prevalence", "0.1", "--tefile", f},
       "fit_reml"},
      {{"--make-orm-gz", "--orm-alg", "2", "--methylation", "--efile", f, "--orm-cutoff", "0.5"},
       "make_erm"},
      {{"--score", f, "2", "3", "--befile", "b", "--pheno", f, "--impute-mean"},
       "scoreIndividuals"},
      {{"--make-tefile", "--befile", "b", "--impute-mean", "--m2beta"}, "make_efile"},
      {{"--vqtl-mtd", "drm", "--rint-probe", "--fdr"}, "module_vqtl_drm"},
      {{"--befile", "b", "--rint-probe", "--cis-wind", "300000", "--out", "r"}, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    RunOutcome r = run(c.words);
    EXPECT_EQ(r.status, 0) << line << "\n" << r.log;
    EXPECT_EQ(r.warnings, std::vector<std::string>{}) << line;
    const std::vector<std::string> called =
        *c.driver ? std::vector<std::string>{c.driver} : std::vector<std::string>{};
    EXPECT_EQ(r.drivers, called) << line;
  }
}

// The options whose rows write no setting and that act on no run as a whole:
// no analysis can read them, so they are always named. A bespoke parse step
// that forgot to say what it writes would show up here.
TEST(OptionRowWrites, OnlyTheUnreadOptionsWriteNothing) {
  std::set<std::string> writes_nothing;
  for (const OptionRow& row : option_rows())
    if (!row.every_run && written_settings(row).empty()) writes_nothing.insert(row.name);
  const std::set<std::string> expected = {
      "--reml-bivar-nocove", "--reml-bivar-no-constrain", "--bin-num",
      "--bin-mth",           "--npcs",                    "--fixed-pc",
      "--slct-dom-pc",       "--clustering-mth",          "--approximate-num"};
  EXPECT_EQ(writes_nothing, expected);
}

}  // namespace
