// --moment-exact end to end on the DAVARI fixture (tests/data/davari): a REML
// fit per probe with the standardised probe as a fixed effect and every
// component's ORM less the probe's window.
//
// reference/exact.txt and reference/marginal.txt come from
//   OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/make_davari_fixture.py
// (numpy/scipy REML with [1, c, probe] and the window-reduced matrices;
// statsmodels OLS for the marginal order).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string data(const std::string& name) { return test_data("davari/" + name); }

class DavariExactRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_davari_exact"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  RunResult run(const std::string& out, std::vector<std::string> extra,
                const std::string& befile = data("davari")) {
    std::vector<std::string> args = {"--befile", befile, "--pheno", data("davari.phen"), "--qcovar",
                                     data("davari.qcovar"), "--moment-exact", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }

  std::vector<std::vector<std::string>> table(const std::string& file) const {
    return read_tab_table(at(file), "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp");
  }

  std::string dir_;
};

double number(const std::string& text) { return std::atof(text.c_str()); }

}  // namespace

TEST_F(DavariExactRun, rows_follow_the_marginal_order_and_match_numpy_refits) {
  RunResult r = run("x", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(text_contains(r.out, "9 probes incldued in the first component and 151 in the second component.\n"));
  EXPECT_TRUE(text_contains(r.out, "Results of 160 probes have been saved in file x.moment.\n"));
  const auto rows = table("x.moment");
  // Ascending marginal p: marginal.txt lists the probes by descending p.
  const std::vector<std::string> marginal = read_lines(data("reference/marginal.txt"));
  ASSERT_EQ(rows.size(), marginal.size());
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(rows[k][1], split_ws(marginal[marginal.size() - 1 - k])[0]) << k;
  std::map<std::string, std::vector<std::string>> by_probe;
  for (const auto& row : rows) by_probe[row[1]] = row;
  for (const std::string& line : read_lines(data("reference/exact.txt"))) {
    const auto w = split_ws(line);
    SCOPED_TRACE(w[0]);
    const auto& row = by_probe.at(w[0]);
    const double b = number(w[1]), se = number(w[2]);
    EXPECT_NEAR(number(row[5]), b, 1e-3 * (std::fabs(b) + se));
    EXPECT_NEAR(number(row[6]), se, 1e-3 * se);
    EXPECT_NEAR(number(row[7]), std::erfc(std::fabs(b / se) / std::sqrt(2.0)), 1e-3 * number(row[7]) + 1e-12);
  }
}

TEST_F(DavariExactRun, four_tasks_cover_every_probe_once_under_their_own_names) {
  // The 40 probes of chromosome 2, in four tasks of ten.
  ASSERT_EQ(run("all", {"--chr", "2", "--stepwise-slct"}).status, 0);
  const auto whole = table("all.moment");
  ASSERT_EQ(whole.size(), 40u);
  std::vector<std::vector<std::string>> joined;
  for (int k = 1; k <= 4; ++k) {
    RunResult r = run("part", {"--chr", "2", "--stepwise-slct", "--task-num", "4", "--task-id",
                               std::to_string(k)});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string name = "part_4_" + std::to_string(k);
    // The stepwise list and the REML summary of a task carry its name, so
    // that tasks run at once never write the same file.
    EXPECT_EQ(read_lines(at(name + ".AS.txt")), read_lines(at("all.AS.txt")));
    EXPECT_TRUE(file_exists(at(name + ".rsq")));
    const auto part = table(name + ".moment");
    EXPECT_EQ(part.size(), 10u);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_FALSE(file_exists(at("part.moment")));
  EXPECT_FALSE(file_exists(at("part.AS.txt")));
  EXPECT_FALSE(file_exists(at("part.rsq")));
  // Every fit starts from the same values, whichever task holds its probe:
  // the tasks joined give the whole run's rows, digit for digit (a fit that
  // started from the previous probe's estimates differed in the 4th-6th
  // digit at a task's first probe).
  EXPECT_EQ(joined, whole);
}

TEST_F(DavariExactRun, stepwise_preselection_runs_on_the_trait_as_loaded) {
  // The replica of the stepwise rules on the loaded trait, the bound 0.5
  // unscaled (no null fit): four probes, not the two DAVARI selects on the
  // residual trait.
  RunResult r = run("sw", {"--stepwise-slct", "--task-num", "16", "--task-id", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> selected = read_lines(data("reference/stepwise_loaded.txt"));
  EXPECT_EQ(read_lines(at("sw_16_2.AS.txt")), selected);
  EXPECT_TRUE(text_contains(r.out, std::to_string(selected.size()) +
                                       " probes are selected from stepwise selection.\n"));
  EXPECT_EQ(table("sw_16_2.moment").size(), 10u);
}

TEST_F(DavariExactRun, a_failed_refit_ends_the_run_with_its_message_and_leaves_no_table) {
  // One iteration never converges: the first probe's fit ends the run.
  RunResult r = run("nofit", {"--reml-maxit", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "ERROR:Log-likelihood not converged.\n")) << r.out;
  EXPECT_FALSE(text_contains(r.out, "have been saved"));
  // Nothing but the log, and no temporary, is left.
  EXPECT_EQ(directory_entries(dir_), std::vector<std::string>{"nofit_1_1.log"});
}

TEST_F(DavariExactRun, constant_probes_are_written_untested_and_the_run_goes_on) {
  // davari_ge: cg0030 constant (Fisher scoring: one fit of these 40 probes
  // does not converge by average information).
  RunResult r = run("ge", {"--reml-alg", "1"}, data("davari_ge"));
  ASSERT_EQ(r.status, 0) << r.out;
  int tested = 0;
  for (const auto& row : table("ge.moment")) {
    if (row[1] == "cg0030") {
      EXPECT_EQ(std::vector<std::string>(row.begin() + 5, row.end()),
                (std::vector<std::string>{"NA", "NA", "NA"}));
    }
    tested += row[5] != "NA";
  }
  EXPECT_EQ(tested, 39);
}

TEST_F(DavariExactRun, refuses_probes_without_position_and_other_component_counts) {
  for (const char* ext : {".oii", ".bod"})
    write_file(at(std::string("na") + ext), read_file(data(std::string("davari") + ext)));
  std::vector<std::string> lines = read_lines(data("davari.opi"));
  std::vector<std::string> first = split_at(lines.front(), '\t');
  std::string opi = "NA\t" + first[1] + "\t" + first[2] + "\t" + first[3] + "\t" + first[4] + "\n";
  for (std::size_t k = 1; k < lines.size(); ++k) opi += lines[k] + "\n";
  write_file(at("na.opi"), opi);
  write_file(at("drop.txt"), first[1] + "\n");
  RunResult r = run("na", {"--exclude-probe", at("drop.txt")}, at("na"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out,
                            "ERROR: the .opi file contains NA chromosome or NA probe position. Plsease "
                            "annotate it using flag --update-opi.\n"));
  r = run("k4", {"--num-rand-comp", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "Error: --num-rand-comp should be 2 or 3.\n"));
  EXPECT_FALSE(file_exists(at("k4.moment")));
}
