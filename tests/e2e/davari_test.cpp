// --moment and --moment2-beta end to end on the DAVARI fixture
// (tests/data/davari): planted causal probes with correlated neighbours.
//
// The references under tests/data/davari/reference come from
//   OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/make_davari_fixture.py
// (statsmodels OLS for the marginal scan, numpy/scipy REML on the component
// matrices, numpy GLS, and the Python replica of the stepwise rules in
// tests/tools/stepwise_replica.py).
#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reml/rsq_reader.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string data(const std::string& name) { return test_data("davari/" + name); }

struct RefRow {
  std::string probe;
  double b, se, p;
};

std::vector<RefRow> reference_rows(const std::string& name) {
  std::vector<RefRow> rows;
  for (const std::string& line : read_lines(data("reference/" + name))) {
    const std::vector<std::string> w = split_ws(line);
    rows.push_back({w[0], std::atof(w[1].c_str()), std::atof(w[2].c_str()), std::atof(w[3].c_str())});
  }
  return rows;
}

class DavariRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_davari"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  static std::vector<std::string> arguments(const std::string& out, std::vector<std::string> extra,
                                            const std::string& befile, const char* action) {
    std::vector<std::string> args = {"--befile", befile, "--pheno", data("davari.phen"),
                                     "--qcovar", data("davari.qcovar"), action, "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  RunResult run(const std::string& out, std::vector<std::string> extra,
                const std::string& befile = data("davari"), const char* action = "--moment") {
    return run_varn(arguments(out, std::move(extra), befile, action), dir_);
  }

  // Names in the run directory that are temporaries of outputs.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> names;
    for (const std::string& name : directory_entries(dir_))
      if (name.find(".tmp") != std::string::npos) names.push_back(name);
    return names;
  }

  // The data rows of a .moment table, split at tabs; the header checked.
  std::vector<std::vector<std::string>> table(const std::string& file) const {
    return read_tab_table(at(file), "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp");
  }

  // Every row in the reference's order, b and se within 1e-3 (b relative to
  // |b| + se), p within p_tol relative (or 1e-9 absolute).
  void expect_rows(const std::string& file, const std::string& reference,
                   double p_tol = 1e-3) const {
    const auto rows = table(file);
    const std::vector<RefRow> ref = reference_rows(reference);
    ASSERT_EQ(rows.size(), ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) {
      SCOPED_TRACE(ref[k].probe);
      ASSERT_EQ(rows[k][1], ref[k].probe) << "row " << k;
      const double b = std::atof(rows[k][5].c_str()), se = std::atof(rows[k][6].c_str());
      const double p = std::atof(rows[k][7].c_str());
      EXPECT_NEAR(b, ref[k].b, 1e-3 * (std::fabs(ref[k].b) + ref[k].se));
      EXPECT_NEAR(se, ref[k].se, 1e-3 * ref[k].se);
      EXPECT_NEAR(p, ref[k].p, std::max(p_tol * ref[k].p, 1e-9));
    }
  }

  std::string dir_;
};

}  // namespace

TEST_F(DavariRun, components_common_fit_and_every_row_match_numpy) {
  RunResult r = run("x", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Component sizes: marginal OLS p-values at or below 0.05 / 160.
  int first = 0;
  for (const std::string& line : read_lines(data("reference/marginal.txt")))
    first += std::atof(split_ws(line)[3].c_str()) <= 0.05 / 160;
  EXPECT_EQ(first, 9);
  EXPECT_TRUE(text_contains(r.out, std::to_string(first) + " probes incldued in the first component and " +
                                       std::to_string(160 - first) + " in the second component.\n"));
  EXPECT_TRUE(text_contains(r.out, "exclude probes in 50 Kb region"));
  EXPECT_TRUE(text_contains(r.out, "Results of 160 probes have been saved in file x.moment.\n"));
  // The common fit is the last one to write the summary.
  auto rsq = read_rsq(at("x.rsq"));
  std::map<std::string, double> common;
  for (const std::string& line : read_lines(data("reference/common.txt")))
    common[split_ws(line)[0]] = std::atof(split_ws(line)[1].c_str());
  for (const char* name : {"V(O1)", "V(O2)", "V(e)"}) {
    ASSERT_FALSE(rsq[name].empty()) << name;
    EXPECT_NEAR(rsq[name][0], common[name], 1e-3 * common[name]) << name;
  }
  // The first component's probes refitted without their windows, then the
  // others under the common fit.
  expect_rows("x.moment", "default.txt");
  const auto rows = table("x.moment");
  EXPECT_EQ(rows[0], (std::vector<std::string>{"4", "cg0125", "250000", "GENE12", "-", rows[0][5],
                                               rows[0][6], rows[0][7]}));
  EXPECT_FALSE(file_exists(at("x.AS.txt")));
  EXPECT_FALSE(file_exists(at("x.excluded.txt")));
}

TEST_F(DavariRun, prioritisation_and_moment_num_choose_the_probes_with_own_fits) {
  ASSERT_EQ(run("prior", {"--moment-prior"}).status, 0);
  expect_rows("prior.moment", "prior.txt");
  ASSERT_EQ(run("none", {"--moment-num", "0"}).status, 0);
  expect_rows("none.moment", "num0.txt");
}

TEST_F(DavariRun, covariates_kept_in_each_probes_model_match_numpy) {
  // --no-preadj-covar: the fits of the default run, each probe tested as the
  // last column of [1, c, probe] by GLS (own fits and the common fit alike).
  RunResult r = run("c", {"--no-preadj-covar", "--thread-num", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_rows("c.moment", "no_preadj.txt");
}

TEST_F(DavariRun, failed_common_fit_degrades_to_the_orm_of_all_probes) {
  // EM REML stopped after 40 iterations: the fit of the two components does
  // not converge (it needs 60 to 80), the fit of the ORM of all probes does
  // (after 26 to 30). Every probe is then tested under that fit. EM stops a
  // little short of the REML optimum (V(O) 0.91509 against numpy's
  // 0.91545), which moves p by up to 2e-3.
  RunResult r = run("z", {"--moment-num", "0", "--reml-alg", "2", "--reml-maxit", "40"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(text_contains(r.out, "Degrade to ZUR\n")) << r.out;
  expect_rows("z.moment", "zur_fallback.txt", 5e-3);
}

TEST_F(DavariRun, zur_marginal_scan_orders_the_probes_by_their_mixed_model_p) {
  // --feature-slct-mtd 1: the marginal p-values are those of the ZUR of the
  // probes, i.e. the numpy GLS of every probe under the fit of the ORM of
  // all probes (the p of zur_fallback.txt). Only cg0125 is at or below
  // 0.05 / 160; the other rows follow by increasing p.
  std::vector<std::pair<double, std::string>> zur;
  for (const RefRow& row : reference_rows("zur_fallback.txt")) zur.emplace_back(row.p, row.probe);
  std::stable_sort(zur.begin(), zur.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  RunResult r = run("f", {"--feature-slct-mtd", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(text_contains(r.out, "1 probes incldued in the first component and 159 in the second component.\n"));
  const auto rows = table("f.moment");
  ASSERT_EQ(rows.size(), zur.size());
  for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k][1], zur[k].second) << k;
}

TEST_F(DavariRun, stepwise_preselection_writes_the_replicas_selection) {
  for (const auto& mode : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "stepwise.txt"}, {{"--stepwise-fdr", "0.05"}, "stepwise_fdr.txt"}}) {
    SCOPED_TRACE(mode.second);
    RunResult r = run("sw", mode.first, data("davari"), "--moment2-beta");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_lines(at("sw.AS.txt")), read_lines(data("reference/" + mode.second)));
    EXPECT_TRUE(text_contains(r.out, "2 probes are selected from stepwise selection.\n"));
    EXPECT_EQ(table("sw.moment").size(), 160u);
  }
}

TEST_F(DavariRun, correlation_mode_excludes_exactly_the_probes_above_the_limit) {
  RunResult r = run("cor", {"--moment-cor", "--loud"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::map<std::pair<std::string, std::string>, double> expected;
  for (const std::string& line : read_lines(data("reference/excluded.txt"))) {
    const auto w = split_ws(line);
    expected[{w[0], w[1]}] = std::atof(w[2].c_str());
  }
  std::map<std::pair<std::string, std::string>, double> written;
  for (const std::string& line : read_lines(at("cor.excluded.txt"))) {
    const auto w = split_at(line, '\t');
    ASSERT_EQ(w.size(), 7u) << line;
    written[{w[0], w[3]}] = std::atof(w[6].c_str());
  }
  ASSERT_EQ(written.size(), expected.size());
  for (const auto& e : expected) {
    ASSERT_TRUE(written.count(e.first)) << e.first.first << " " << e.first.second;
    EXPECT_NEAR(written[e.first], e.second, 1e-5);
  }
  // Without --loud no exclusion list is written.
  ASSERT_EQ(run("quiet", {"--moment-cor"}).status, 0);
  EXPECT_FALSE(file_exists(at("quiet.excluded.txt")));
  EXPECT_EQ(table("quiet.moment").size(), 160u);
}

TEST_F(DavariRun, orm_file_is_matched_to_the_individuals_by_id) {
  ASSERT_EQ(run("a", {"--orm", data("davari_all")}).status, 0);
  ASSERT_EQ(run("s", {"--orm", data("davari_shuffled")}).status, 0);
  const std::string in_order = read_file(at("a.moment"));
  EXPECT_EQ(table("a.moment").size(), 160u);
  EXPECT_EQ(read_file(at("s.moment")), in_order);
  // An individual missing from the ORM is refused, not skipped or misread.
  RunResult r = run("short", {"--orm", data("davari_short")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "Error: individual F149:I149 is not in the ORM "));
  EXPECT_FALSE(file_exists(at("short.moment")));
}

TEST_F(DavariRun, refuses_unusable_settings_and_traits) {
  std::string one_three, one_two;
  int k = 0;
  for (const std::string& line : read_lines(data("davari.phen"))) {
    const auto w = split_ws(line);
    one_three += w[0] + " " + w[1] + (k % 2 ? " 1\n" : " 3\n");
    one_two += w[0] + " " + w[1] + (k % 2 ? " 1\n" : " 2\n");
    ++k;
  }
  write_file(at("binary13.phen"), one_three);
  write_file(at("binary12.phen"), one_two);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--num-rand-comp", "4"}, "Error: --num-rand-comp should be 2 or 3.\n"},
      {{"--num-rand-comp", "1"}, "Error: --num-rand-comp should be 2 or 3.\n"},
      {{"--pheno", at("binary13.phen"), "--stepwise-logistic"},
       "Error: a two-valued trait analysed with --stepwise-logistic must be coded 0/1, 1/2 or 0/2.\n"},
      {{"--reml-maxit", "1"}, "ERROR:Log-likelihood not converged.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = run("bad", c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(text_contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(file_exists(at("bad.moment")));
  }
  // A 1/2 trait under --stepwise-logistic is analysed as 0/1.
  RunResult r = run("cc", {"--pheno", at("binary12.phen"), "--stepwise-logistic"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(table("cc.moment").size(), 160u);
}

TEST_F(DavariRun, gene_expression_window_and_untested_probe) {
  // davari_ge: the 40 probes of chromosome 1 as gene-expression data, cg0030
  // constant.
  RunResult r = run("ge", {}, data("davari_ge"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "exclude probes in 100 Kb region of centered at the probe"));
  bool seen = false;
  for (const auto& row : table("ge.moment"))
    if (row[1] == "cg0030") {
      seen = true;
      EXPECT_EQ(std::vector<std::string>(row.begin() + 5, row.end()),
                (std::vector<std::string>{"NA", "NA", "NA"}));
    } else {
      EXPECT_NE(row[5], "NA") << row[1];
    }
  EXPECT_TRUE(seen);
  r = run("ge120", {"--moment-wind", "120"}, data("davari_ge"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "exclude probes in 60 Kb region of centered at the probe"));
}

TEST_F(DavariRun, probe_without_position_switches_to_correlation_exclusion) {
  // A copy of the data set whose last probe has no position; the probe is
  // then left out by --exclude-probe, and the switch still happens.
  for (const char* ext : {".oii", ".bod"}) write_file(at(std::string("na") + ext), read_file(data(std::string("davari") + ext)));
  std::vector<std::string> lines = read_lines(data("davari.opi"));
  std::vector<std::string> last = split_at(lines.back(), '\t');
  last[2] = "NA";
  lines.back() = last[0] + "\t" + last[1] + "\t" + last[2] + "\t" + last[3] + "\t" + last[4];
  std::string opi;
  for (const std::string& line : lines) opi += line + "\n";
  write_file(at("na.opi"), opi);
  write_file(at("drop.txt"), last[1] + "\n");
  RunResult r = run("na", {"--loud", "--exclude-probe", at("drop.txt")}, at("na"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out,
                            "NOTE: the .opi file contains NA chromosome or NA probe position. "
                            "Window-based exclusion switches to correlation-based exclusion.\n"));
  EXPECT_TRUE(file_exists(at("na.excluded.txt")));
  EXPECT_EQ(table("na.moment").size(), 159u);
}

TEST_F(DavariRun, the_reml_summary_appears_only_together_with_the_table) {
  const std::string kSaved = "Summary result of REML analysis has been saved in the file [";
  // With --feature-slct-mtd 1 the marginal scan's ZUR fit writes a summary
  // too, before the others.
  const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
      {"--moment", {}}, {"--moment-exact", {}}, {"--moment", {"--feature-slct-mtd", "1"}}};
  for (const auto& [action, extra] : runs) {
    SCOPED_TRACE(std::string(action) + (extra.empty() ? "" : " " + extra[0]));
    // Files may grow to 4 or 8 KiB (the block of the shell's ulimit): the
    // summary (about 300 bytes) and the log fit, the table of 160 probes
    // (about 9 KB) does not. Its write fails after the fits have written
    // their summaries, and the summary must go with the table.
    RunResult r = run_varn_with_file_limit(arguments("cut", extra, data("davari"), action), dir_, 8);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(text_contains(r.out, "ERROR: in writing file cut.moment .\n")) << r.out;
    EXPECT_FALSE(text_contains(r.out, kSaved)) << r.out;
    EXPECT_FALSE(file_exists(at("cut.moment")));
    EXPECT_FALSE(file_exists(at("cut.rsq")));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});

    // A run of many fits (announced with --loud) leaves both, the summary
    // announced once, after the last fit's summary on the screen.
    std::vector<std::string> loud = extra;
    loud.push_back("--loud");
    r = run("whole", loud, data("davari"), action);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(table("whole.moment").size(), 160u);
    EXPECT_TRUE(file_exists(at("whole.rsq")));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    const std::size_t saved = r.out.find(kSaved + "whole.rsq].\n");
    ASSERT_NE(saved, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kSaved, saved + 1), std::string::npos) << r.out;
    EXPECT_GT(saved, r.out.rfind("Summary result of REML analysis:\n")) << r.out;
  }
}
