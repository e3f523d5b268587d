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

using Rows = std::vector<std::vector<std::string>>;

// A row's b, se and p against the reference words ref[at..at+2] ("NA" for
// an untested SNP): b within 1e-3 of |b| + se, se within 1e-3, p within
// p_tol, relative.
void expect_statistics(const std::vector<std::string>& row, const std::vector<std::string>& ref,
                       std::size_t at, double p_tol = 1e-3) {
  SCOPED_TRACE(row[1]);
  ASSERT_EQ(row.size(), 9u);
  if (ref[at] == "NA") {
    EXPECT_EQ(std::vector<std::string>(row.begin() + 6, row.end()),
              (std::vector<std::string>{"NA", "NA", "NA"}));
    return;
  }
  const double b = number(ref[at]), se = number(ref[at + 1]), p = number(ref[at + 2]);
  EXPECT_NEAR(number(row[6]), b, 1e-3 * (std::fabs(b) + se));
  EXPECT_NEAR(number(row[7]), se, 1e-3 * se);
  EXPECT_NEAR(number(row[8]), p, p_tol * p + 1e-12);
}

// The rows against a reference of "ID b se p" lines, in the same order.
void expect_rows(const Rows& rows, const std::string& reference) {
  const std::vector<std::string> ref = read_lines(data("reference/" + reference));
  ASSERT_EQ(rows.size(), ref.size());
  for (std::size_t k = 0; k < ref.size(); ++k) {
    const auto w = split_ws(ref[k]);
    ASSERT_EQ(rows[k][1], w[0]) << k;
    expect_statistics(rows[k], w, 1);
  }
}

// The SNPs by increasing plink2 --glm p (ties in SNP order), the untested
// ones last.
std::vector<std::string> plink_order() {
  std::vector<std::pair<double, std::string>> tested;
  std::vector<std::string> untested;
  for (const std::string& line : read_lines(data("reference/plink2.txt"))) {
    const auto w = split_ws(line);
    if (w[1] == "NA")
      untested.push_back(w[0]);
    else
      tested.emplace_back(number(w[1]), w[0]);
  }
  std::stable_sort(tested.begin(), tested.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> order;
  for (const auto& t : tested) order.push_back(t.second);
  order.insert(order.end(), untested.begin(), untested.end());
  return order;
}

std::vector<std::string> ids_of(const Rows& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row[1]);
  return ids;
}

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

  Rows table(const std::string& file) const {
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
  // The monomorphic rs77 is untested ("NA"), and the scan went on.
  const auto rows = table("g.moment");
  expect_rows(rows, "default.txt");
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "rs50", "5100000", "A", "G", "0.46", rows[0][6],
                                               rows[0][7], rows[0][8]}));
}

TEST_F(DavariGenotypesRun, marginal_order_agrees_with_plink2) {
  // A tenth of the SNPs in the first component: their own fits come first,
  // by increasing marginal p.
  RunResult r = run("p", {"--moment-percent", "0.1", "--loud"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "0 probes in the first componet failed in REML.\n"));
  const std::vector<std::string> plink = plink_order();
  const auto rows = table("p.moment");
  ASSERT_EQ(rows.size(), 240u);
  for (std::size_t k = 0; k < 24; ++k) EXPECT_EQ(rows[k][1], plink[k]) << k;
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
  // --remove of the ten individuals --keep leaves out: the same run.
  r = run("rm", {"--remove", data("geno.remove")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "190 observations"));
  EXPECT_EQ(read_file(at("rm.moment")), read_file(at("k.moment")));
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

TEST_F(DavariGenotypesRun, covariates_kept_in_each_snps_model_match_numpy) {
  // --no-preadj-covar: the same fits, each SNP tested as the last column of
  // [1, c, SNP] by GLS.
  RunResult r = run("c", {"--no-preadj-covar"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_rows(table("c.moment"), "no_preadj.txt");
}

TEST_F(DavariGenotypesRun, moment_num_and_three_components) {
  // --moment-num 0: no own fit, every SNP under the common fit in the SNP
  // table's order.
  RunResult r = run("n0", {"--moment-num", "0"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_rows(table("n0.moment"), "common_rows.txt");
  // --moment-num 2: the two most significant SNPs with fits of their own
  // (those of the default run), then the other 238 under the common fit.
  ASSERT_EQ(run("n2", {"--moment-num", "2"}).status, 0);
  ASSERT_EQ(run("all", {}).status, 0);
  const auto n2 = table("n2.moment"), all = table("all.moment"), n0 = table("n0.moment");
  ASSERT_EQ(n2.size(), 240u);
  EXPECT_EQ(n2[0], all[0]);
  EXPECT_EQ(n2[1], all[1]);
  // The batched statistics run in single precision over the SNPs tested
  // together, so the last digits may differ from those of --moment-num 0.
  Rows rest;
  for (const auto& row : n0)
    if (row[1] != n2[0][1] && row[1] != n2[1][1]) rest.push_back(row);
  ASSERT_EQ(rest.size(), 238u);
  for (std::size_t k = 0; k < rest.size(); ++k) {
    ASSERT_EQ(n2[k + 2][1], rest[k][1]) << k;
    expect_statistics(n2[k + 2], std::vector<std::string>(rest[k].begin() + 5, rest[k].end()), 1);
  }
  // Three components on 240 SNPs: 0.05/m is above 1e-5, so the second stays
  // empty and the run is the two-component one.
  r = run("k3", {"--num-rand-comp", "3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "5 SNPs included in the 1st random component.\n"));
  EXPECT_TRUE(text_contains(r.out, "0 SNPs included in the 2nd random component.\n"));
  EXPECT_TRUE(text_contains(r.out, "235 SNPs included in the 3rd random component.\n"));
  EXPECT_EQ(read_file(at("k3.moment")), read_file(at("all.moment")));
}

TEST_F(DavariGenotypesRun, unusable_common_fit_degrades_to_the_null_fit) {
  // EM REML stopped after 50 iterations: the null fit (one GRM) converges,
  // the own fits and the common fit (two GRMs) do not. Every SNP is then
  // tested under the null fit, in the order of the remaining list: the five
  // failed own fits in test order, then the second component by increasing
  // marginal p, the monomorphic SNP last and untested.
  RunResult r = run("d", {"--reml-alg", "2", "--reml-maxit", "50", "--loud"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "5 probes in the first componet failed in REML.\n"));
  EXPECT_TRUE(text_contains(r.out, "Degrade to MLMA\n"));
  const auto rows = table("d.moment");
  EXPECT_EQ(ids_of(rows), plink_order());
  // The numpy null fit is the REML optimum; EM stops a little short of it
  // (its share 0.65487 against 0.65506), which moves p by up to 3e-3.
  std::map<std::string, std::vector<std::string>> ref;
  for (const std::string& line : read_lines(data("reference/null_rows.txt")))
    ref[split_ws(line)[0]] = split_ws(line);
  for (const auto& row : rows) expect_statistics(row, ref[row[1]], 1, 5e-3);
}

TEST_F(DavariGenotypesRun, logistic_marginal_scan_leaves_the_monomorphic_snp_untested) {
  // The trait cut at 1.2 (2 above, 1 else; 44 cases), analysed as 0/1 with
  // --stepwise-logistic. statsmodels Logit of it on [1, c, dosage] (p =
  // chi2.sf((b/se)^2, 1); reviewer's check, /usr/bin/python3): only rs50
  // (p 2.7e-5) is at or below 0.05/240. The monomorphic rs77 is untested,
  // so it sorts last and joins the second component.
  std::string phen;
  for (const std::string& line : read_lines(data("geno.phen"))) {
    const auto w = split_ws(line);
    phen += w[0] + ' ' + w[1] + (number(w[2]) > 1.2 ? " 2\n" : " 1\n");
  }
  write_file(at("cc.phen"), phen);
  const RunResult r = run_varn({"--bfile", data("geno"), "--pheno", "cc.phen", "--qcovar",
                                data("geno.qcovar"), "--moment", "--stepwise-logistic", "--out", "cc"},
                               dir_);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "Performing logistic regression analysis...\n"));
  EXPECT_TRUE(text_contains(r.out, "1 SNPs incldued in the first component and 239 in the second component.\n"))
      << r.out;
  const Rows rows = table("cc.moment");
  ASSERT_EQ(rows.size(), 240u);
  EXPECT_EQ(rows[0][1], "rs50");
  const auto monomorphic = std::find_if(rows.begin(), rows.end(),
                                        [](const std::vector<std::string>& row) { return row[1] == "rs77"; });
  ASSERT_NE(monomorphic, rows.end());
  EXPECT_EQ(std::vector<std::string>(monomorphic->begin() + 6, monomorphic->end()),
            (std::vector<std::string>{"NA", "NA", "NA"}));
}
