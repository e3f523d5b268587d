// --moment without --befile: DAVARI on the PLINK fixture tests/data/davari_geno
// (240 SNPs in LD on three chromosomes, four causal SNPs, a monomorphic SNP).
//
// References under tests/data/davari_geno/reference come from
//   OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/make_davari_geno_fixture.py
// (plink2 --glm for the marginal order, statsmodels OLS, numpy GRMs and
// numpy/scipy REML, numpy GLS).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string data(const std::string& name) { return test_data("davari_geno/" + name); }
double number(const std::string& text) { return std::atof(text.c_str()); }

class DavariGenotypesRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_davari_geno"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  RunResult run(const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--bfile", data("geno"), "--pheno", data("geno.phen"),
                                     "--qcovar", data("geno.qcovar"), "--moment", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }

  std::vector<std::vector<std::string>> table(const std::string& file) const {
    return read_tab_table(at(file), "Chr\tSNP\tbp\tA1\tA2\tFreq\tb\tse\tp");
  }

  std::string dir_;
};

}  // namespace

TEST_F(DavariGenotypesRun, own_fits_and_common_fit_rows_match_numpy) {
  RunResult r = run("g", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(text_contains(r.out, "5 SNPs incldued in the first component and 235 in the second component.\n"));
  EXPECT_TRUE(text_contains(r.out, "exclude probes in 1000 Kb region"));
  EXPECT_TRUE(text_contains(r.out, "Results of 240 probes have been saved in file g.moment.\n"));
  // The common fit's share of the relationship components, beside the null
  // fit's: h from the numpy estimates of the common fit.
  std::map<std::string, double> v;
  for (const std::string& line : read_lines(data("reference/common.txt")))
    v[split_ws(line)[0]] = number(split_ws(line)[1]);
  const double h = (v["V(O1)"] + v["V(O2)"]) / (v["V(O1)"] + v["V(O2)"] + v["V(e)"]);
  const std::size_t colon = r.out.find(':', r.out.find("Log-likelihood ratio converged"));
  ASSERT_NE(colon, std::string::npos);
  EXPECT_NEAR(number(r.out.substr(r.out.rfind('\n', colon) + 1)), h, 1e-5);
  const auto rows = table("g.moment");
  const std::vector<std::string> ref = read_lines(data("reference/default.txt"));
  ASSERT_EQ(rows.size(), ref.size());
  for (std::size_t k = 0; k < ref.size(); ++k) {
    const auto w = split_ws(ref[k]);
    SCOPED_TRACE(w[0]);
    ASSERT_EQ(rows[k][1], w[0]) << k;
    if (w[1] == "NA") {  // the monomorphic SNP: untested, and the scan went on
      EXPECT_EQ(std::vector<std::string>(rows[k].begin() + 6, rows[k].end()),
                (std::vector<std::string>{"NA", "NA", "NA"}));
      continue;
    }
    const double b = number(w[1]), se = number(w[2]), p = number(w[3]);
    EXPECT_NEAR(number(rows[k][6]), b, 1e-3 * (std::fabs(b) + se));
    EXPECT_NEAR(number(rows[k][7]), se, 1e-3 * se);
    EXPECT_NEAR(number(rows[k][8]), p, 1e-3 * p + 1e-12);
  }
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "rs50", "5100000", "A", "G", "0.46", rows[0][6],
                                               rows[0][7], rows[0][8]}));
}

TEST_F(DavariGenotypesRun, marginal_order_agrees_with_plink2) {
  // A tenth of the SNPs in the first component: their own fits come first,
  // by increasing marginal p.
  RunResult r = run("p", {"--moment-percent", "0.1", "--loud"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "0 probes in the first componet failed in REML.\n"));
  std::vector<std::pair<double, std::string>> plink;
  for (const std::string& line : read_lines(data("reference/plink2.txt"))) {
    const auto w = split_ws(line);
    if (w[1] != "NA") plink.emplace_back(number(w[1]), w[0]);
  }
  std::stable_sort(plink.begin(), plink.end());
  const auto rows = table("p.moment");
  for (std::size_t k = 0; k < 24; ++k) EXPECT_EQ(rows[k][1], plink[k].second) << k;
}

TEST_F(DavariGenotypesRun, keep_list_and_grm_files_matched_by_id) {
  RunResult r = run("k", {"--keep", data("geno.keep")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "190 observations"));
  EXPECT_FALSE(text_contains(r.out, "200 observations"));
  // The GRM files list the individuals in another order: matched by ID, the
  // run equals the one that builds the GRM (up to the files' float storage).
  ASSERT_EQ(run("own", {}).status, 0);
  r = run("file", {"--grm", data("all")});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto own = table("own.moment"), file = table("file.moment");
  ASSERT_EQ(file.size(), own.size());
  for (std::size_t k = 0; k < own.size(); ++k) {
    ASSERT_EQ(file[k][1], own[k][1]);
    if (own[k][6] == "NA") continue;
    EXPECT_NEAR(number(file[k][6]), number(own[k][6]), 1e-4 * std::fabs(number(own[k][6])) + 1e-6);
  }
  r = run("short", {"--grm", data("short")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "Error: individual F000:I000 is not in the GRM "));
  EXPECT_FALSE(file_exists(at("short.moment")));
}

TEST_F(DavariGenotypesRun, stepwise_list_and_refusals) {
  RunResult r = run("sw", {"--moment2-beta"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> selected = read_lines(at("sw.AS.txt"));
  ASSERT_FALSE(selected.empty());
  const std::vector<std::string> first = {"rs50", "rs10", "rs196", "rs49", "rs194"};
  for (const std::string& id : selected)
    EXPECT_NE(std::find(first.begin(), first.end(), id), first.end()) << id;
  EXPECT_TRUE(text_contains(r.out, std::to_string(selected.size()) + " SNPs are selected from stepwise selection.\n"));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--num-rand-comp", "4"}, "Error: --num-rand-comp should be 2 or 3.\n"},
      // Every fit fails, the null fit too: no fit is left for the other SNPs.
      {{"--reml-maxit", "1"}, "ERROR:Log-likelihood not converged.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    r = run("bad", c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(text_contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(file_exists(at("bad.moment")));
  }
}
