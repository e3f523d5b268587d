// The settings the option walk leaves behind: shared settings, last-one-wins
// order, derived switches and the globals that options write.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "app/option_walk.h"
#include "base/log.h"
#include "option_test_support.h"
#include "support/test_support.h"

namespace {

using option_testing::Args;

// Fixture that runs the option walk inside the test process and inspects the returned Settings.
// The two small files give options such as --efile and --score a real path to name.
class OptionSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Options also write process-wide globals, so these are reset before each test and again in
    // TearDown; otherwise a value such as thread_num could leak into whichever test runs next.
    reset_option_globals();
    dir_ = testing_support::make_temp_dir("option_settings");
    testing_support::write_file(dir_ + "/a.txt", "a\n");
    testing_support::write_file(dir_ + "/b.txt", "b\n");
  }
  void TearDown() override {
    testing_support::remove_tree(dir_);
    reset_option_globals();
  }

  // Parses in this process; the words must be accepted by the walk.
  Settings parse(const std::vector<std::string>& words) {
    // Keeping the words in the fixture means a pointer into argv, held by the settings or a
    // global, stays valid after this returns. The next call replaces them, so check text fields of
    // one result before parsing again.
    args_ = std::make_unique<Args>(words);
    return parse_options(args_->argc(), args_->argv());
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::unique_ptr<Args> args_;
};

// The last data kind on the line decides: --tpm then --methylation ends at data_type 1. With no
// option the pair is 0 and 2.
TEST_F(OptionSettings, DataKindsSetDataAndValueTypeInOrder) {
  Settings s = parse({"--methylation-m", "--gene-expression"});
  EXPECT_EQ(s.data_type, 0);
  EXPECT_EQ(s.value_type, 1);
  s = parse({"--tpm", "--methylation"});
  EXPECT_EQ(s.data_type, 1);
  EXPECT_EQ(s.value_type, 0);
  s = parse({});
  EXPECT_EQ(s.data_type, 0);
  EXPECT_EQ(s.value_type, 2);
}

TEST_F(OptionSettings, FirstBefileIsTheDataSetLaterOnesTheComparedSet) {
  // The third --befile overwrites the second, so "b" is dropped while "a" stays the data set.
  Settings s = parse({"--befile", "a", "--befile", "b", "--befile", "c"});
  EXPECT_STREQ(s.befile, "a");
  EXPECT_STREQ(s.befile2, "c");
  s = parse({"--befile", "a"});
  EXPECT_EQ(s.befile2, nullptr);
}

TEST_F(OptionSettings, TefileSwitchSurvivesALaterEfile) {
  // --efile replaces the path that --tefile stored but does not clear the tefile switch, so b.txt
  // ends up paired with a switch set by the earlier option.
  Settings s = parse({"--tefile", path("a.txt"), "--efile", path("b.txt")});
  EXPECT_EQ(s.efile, path("b.txt"));
  EXPECT_TRUE(s.tefile);
  s = parse({"--efile", path("b.txt")});
  EXPECT_FALSE(s.tefile);
}

TEST_F(OptionSettings, SharedSettingsKeepTheLastWriter) {
  Settings s = parse({"--pca", "10", "--refactor", "3"});
  EXPECT_EQ(s.n_components, 3);
  // --pca without a number leaves n_components alone, so the 5 from --refactor remains although
  // both switches are on.
  s = parse({"--refactor", "5", "--pca"});
  EXPECT_EQ(s.n_components, 5);
  EXPECT_TRUE(s.pca);
  EXPECT_TRUE(s.refactor);

  EXPECT_TRUE(parse({"--make-orm-gz", "--make-orm"}).orm_bin);
  EXPECT_FALSE(parse({"--make-orm", "--make-orm-gz"}).orm_bin);
  // --make-orm-gz clears orm_bin even after --orm; in the reverse position, --subtract-orm turns
  // it back on.
  s = parse({"--orm", "a", "--make-orm-gz"});
  EXPECT_FALSE(s.orm_bin);
  EXPECT_TRUE(s.make_orm);
  EXPECT_TRUE(parse({"--make-orm-gz", "--subtract-orm", "x"}).orm_bin);

  // Only the name is overwritten: multi_orm stays true although orm now holds the argument of
  // --orm. The covar_tefile case below follows the same pattern.
  s = parse({"--multi-orm", "list", "--orm", "x"});
  EXPECT_STREQ(s.orm, "x");
  EXPECT_TRUE(s.multi_orm);
  s = parse({"--covar-tefile", "a", "--covar-efile", "b"});
  EXPECT_STREQ(s.covar_efile, "b");
  EXPECT_TRUE(s.covar_tefile);
  s = parse({"--grm-bin", "g1", "--grm", "g2"});
  EXPECT_STREQ(s.grm, "g2");
}

TEST_F(OptionSettings, ConvertedValues) {
  EXPECT_EQ(parse({"--chr", "x"}).chr, 23);
  // Only the leading letter counts, in either case for X, so trailing text is ignored: "Xyz" gives
  // 23 and "Y22" gives 24.
  EXPECT_EQ(parse({"--chr", "Xyz"}).chr, 23);
  EXPECT_EQ(parse({"--chr", "Y"}).chr, 24);
  EXPECT_EQ(parse({"--chr", "7"}).chr, 7);
  // The number is 2^32 + 23, which would wrap to 23 if cut to 32 bits; it must saturate at the int
  // maximum instead.
  EXPECT_EQ(parse({"--chr", "4294967319"}).chr, std::numeric_limits<int>::max());  // not 23
  EXPECT_EQ(parse({"--snp-chr", "Y22"}).snp_chr, 24);
  EXPECT_EQ(parse({"--probe-chr", "X"}).probe_chr, 23);
  // The option counts from 1 and the setting from 0, so 2 is stored as 1.
  EXPECT_EQ(parse({"--orm-alg", "2"}).orm_alg, 1);
  EXPECT_DOUBLE_EQ(parse({"--orm-cutoff", "0.025"}).orm_cutoff, 0.025);
  // A cutoff of 9 stores -2, replacing the earlier 0.05 rather than leaving it in force.
  EXPECT_DOUBLE_EQ(parse({"--orm-cutoff", "0.05", "--orm-cutoff", "9"}).orm_cutoff, -2);
  // The argument is a percentage and the setting a fraction: 5 becomes 0.05.
  EXPECT_DOUBLE_EQ(parse({"--lxpo", "5"}).lxpo, 0.05);
  EXPECT_DOUBLE_EQ(parse({"--r2-thresh", "0.126"}).r2_thresh, 0.126);  // echo rounds, value kept
  // One option writes both windows and drops the fraction, 150.7 giving 150 and not 151. Without
  // it the two have different defaults.
  Settings s = parse({"--moment-wind", "150.7"});
  EXPECT_EQ(s.moment_wind_omics, 150);
  EXPECT_EQ(s.moment_wind_geno, 150);
  s = parse({});
  EXPECT_EQ(s.moment_wind_omics, 100);
  EXPECT_EQ(s.moment_wind_geno, 2000);
}

TEST_F(OptionSettings, OptionalValues) {
  Settings s = parse({"--probe-wind"});
  EXPECT_EQ(s.probe_wind, 1000);
  EXPECT_TRUE(s.probe_wind_switch);
  // A bare repeat keeps the 500 already stored; 1000 is only the starting value.
  s = parse({"--probe-wind", "500", "--probe-wind"});
  EXPECT_EQ(s.probe_wind, 500);
  // The following word is another option, so it is not consumed as the window and --snp is still
  // parsed.
  s = parse({"--snp-wind", "--snp", "rs1"});
  EXPECT_EQ(s.snp_wind, 50);
  EXPECT_TRUE(s.snp_wind_switch);
  EXPECT_STREQ(s.snp, "rs1");
  // Unlike --probe-wind, a bare --query writes its default again, discarding the earlier 0.01.
  s = parse({"--query", "0.01", "--query"});
  EXPECT_DOUBLE_EQ(s.query_pthresh, 5e-8);
  EXPECT_TRUE(s.query);
  // Here the first writer wins: the second --beqtl-summary does not replace "b".
  s = parse({"--query", "--beqtl-summary", "b", "--beqtl-summary", "c"});
  EXPECT_STREQ(s.beqtl_summary, "b");
}

TEST_F(OptionSettings, ScoreColumns) {
  Settings s = parse({"--score", path("a.txt")});
  EXPECT_EQ(s.score, path("a.txt"));
  EXPECT_EQ(s.score_probe_col, 1);
  EXPECT_EQ(s.score_effect_col, 2);
  // With one column given, the effect column defaults to the next one, 3 + 1 = 4; a second number
  // overrides that.
  s = parse({"--score", path("a.txt"), "3"});
  EXPECT_EQ(s.score_probe_col, 3);
  EXPECT_EQ(s.score_effect_col, 4);
  s = parse({"--score", path("a.txt"), "3", "7"});
  EXPECT_EQ(s.score_effect_col, 7);
  s = parse({"--score", path("a.txt"), "--befile", "b"});
  EXPECT_EQ(s.score_probe_col, 1);
  EXPECT_STREQ(s.befile, "b");
}

TEST_F(OptionSettings, DerivedSwitches) {
  // no_lrt depends on order: --reml sets it only when --multi-orm has already been walked. Sorting
  // or regrouping the words before the walk would change the result.
  EXPECT_TRUE(parse({"--multi-orm", "l", "--reml"}).no_lrt);
  EXPECT_FALSE(parse({"--reml", "--multi-orm", "l"}).no_lrt);
  EXPECT_TRUE(parse({"--reml", "--reml-no-lrt"}).no_lrt);
  EXPECT_TRUE(parse({"--cis-wind", "500"}).cis);
  EXPECT_TRUE(parse({"--trans-wind", "10"}).trans);
  Settings s = parse({"--permu-times", "7"});
  EXPECT_TRUE(s.permutation);
  EXPECT_EQ(s.permu_times, 7);
  s = parse({"--moment2-beta"});
  EXPECT_TRUE(s.stepwise);
  EXPECT_TRUE(s.moment2_beta);
  s = parse({"--stepwise-slct"});
  EXPECT_TRUE(s.stepwise);
  EXPECT_FALSE(s.moment2_beta);
  s = parse({"--make-tefile"});
  EXPECT_TRUE(s.make_efile);
  EXPECT_TRUE(s.make_tefile);
  s = parse({"--make-efile"});
  EXPECT_TRUE(s.make_efile);
  EXPECT_FALSE(s.make_tefile);
  // The method switches accumulate, so drm stays true after svlm is chosen, while vqtl_mtd holds a
  // single number.
  s = parse({"--vqtl-mtd", "drm", "--vqtl-mtd", "svlm"});
  EXPECT_TRUE(s.drm);
  EXPECT_TRUE(s.svlm);
  EXPECT_EQ(s.vqtl_mtd, 0);
  EXPECT_EQ(parse({"--vqtl-mtd", "Fligner_Killeen"}).vqtl_mtd, 3);
  s = parse({"--simu-cc", "100", "200"});
  EXPECT_TRUE(s.simu_cc);
  EXPECT_EQ(s.simu_case_num, 100);
  EXPECT_EQ(s.simu_control_num, 200);
}

TEST_F(OptionSettings, OptionsRejectedByTheEntryStillParseWhenReached) {
  // The fixture calls the walk directly, so the entry's name check does not run. Note that
  // --reml-fixed-var stores its argument in priors_var besides setting fixed_var.
  Settings s = parse({"--hist-break-num", "5", "--reml-fixed-var", "f", "--from-snp-kb", "3",
                      "--not-use-top", "--reml-force-converge"});
  EXPECT_EQ(s.hist_break_num, 5);
  EXPECT_STREQ(s.priors_var, "f");
  EXPECT_TRUE(s.fixed_var);
  EXPECT_EQ(s.from_snp_kb, 3);
  EXPECT_TRUE(s.not_use_top);
  EXPECT_TRUE(s.force_converge);
}

TEST_F(OptionSettings, GlobalsWrittenByOptions) {
  // Parsing "4x" takes the leading digits and yields 4 threads. The switch --no-prior-var works by
  // turning remloasi off.
  parse({"--out", "res", "--thread-num", "4x", "--no-prior-var", "--loud", "--prt-mid",
         "--approximate-num", "3"});
  EXPECT_STREQ(outfileName, "res");
  EXPECT_EQ(thread_num, 4);
  EXPECT_FALSE(remloasi);
  EXPECT_TRUE(loud);
  EXPECT_TRUE(prt_mid_rlt);
  EXPECT_EQ(MOMENT_APPROX, 3);

  // No reset happens between the two parses here, so the checks below show that the walk itself
  // restores the globals, including clearing outfileName.
  Settings s = parse({"--zur"});
  EXPECT_EQ(outfileName, nullptr);
  EXPECT_TRUE(s.zur);
  EXPECT_EQ(thread_num, 1);  // a new parse starts from the initial values
  EXPECT_TRUE(remloasi);
}

TEST_F(OptionSettings, CommandLineIsLeftUntouched) {
  // A local Args is used so that argv can be read after the walk. The words are copied as strings
  // beforehand, so an edit made in place would show up as well as a swapped pointer.
  Args args({"--befile", "a", "--out", "r", "--maf", "0.1"});
  std::vector<std::string> before(args.argv(), args.argv() + args.argc());
  parse_options(args.argc(), args.argv());
  std::vector<std::string> after(args.argv(), args.argv() + args.argc());
  EXPECT_EQ(before, after);
}

}  // namespace
