// Golden tests of the option walk: for each command line, the exact text the
// parse writes to the run log and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "option_test_support.h"
#include "support/test_support.h"

namespace {

using option_testing::parse_in_child;
using testing_support::make_temp_dir;
using testing_support::remove_tree;
using testing_support::write_file;

// One command line and everything the parse must leave behind. The log is compared whole, so an
// additional, missing or reordered message fails the case, and spacing, trailing blanks and a
// missing final newline count too.
struct EchoCase {
  std::vector<std::string> words;
  std::string log;  // the whole log the parse writes
  // 0 when the whole line was accepted, 1 when an option was refused.
  int status;
};

// The walk runs in a directory holding present.txt; missing.txt is absent.
class OptionEcho : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("option_echo");
    // Lets one table cover both outcomes of the options that open their file while parsing.
    write_file(dir_ + "/present.txt", "x\n");
  }
  void TearDown() override { remove_tree(dir_); }

  // Goes through the whole table even after a mismatch, since EXPECT does not leave the function.
  // The trace adds the command line to each failure, which the line number alone would not show
  // because the cases share the same two checks.
  void expect_all(const std::vector<EchoCase>& cases) {
    for (const EchoCase& c : cases) {
      std::string line;
      for (const std::string& w : c.words) line += w + " ";
      SCOPED_TRACE("command line: " + line);
      // A refused option ends the process, so each line is parsed in a child. This also keeps the
      // globals set by one case away from the next, so each case starts from the defaults.
      option_testing::ParseOutcome got = parse_in_child(c.words, dir_);
      EXPECT_EQ(got.status, c.status);
      EXPECT_EQ(got.log, c.log);
    }
  }

  std::string dir_;
};

// The echo shows the value as stored, which can differ from the word typed. --r2-thresh 0.126 is
// printed with two decimals as 0.13, --make-orm-bin appears as --make-orm, and --orm-bin is
// refused under the name --orm. A bare --probe-wind prints 1000 at first, but 500 once 500 has
// been given. In the same way, a bare --pca after --refactor 5 prints 5, so an option without its
// value can pick up one that is already set.
TEST_F(OptionEcho, InputSelectionPhenotypeAndRemlOptions) {
  // Several cases sit on a limit: --maf accepts 0 and 0.5 but not 0.6, and --reml-maxit accepts
  // 100000 but not 100001. Whether a refused value is echoed first differs by option: --maf 0.6 is
  // printed before its error, --chr 0 is not. File options differ as well: --keep and
  // --exclude-snp open their file during the parse, while --covar only stores the name and accepts
  // a missing one. --m2beta and --beta2m exclude each other in either order, but repeating one of
  // them is allowed. --mem needs the whole word to be a number, so 4GB is refused.
  expect_all({
      {{"--maf", "0.1", "--maf", "0.2"}, "--maf 0.100000\n--maf 0.200000\n", 0},
      {{"--maf", "0.6"},
       "--maf 0.600000\nError: --maf should be within the range from 0 to 0.5.\n",
       1},
      {{"--maf", "0.5", "--maf", "0"}, "--maf 0.500000\n--maf 0.000000\n", 0},
      {{"--chr", "x"}, "--chr x\n", 0},
      {{"--chr", "0"}, "Error: --chr should be over 0.\n", 1},
      {{"--chr", "abc"}, "Error: --chr should be over 0.\n", 1},
      {{"--chr", "--zur"}, "Please verify the flag --chr: \n", 1},
      {{"--make-orm-bin"}, "--make-orm\n", 0},
      {{"--orm-bin"}, "Please verify the flag --orm: \n", 1},
      {{"--grm-bin", "--zur"}, "Please verify the flag --grm: \n", 1},
      {{"--keep", "missing.txt"}, "Error: can not open the file missing.txt to read.", 1},
      {{"--keep", "present.txt"}, "--keep present.txt\n", 0},
      {{"--keep"}, "Please verify the flag --keep: \n", 1},
      {{"--keep", "--remove", "present.txt"}, "Please verify the flag --keep: \n", 1},
      {{"--exclude-snp", "missing.txt"},
       "--exclude-snp missing.txt\nError: can not open the file missing.txt to read.",
       1},
      {{"--covar", "missing.txt"}, "--covar missing.txt\n", 0},
      {{"--m2beta", "--beta2m"}, "--m2beta \nError: --m2beta should not be with --beta2m.\n", 1},
      {{"--beta2m", "--m2beta"}, "--beta2m \nError: --m2beta should not be with --beta2m.\n", 1},
      {{"--m2beta", "--m2beta"}, "--m2beta \n--m2beta \n", 0},
      {{"--refactor", "5", "--pca"}, "--refactor 5\n--pca 5\n", 0},
      {{"--pca", "0"}, "Error: the value to be specified after --pca should be positive.\n", 1},
      {{"--refactor", "0"}, "Error: --refactor should over 0.\n", 1},
      // A value that is another option is refused (rejects_option_as_out_value).
      {{"--out", "--zur"},
       "Please verify the flag --out: \nError: --out needs a value, but the word after it, --zur, "
       "is an option.\n",
       1},
      {{"--out", "res"}, "--out res\n", 0},
      {{"--befile", "a", "--befile", "b", "--befile", "c"},
       "--befile a\n--befile b\n--befile c\n",
       0},
      {{"--r2-thresh", "0.126"}, "--r2-thresh 0.13\n", 0},
      {{"--r2-thresh", "1.5"},
       "--r2-thresh 1.50\nError: --r2-thresh should be within the range from 0 to 1.\n",
       1},
      {{"--r2-thresh", "-0.2"},
       "--r2-thresh -0.20\nError: --r2-thresh should be within the range from 0 to 1.\n",
       1},
      {{"--mem", "4.5"}, "--mem 4.5\n", 0},
      {{"--mem", "0"}, "--mem 0\nError: --mem should be a number of gigabytes above 0, not 0.\n", 1},
      {{"--mem", "-2"}, "--mem -2\nError: --mem should be a number of gigabytes above 0, not -2.\n",
       1},
      {{"--mem", "abc"},
       "--mem abc\nError: --mem should be a number of gigabytes above 0, not abc.\n",
       1},
      {{"--mem", "4GB"},
       "--mem 4GB\nError: --mem should be a number of gigabytes above 0, not 4GB.\n",
       1},
      {{"--gene-expression", "--tpm", "--methylation", "--methylation-beta", "--methylation-m"},
       "--gene-expression\n--tpm\n--methylation\n--methylation-beta\n--methylation-m\n",
       0},
      {{"--make-tefile", "--save-r2"}, "--make-tefile\n--save-r2\n", 0},
      {{"--probe-wind"}, "--probe-wind 1000 Kb\n", 0},
      {{"--probe-wind", "500", "--probe-wind"}, "--probe-wind 500 Kb\n--probe-wind 500 Kb\n", 0},
      {{"--probe-wind", "-1"}, "--probe-wind -1 Kb\nError: --probe-wind should be over 0.\n", 1},
      {{"--from-probe-kb", "0", "--to-probe-kb", "-3"},
       "--from-probe-kb 0 Kb\n--to-probe-kb -3 Kb\nError: --to-probe-kb should be over 0.\n",
       1},
      {{"--orm-alg", "2"}, "--orm-alg 2\n", 0},
      {{"--orm-alg", "4"}, "Error: --orm-alg should be 1, 2 or 3.\n", 1},
      {{"--orm-cutoff", "0.05", "--orm-cutoff", "9"}, "--orm-cutoff 0.050000\n", 0},
      {{"--reml-priors-var", "p.txt"}, "--reml-priors-var p.txt\n", 0},
      {{"--reml-priors-var"}, "Please verify the flag --reml-priors-var: \n", 1},
      {{"--reml-alg", "3"}, "Error: --reml-alg should be 0, 1 or 2.\n", 1},
      {{"--reml-maxit", "100000", "--reml-maxit", "100001"},
       "--reml-maxit 100000\nError: --reml-maxit should be within the range from 1 to 100000.\n",
       1},
      {{"--reml-no-constrain", "--no-preadj-covar"},
       "--reml-no-constrain\n--no-preadj-covar \n",
       0},
      {{"--autosome-num", "101"},
       "Error: invalid number specified after the option --autosome-num.\n",
       1},
      {{"--sd-min", "1.5"},
       "--sd-min 1.500000\nError: --sd-min should be within the range from 0 to 1.\n",
       1},
      // Options the entry rejects are parsed silently when a test reaches them.
      {{"--subtract-orm", "x", "--reml-wfam", "--reml-bendV"}, "", 0},
  });
}

// Many options here have an optional value, and the next word decides whether it is there. --query
// followed by --beqtl-summary keeps its default of 5e-08, and --snp-wind followed by --snp keeps
// 50. --score takes a file and then up to two numbers, stopping at the next option. A negative
// number still counts as a value: --moment-wind -1 gets the range error, not the default.
TEST_F(OptionEcho, SimulationQcQtlSummaryAndDavariOptions) {
  // Limits are inclusive for some options and strict for others, and the cases fix which.
  // --dpval-thresh accepts both 0 and 1 and --pmecs accepts 1, but --ld-rsq refuses 1 and
  // --prevalence refuses 0. --simu-seed must be above 100, so 100.5 passes and 100 fails.
  // --snp-wind may be 0, --cis-wind may not. --simu-cc checks the cases first: 9 and 5 are both
  // too small, yet only the cases are reported, and the controls are reported once the cases reach
  // 10. --moment-wind 150.7 is cut to 150.
  expect_all({
      {{"--simu-residual"}, "--simu-residua \n", 0},
      {{"--add-eff"},
       "--add-eff \nNOTE: Private use to add an environmental effect ( N(0,sd) ) to each "
       "probe. \n",
       0},
      {{"--lxpo", "150"}, "\nError: --lxpo should be between 0 to 100.\n", 1},
      {{"--lxpo", "5"}, "--lxpo 5.000000%\n", 0},
      {{"--query"}, "--query   5.00e-08\n", 0},
      {{"--query", "0.01", "--beqtl-summary", "b"}, "--query   1.00e-02\n--beqtl-summary b\n", 0},
      {{"--query", "--beqtl-summary", "b"}, "--query   5.00e-08\n--beqtl-summary b\n", 0},
      {{"--query", "2"},
       "--query   2.00e+00\nError: --query should be within the range from 0 to 1.\n",
       1},
      {{"--moment-wind", "150.7"}, "--moment-wind 150\n", 0},
      {{"--moment-wind", "-1"}, "\nError: --moment-wind should be over 0 .\n", 1},
      {{"--moment2-beta"}, "--moment2 \n", 0},
      {{"--score", "present.txt", "3"}, "--score present.txt\t3\n", 0},
      {{"--score", "present.txt", "3", "7"}, "--score present.txt\t3\t7\n", 0},
      {{"--score", "present.txt", "--befile", "b"}, "--score present.txt\n--befile b\n", 0},
      {{"--score", "missing.txt"}, "Error: can not open the file missing.txt to read.", 1},
      {{"--simu-cc", "9", "5"},
       "--simu-cc 9\t5\nError: --simu-cc, Invalid number of cases. Minimun number 10.\n",
       1},
      {{"--simu-cc", "10", "5"},
       "--simu-cc 10\t5\nError: --simu-cc, Invalid number of controls. Minimum number 10.\n",
       1},
      {{"--from-snp", "rs1", "--to-snp", "rs2"}, "", 0},  // screen only
      {{"--simu-k", "0.0001", "--simu-k", "0.51"},
       "--simu-k 0.000100\n--simu-k 0.510000\n"
       "Error: --simu-K should be within the range from 0.0001 to 0.5.\n",
       1},
      {{"--simu-seed", "100.5", "--simu-seed", "100"},
       "--simu-seed 100.500000\n--simu-seed 100.000000\nError: --simu-seed should be >100.\n",
       1},
      {{"--ld-rsq", "1"}, "--ld-rsq 1.000000\n\nError: --ld-rsq should be between 0 to 1.\n", 1},
      {{"--prevalence", "0"},
       "--prevalence 0.000000\n\nError: --prevalence should be between 0 to 1.\n",
       1},
      {{"--dpval-thresh", "0", "--dpval-thresh", "1"},
       "--dpval-thresh 0.000000\n"
       "--dpval-thresh 1.000000\n",
       0},
      {{"--dpval-mth", "-1"}, "--dpval-mth -1\n\nError: --dpval-mth should be 0 or 1.\n", 1},
      {{"--task-num", "0"}, "--task-num 0\nError: --task-num should be over 1.\n", 1},
      {{"--vqtl-mtd", "Levene_median", "--vqtl-mtd", "svlm"},
       "--vqtl-mtd Levene_median\n--vqtl-mtd svlm\n",
       0},
      {{"--vqtl-mtd", "bartlett"},
       "Error: --vqtl-mtd should be one of: Bartlett, Levene_mean, Levene_median, "
       "Fligner_Killeen, drm, or svlm.\n",
       1},
      {{"--snp-chr", "x", "--probe-chr", "7"}, "--snp-chr x\n--probe-chr 7\n", 0},
      {{"--probe-chr", "0"}, "Error: --probe-chr should be over 0.\n", 1},
      {{"--snp-wind", "--snp", "rs1"}, "--snp-wind 50 Kb\n--snp rs1\n", 0},
      {{"--snp-wind", "0"}, "--snp-wind 0 Kb\n", 0},
      {{"--cis-wind", "0"}, "--cis-wind 0 Kb\nError: --cis-wind should be over 0.\n", 1},
      // The variance-QTL module reads its windows in bp, wherever --vqtl-mtd
      // stands; other methods leave them in Kb.
      {{"--cis-wind", "1000000", "--trans-wind", "5", "--vqtl-mtd", "svlm"},
       "--cis-wind 1000000 bp\n--trans-wind 5 bp\n--vqtl-mtd svlm\n", 0},
      {{"--vqtl-mtd", "drm", "--cis-wind", "0"},
       "--vqtl-mtd drm\n--cis-wind 0 bp\nError: --cis-wind should be over 0.\n", 1},
      {{"--vqtl-mtd", "Bartlett", "--cis-wind", "100", "--trans-wind", "5"},
       "--vqtl-mtd Bartlett\n--cis-wind 100 Kb\n--trans-wind 5 Kb\n", 0},
      {{"--trans-wind", "-1"}, "--trans-wind 4294967295 Kb\n", 0},
      {{"--permu-times", "5"}, "--permu-times 5\n", 0},
      {{"--no-isoform-eQTL"}, "--no-isofrom-eQTL\n", 0},
      {{"--mecs", "--meta"}, "--mecs\n--meta\n", 0},
      {{"--pmecs", "1", "--pmecs", "1.01"},
       "--pmecs 1.00e+00\n\nError: --pmecs should be between 0 to 1.\n",
       1},
      {{"--nmecs", "0"}, "\nError: --nmecs should be > 0.\n", 1},
      {{"--besd-flist", "missing.txt"},
       "--besd-flist missing.txt\nError: can not open the file missing.txt to read.",
       1},
      {{"--freq-file", "missing.txt"}, "Error: can not open the file missing.txt to read.", 1},
      {{"--lambda-range", "0"}, "--lambda-range 0.00e+00\n", 0},
      {{"--pstep", "1.5"}, "\nError: --pstep should be between 0 to 1.\n", 1},
      {{"--bin-num", "0"}, "--bin-num 0\n\nError: --bin-num should be >0.\n", 1},
      {{"--feature-slct-mtd", "2"}, "Error: --feature-slct-mtd should be 0 or 1.\n", 1},
      {{"--moment-num", "0", "--moment-num", "-1"},
       "--moment-num 0\nError: --moment-num should >= 0.\n",
       1},
      {{"--num-rand-comp", "3", "--approximate-num", "7"},
       "--num-rand-comp 3 \n--approximate-num 7 \n",
       0},
      {{"--hist-break-num", "5", "--not-use-top"}, "", 0},  // rejected by the entry
  });
}

// A value word without a leading number is refused instead of silently
// reading as 0; a numeric prefix is still taken.
TEST_F(OptionEcho, RejectsNumberOptionsWithoutANumber) {
  // The refusal comes before the echo, so the value line is absent from these logs. --thread-num
  // adds an explanation when the word is simply not a number, but not when it is another option
  // such as --zur, which means the value was left out. Every number of a multi-word option is
  // checked: --simu-cc fails on its second word although the first, 100, is fine. An optional
  // number must also be valid once a word stands in its place, as for --pca abc and the column
  // after the --score file.
  expect_all({
      {{"--thread-num", "abc"},
       "Please verify the flag --thread-num: \nError: --thread-num takes a whole number of "
       "threads (such as 4), not abc.\n",
       1},
      {{"--thread-num", "four"},
       "Please verify the flag --thread-num: \nError: --thread-num takes a whole number of "
       "threads (such as 4), not four.\n",
       1},
      {{"--thread-num", "--zur"}, "Please verify the flag --thread-num: \n", 1},
      {{"--thread-num", "4x"}, "--thread-num 4\n", 0},
      {{"--maf", "--sd-min", "0.1"}, "Please verify the flag --maf: \n", 1},
      {{"--celltype-num", "abc"}, "Please verify the flag --celltype-num: \n", 1},
      {{"--simu-cc", "100", "many"}, "Please verify the flag --simu-cc: \n", 1},
      {{"--score", "present.txt", "abc"}, "Please verify the flag --score: \n", 1},
      {{"--pca", "abc"}, "Please verify the flag --pca: \n", 1},
      {{"--moment-wind", "wide"}, "Please verify the flag --moment-wind: \n", 1},
  });
}

// A value beyond the 32-bit range used to wrap silently (4294967297 threads
// gave 1); a number that becomes an integer must have one.
TEST_F(OptionEcho, RejectsIntegersBeyondThirtyTwoBits) {
  // The values are chosen so that wrapping would give something plausible: -4294967196 is 100
  // above minus 2 to the power 32 and would become an acceptable --reml-maxit of 100. The largest
  // value that fits, 2147483647, is accepted. Options read as fractions are cut towards zero
  // before the range check, so --moment-wind -0.5 becomes 0 and passes, and --simu-seed
  // 2147483647.9 still fits. 1e10 and nan have no 32-bit integer and are refused. --simu-seed
  // prints its value as a fraction first, so its echo comes before the refusal.
  expect_all({
      {{"--thread-num", "4294967297"}, "Please verify the flag --thread-num: \n", 1},
      {{"--reml-maxit", "-4294967196"}, "Please verify the flag --reml-maxit: \n", 1},
      {{"--trans-wind", "99999999999999999999"}, "Please verify the flag --trans-wind: \n", 1},
      {{"--thread-num", "2147483647", "--thread-num", "2"},
       "--thread-num 2147483647\n--thread-num 2\n",
       0},
      {{"--moment-wind", "1e10"}, "Please verify the flag --moment-wind: \n", 1},
      {{"--moment-wind", "nan"}, "Please verify the flag --moment-wind: \n", 1},
      {{"--moment-wind", "-0.5"}, "--moment-wind 0\n", 0},
      {{"--simu-seed", "1e10"},
       "--simu-seed 10000000000.000000\nPlease verify the flag --simu-seed: \n",
       1},
      {{"--simu-seed", "2147483647.9"}, "--simu-seed 2147483647.900000\n", 0},
      // A chromosome number that large names no chromosome; it used to wrap to 23.
      {{"--chr", "4294967319"}, "--chr 4294967319\n", 0},
  });
}

// These words are valid integers, so they get past the number check and are echoed; the range
// check then refuses them. That is why the log differs from the one for a word such as abc.
TEST_F(OptionEcho, RejectsNonPositiveThreadCount) {
  expect_all({
      {{"--thread-num", "0"}, "--thread-num 0\nError: --thread-num should be over 0.\n", 1},
      {{"--thread-num", "-2"}, "--thread-num -2\nError: --thread-num should be over 0.\n", 1},
  });
}

// These options used to read past the end of the command line when last.
TEST_F(OptionEcho, RejectsMultiWordOptionsAsLastWord) {
  // --simu-cc needs two numbers, so it is tried with none and with one: a single remaining word is
  // not enough. The log must hold nothing but the refusal, which shows that no value was read or
  // echoed before the missing word was noticed.
  expect_all({
      {{"--score"}, "Please verify the flag --score: \n", 1},
      {{"--simu-cc"}, "Please verify the flag --simu-cc: \n", 1},
      {{"--simu-cc", "100"}, "Please verify the flag --simu-cc: \n", 1},
      {{"--blup-probe"}, "Please verify the flag --blup-probe: \n", 1},
  });
}

// A negative count would otherwise wrap to about four billion permutations.
TEST_F(OptionEcho, RejectsNegativePermutationCount) {
  // The sign is checked before the echo, so the error stands alone in the log.
  expect_all({{{"--permu-times", "-1"}, "Error: --permu-times should not be negative.\n", 1}});
}

// Some options print to the screen without writing to the run log. --from-snp is one of them and
// --snp writes to both, so using the two together shows that the log lacks only the first line and
// that the screen keeps the order of the command line. The tables above compare only the log,
// where a screen-only option looks the same as a silent one.
TEST_F(OptionEcho, ScreenOnlyEchoReachesStandardOutput) {
  option_testing::ParseOutcome got = parse_in_child({"--from-snp", "rs1", "--snp", "rs2"}, dir_);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.log, "--snp rs2\n");
  EXPECT_EQ(got.screen, "--from-snp rs1\n--snp rs2\n");
}

}  // namespace
