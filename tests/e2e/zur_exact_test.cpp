// --zur-exact end to end on the ZUR fixture (tests/data/zur): a REML fit per
// probe with the standardised probe as one more fixed effect.
//
// References for ten probes (b and se of the probe), from
//   OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/zur_exact_reference.py
// numpy: REML by direct maximisation with [1, c, probe] and the ORM of all
// probes; GEMMA 0.98: `gemma -lmm 1 -notsnp` with the same kinship and
// covariates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

struct Reference {
  const char* probe;
  double numpy_b, numpy_se, gemma_b, gemma_se;
};

const Reference kReference[] = {
    {"cg00000", 0.1362022945, 0.08471110741, 0.1361943, 0.08471324},
    {"cg00037", -0.02347966111, 0.06329632943, -0.02347041, 0.06329904},
    {"cg00081", -0.05384421255, 0.06534538016, -0.05384159, 0.06534786},
    {"cg00120", 0.01252170622, 0.06294410767, 0.01251737, 0.06294694},
    {"cg00163", 0.007553068005, 0.06494062416, 0.007551295, 0.06494307},
    {"cg00205", 0.08214079846, 0.08491002745, 0.08214271, 0.08491186},
    {"cg00248", 0.07221304279, 0.0851204721, 0.07219904, 0.08512258},
    {"cg00290", 0.04126613215, 0.07126449589, 0.04126139, 0.07126676},
    {"cg00333", 0.03773302903, 0.09922140007, 0.03773806, 0.09922333},
    {"cg00377", 0.1116657044, 0.08550175639, 0.1116758, 0.08550399},
};

std::string zur(const std::string& name) { return test_data("zur/" + name); }

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

class ZurExactRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_zur_exact"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run_exact(const std::string& out, std::vector<std::string> extra,
                      const std::string& befile = "zur") {
    std::vector<std::string> args = {"--befile", zur(befile), "--pheno", zur("zur.phen"), "--qcovar",
                                     zur("zur.qcovar"), "--zur-exact", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  // The rows of a .zur table after its header, split at tabs.
  std::vector<std::vector<std::string>> rows(const std::string& file) const {
    return read_tab_table(at(file), "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp");
  }
  std::string dir_;
};

}  // namespace

TEST_F(ZurExactRun, probe_effects_match_numpy_reml_and_gemma) {
  RunResult r = run_exact("x", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Saving the association analysis results of 400 probes to x.zur ..."));
  const auto table = rows("x.zur");
  ASSERT_EQ(table.size(), 400u);
  for (const Reference& ref : kReference) {
    SCOPED_TRACE(ref.probe);
    const int k = std::atoi(ref.probe + 2);
    ASSERT_EQ(table[k][1], ref.probe);
    const double b = std::atof(table[k][5].c_str()), se = std::atof(table[k][6].c_str());
    const double p = std::atof(table[k][7].c_str());
    EXPECT_NEAR(b, ref.numpy_b, 1e-3 * std::fabs(ref.numpy_b));
    EXPECT_NEAR(se, ref.numpy_se, 1e-3 * ref.numpy_se);
    EXPECT_NEAR(b, ref.gemma_b, 1e-3 * std::fabs(ref.gemma_b));
    EXPECT_NEAR(se, ref.gemma_se, 1e-3 * ref.gemma_se);
    const double z = ref.numpy_b / ref.numpy_se;
    EXPECT_NEAR(p, std::erfc(std::fabs(z) / std::sqrt(2.0)), 1e-3);
  }
}

TEST_F(ZurExactRun, eight_threads_write_the_serial_table) {
  ASSERT_EQ(run_exact("one", {}).status, 0);
  RunResult r = run_exact("eight", {"--thread-num", "8"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string serial = read_file(at("one.zur"));
  EXPECT_FALSE(serial.empty());
  EXPECT_EQ(read_file(at("eight.zur")), serial);
}

// The percentage display: each milestone once and in order, on one thread
// and on eight alike.
TEST_F(ZurExactRun, progress_shows_each_milestone_once_in_order_on_any_thread_count) {
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    RunResult r = run_exact(std::string("p") + threads, {"--thread-num", threads});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> shown;
    for (std::size_t at = r.out.find("%\r"); at != std::string::npos; at = r.out.find("%\r", at + 1))
      if (at >= 3) shown.push_back(r.out.substr(at - 3, 4));
    EXPECT_EQ(shown, (std::vector<std::string>{"  0%", "  5%", " 25%", " 75%", "100%"}));
  }
}

TEST_F(ZurExactRun, task_writes_its_quarter_of_the_probes_under_its_own_name) {
  ASSERT_EQ(run_exact("all", {}).status, 0);
  RunResult r = run_exact("part", {"--task-num", "4", "--task-id", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(file_exists(at("part.zur")));
  const auto whole = rows("all.zur");
  const auto part = rows("part_4_2.zur");
  ASSERT_EQ(whole.size(), 400u);
  ASSERT_EQ(part.size(), 100u);
  // The second quarter, tested under the ORM of all 400 probes.
  for (std::size_t k = 0; k < part.size(); ++k) EXPECT_EQ(part[k], whole[100 + k]) << k;
  EXPECT_EQ(part.front()[1], "cg00100");
  EXPECT_EQ(part.back()[1], "cg00199");
}

TEST_F(ZurExactRun, untestable_probes_get_na_rows_and_the_scan_goes_on) {
  // zur_edge: copies of cg00000..cg00002, a constant probe, one with no
  // value and one with a single value.
  ASSERT_EQ(run_exact("full", {"--orm", zur("zur_a")}).status, 0);
  RunResult r = run_exact("edge", {"--orm", zur("zur_a")}, "zur_edge");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: no variance of probe e_constant.\n"));
  EXPECT_TRUE(contains(r.out, "ERROR: too many missing values in probe e_nothing.\n"));
  EXPECT_TRUE(contains(r.out, "ERROR: too many missing values in probe e_single.\n"));
  const auto edge = rows("edge.zur");
  ASSERT_EQ(edge.size(), 6u);
  for (int k : {1, 2, 4}) EXPECT_EQ(edge[k][5] + edge[k][6] + edge[k][7], "NANANA") << edge[k][1];
  EXPECT_EQ(edge[3][0] + "|" + edge[3][4], "X|NA");
  EXPECT_EQ(edge[5][0] + "|" + edge[5][2], "NA|-9");
  // The copies test as their originals do under the same ORM.
  const auto full = rows("full.zur");
  const std::pair<int, int> copies[] = {{0, 0}, {3, 1}, {5, 2}};
  for (const auto& [k, original] : copies)
    for (int col : {5, 6, 7}) EXPECT_EQ(edge[k][col], full[original][col]) << edge[k][1];
}

TEST_F(ZurExactRun, fits_that_run_out_of_iterations_are_not_reported_as_tested) {
  // Seven iterations: most fits meet the convergence rule, a few do not;
  // those are written NA and the run says so.
  RunResult r = run_exact("short", {"--reml-maxit", "7"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Error: Log-likelihood not converged (stop after 7 iteractions)."));
  const auto table = rows("short.zur");
  ASSERT_EQ(table.size(), 400u);
  std::size_t untested = 0;
  for (const auto& row : table) untested += row[5] + row[6] + row[7] == "NANANA";
  ASSERT_GT(untested, 0u);
  ASSERT_LT(untested, 400u);
  EXPECT_TRUE(contains(r.out, "Warning: the REML fit failed for " + std::to_string(untested) +
                                  " of the 400 probes (see the messages above); their b, se and p "
                                  "are NA in short.zur.\n"))
      << r.out;
}

// Fault mended: a run whose every fit failed ended with status 0 and a
// table of NA only.
TEST_F(ZurExactRun, a_run_in_which_every_fit_fails_is_refused) {
  // One iteration can never meet the convergence rule.
  RunResult r = run_exact("none", {"--reml-maxit", "1", "--probe", "cg00005"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Error: Log-likelihood not converged (stop after 1 iteractions)."));
  EXPECT_TRUE(contains(r.out, "Error: the REML fit failed for every one of the 1 probes that could "
                              "be tested (see the messages above); no probe is tested and none.zur "
                              "is not written.\n"))
      << r.out;
  EXPECT_FALSE(file_exists(at("none.zur")));
}

TEST_F(ZurExactRun, a_list_of_two_orms_is_refused) {
  write_file(at("two.list"), zur("zur_a") + "\n" + zur("zur_b") + "\n");
  RunResult r = run_exact("multi", {"--multi-orm", at("two.list")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: this analysis fits one relationship matrix, but 2 ORM files "
                              "are listed in the file " +
                                  at("two.list") + ".\n"))
      << r.out;
  EXPECT_FALSE(file_exists(at("multi.zur")));
  // A list of one ORM is that ORM.
  write_file(at("one.list"), zur("zur_a") + "\n");
  ASSERT_EQ(run_exact("listed", {"--multi-orm", at("one.list")}).status, 0);
  ASSERT_EQ(run_exact("single", {"--orm", zur("zur_a")}).status, 0);
  EXPECT_EQ(read_file(at("listed.zur")), read_file(at("single.zur")));
}
