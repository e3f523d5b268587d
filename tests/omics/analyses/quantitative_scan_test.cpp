// The quantitative scan against scipy's linregress on each probe's pairs,
// and its table and rows.
#include <cmath>

#include "assoc_test_util.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/association_scans.h"

namespace {

using assoc_refs::kProbes;
using assoc_test::near_rel;
using testing_support::read_lines;
using testing_support::split_ws;

class QuantitativeScan : public assoc_test::AssocTest {};

TEST_F(QuantitativeScan, MatchesLinregress) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  const auto tests = EFILE::quantitative_probe_tests(info);
  ASSERT_EQ(tests.size(), 25u);
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const auto& ref = kProbes[i];
    SCOPED_TRACE(ref.name);
    EXPECT_EQ(tests[i].n, ref.n_used);
    ASSERT_EQ(tests[i].tested, ref.has_qassoc);
    if (!ref.has_qassoc) continue;
    EXPECT_TRUE(near_rel(tests[i].beta, ref.qassoc[0], 1e-9));
    EXPECT_TRUE(near_rel(tests[i].se, ref.qassoc[1], 1e-9));
    EXPECT_TRUE(near_rel(tests[i].r2, ref.qassoc[2], 1e-9));
    EXPECT_TRUE(near_rel(tests[i].t, ref.qassoc[3], 1e-9));
    EXPECT_TRUE(near_rel(tests[i].p, ref.qassoc[4], 1e-8));
    // With n - 2 degrees of freedom, T^2 = (n - 2) R2 / (1 - R2).
    const double df = tests[i].n - 2.0;
    EXPECT_TRUE(near_rel(tests[i].t * tests[i].t, df * tests[i].r2 / (1 - tests[i].r2), 1e-9));
    EXPECT_TRUE(near_rel(tests[i].effn, ref.qassoc[5], 1e-9));
  }
}

TEST_F(QuantitativeScan, TableHasOneLinePerProbeWithNaForUntestedProbes) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  const std::string dir = testing_support::make_temp_dir("qassoc");
  const std::string out = dir + "/run";
  std::vector<EFILE::ASSOCRLT> rows;
  for (bool eff_n : {false, true}) {
    EFILE::testQAssoc(rows, out.c_str(), info, eff_n);
    EXPECT_TRUE(rows.empty());
    const auto lines = read_lines(out + ".qassoc");
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], eff_n ? "probeChr\tProbeID\tProbe_bp\tBETA\tSE\tR2\tT\tP\tNMISS\tEFFN"
                              : "probeChr\tProbeID\tProbe_bp\tBETA\tSE\tR2\tT\tP\tNMISS");
    // P08 on chromosome X is written with its code; P10 has no position.
    EXPECT_EQ(split_ws(lines[8])[0], "23");
    EXPECT_EQ(split_ws(lines[10])[2], "-9");
    // P20 is constant, P25 has no value: NA in every statistic, NMISS kept.
    const std::string na = eff_n ? "NA\tNA\tNA\tNA\tNA\t40\tNA" : "NA\tNA\tNA\tNA\tNA\t40";
    EXPECT_EQ(lines[20], "2\tP20\t200000\t" + na);
    EXPECT_EQ(split_ws(lines[25])[8], "0");
    // A tested line: the statistics in default formatting, P in %e form.
    const auto f = split_ws(lines[1]);
    ASSERT_EQ(f.size(), eff_n ? 10u : 9u);
    EXPECT_EQ(f[1], "P01");
    char p_text[32];
    std::snprintf(p_text, sizeof p_text, "%e", kProbes[0].qassoc[4]);
    EXPECT_EQ(f[7], p_text);
    char b_text[32];
    std::snprintf(b_text, sizeof b_text, "%g", kProbes[0].qassoc[0]);
    EXPECT_EQ(f[3], b_text);
    EXPECT_EQ(f[8], "40");
  }
  testing_support::remove_tree(dir);
}

TEST_F(QuantitativeScan, WithoutPrefixReturnsOneRowPerProbeAndWritesNothing) {
  EFILE::eInfo info;
  Eigen::MatrixXd X;
  assoc_test::load_fixture(&info, &X);
  std::vector<EFILE::ASSOCRLT> rows;
  EFILE::testQAssoc(rows, nullptr, info, false);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_STREQ(rows[0].probe_id, "P01");
  EXPECT_STREQ(rows[0].gene, "G01");
  EXPECT_TRUE(near_rel(rows[0].beta, kProbes[0].qassoc[0], 1e-9));
  EXPECT_TRUE(near_rel(rows[0].tstat, kProbes[0].qassoc[3], 1e-9));
  EXPECT_TRUE(near_rel(rows[0].rsq, kProbes[0].qassoc[2], 1e-9));
  EXPECT_EQ(rows[6].nmiss, 35.0);
  EXPECT_EQ(rows[7].chr, 23);
  EXPECT_EQ(rows[10].strand, '*');
  // Untested rows sort before every tested row by descending p.
  EXPECT_TRUE(EFILE::is_untested(rows[19]));
  EXPECT_TRUE(EFILE::is_untested(rows[24]));
  EXPECT_FALSE(EFILE::is_untested(rows[20]));
  EFILE::free_assoclist(rows);
}

}  // namespace
