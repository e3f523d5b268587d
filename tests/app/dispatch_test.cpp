// The run set-up and the dispatch: which driver a command line reaches, with
// which arguments, recorded by a driver table that runs no analysis.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/option.h"
#include "base/log.h"
#include "option_test_support.h"
#include "recording_drivers.h"
#include "support/test_support.h"

namespace {

using recording::args_of_t;
using recording::calls;

// Every entry of the driver table must have a recorder in recording_drivers().
static_assert(sizeof(AnalysisDrivers) == 38 * sizeof(void (*)()),
              "a driver was added: record it in recording_drivers()");

// Gives each test empty option globals, an empty call record and an existing list file. A test
// passes words to run(), which goes through the real parse and set-up with recording drivers, and
// then reads the recorded arguments back with ARGS. The record holds the latest run only, so the
// checks on one command line must come before the next run().
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_option_globals();
    calls().clear();
    // The recorder's status lives outside the fixture, so a test that sets it to a failure must
    // not pass it on to the next one.
    recording::module_status() = 0;
    dir_ = testing_support::make_temp_dir("dispatch");
    file_ = dir_ + "/list.txt";
    // Options such as --keep end the run when their file cannot be opened, so the command lines
    // need a file that exists. Its content is arbitrary, because the recording drivers run no
    // analysis.
    testing_support::write_file(file_, "x\n");
  }
  void TearDown() override {
    testing_support::remove_tree(dir_);
    reset_option_globals();
  }

  // Runs parse, set-up and dispatch on `words`; returns the drivers called.
  std::vector<std::string> run(const std::vector<std::string>& words) {
    calls().clear();
    // Parsing writes to global options, so without this reset a second run in the same test would
    // still see the flags of the first and could reach another driver.
    reset_option_globals();
    // The words stay alive in the fixture after run() returns, because recorded pointers such as
    // argv point into them. The next run replaces them, so strings taken from an earlier call must
    // be compared before that.
    args_ = std::make_unique<option_testing::Args>(words);
    run_options(args_->argc(), args_->argv(), recording::recording_drivers());
    std::vector<std::string> names;
    for (const recording::Call& c : calls()) names.push_back(c.driver);
    return names;
  }

  // The arguments of the single call made, which must be to `driver`.
  template <typename F>
  args_of_t<F> only_call(const char* driver) {
    // A function that returns a value cannot use the ASSERT macros, so a wrong count or driver is
    // reported as a failure and an empty argument tuple goes back to the test.
    EXPECT_EQ(calls().size(), 1u);
    if (calls().size() != 1 || calls()[0].driver != driver) {
      ADD_FAILURE() << "expected one call to " << driver;
      return {};
    }
    // The cast needs the exact tuple type that was recorded; any other type throws
    // std::bad_any_cast. The arguments come back as a copy of the tuple, so they outlive the
    // clearing of the call record.
    return std::any_cast<args_of_t<F>>(calls()[0].args);
  }

  std::string dir_, file_;
  std::unique_ptr<option_testing::Args> args_;
};

// Takes both the argument types and the expected name from one member of the driver table, so the
// two cannot disagree. In the tests below, get<N> counts the driver's parameters from 0.
#define ARGS(field) only_call<decltype(AnalysisDrivers::field)>(#field)

using std::get;

// One command line per step of the priority order; each also names the
// action of a later step, which must not run.
TEST_F(Dispatch, PriorityOrderChoosesTheFirstRequestedAnalysis) {
  const std::string f = file_;
  struct Case {
    std::vector<std::string> words;
    const char* driver;
  };
  // Some rows depend on more than the action word. --moment reaches `moment` because --befile
  // names omics data, while --moment2-beta without it reaches `moment_gwas`. --sqtl leads to three
  // drivers: summary data goes first, then permutations, then the plain scan. --besd-flist wins
  // over --gwas-flist, and several rewriting options end in the same make_besd.
  const std::vector<Case> cases = {
      {{"--vqtl-mtd", "svlm", "--eqtl"}, "module_vqtl_svlm"},
      {{"--vqtl-mtd", "drm", "--befile-flist", f}, "module_vqtl_drm"},
      {{"--befile-flist", f, "--make-bod"}, "merge_beed"},
      {{"--make-bod", "--make-bld"}, "make_beed"},
      {{"--make-bld", "--make-efile"}, "make_bld"},
      {{"--make-tefile", "--make-orm"}, "make_efile"},
      {{"--make-orm-gz", "--zur-exact"}, "make_erm"},
      {{"--zur-exact", "--moment-exact"}, "zur"},
      {{"--moment-exact", "--moment"}, "moment_exact"},
      {{"--moment", "--befile", "b", "--zur"}, "moment"},
      {{"--moment2-beta", "--zur"}, "moment_gwas"},
      {{"--zur", "--reml"}, "mlma"},
      {{"--pca", "--diff"}, "pca"},
      {{"--diff", "--update-opi", f}, "diff"},
      {{"--update-opi", f, "--refactor", "3"}, "update_epifile"},
      {{"--refactor", "3", "--assoc"}, "getRefactor"},
      {{"--assoc", "--linear"}, "assoc"},
      {{"--linear", "--logistic"}, "linear"},
      {{"--logistic", "--simu-qt"}, "logistic"},
      {{"--simu-qt", "--simu-causal-loci2", f, "--simu-reverse"}, "EWAS_simu2"},
      {{"--simu-cc", "10", "20", "--simu-reverse"}, "EWAS_simu"},
      {{"--simu-reverse", "--reml"}, "reverse_causal_simu"},
      {{"--reml", "--probes-independent", "5"}, "fit_reml"},
      {{"--probes-independent", "5", "--get-mean"}, "extract_inden_probes"},
      {{"--get-variance", "--blup-probe", f}, "getPrbVarianceMean"},
      {{"--blup-probe", f, "--score", f}, "blup_probe"},
      {{"--score", f, "--vqtl"}, "scoreIndividuals"},
      {{"--vqtl", "--mlm"}, "V_QTL"},
      {{"--eqtl", "--mlm"}, "eQTL_MLM"},
      {{"--eqtl", "--sqtl"}, "eQTL"},
      {{"--sqtl", "--beqtl-summary", "p", "--permutation", "--query"}, "ssQTL"},
      {{"--sqtl", "--permu-times", "10", "--query"}, "permu_sqtl"},
      {{"--sqtl", "--query"}, "sQTL"},
      {{"--query", "--make-besd"}, "query_besd"},
      {{"--mecs", "--besd-flist", f, "--gwas-flist", f}, "meta"},
      {{"--meta", "--ewas-flist", f, "--to-qpx"}, "meta_gwas"},
      {{"--besd-shrink", "--gc"}, "make_besd"},
      {{"--make-besd-dense"}, "make_besd"},
      {{"--to-qpx"}, "make_besd"},
      {{"--gc"}, "gc_ewas"},
  };
  // Comparing the whole list of names, not just its first entry, also catches a second driver that
  // runs after the right one. The joined words tell which row failed.
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    EXPECT_EQ(run(c.words), std::vector<std::string>{c.driver}) << line;
  }
}

// Input, output and modifier options request no analysis by themselves, and neither does an empty
// command line; both must come through parse and set-up without reaching a driver.
TEST_F(Dispatch, NoActionOptionCallsNothing) {
  EXPECT_TRUE(run({"--befile", "x", "--out", "r", "--stepwise-slct"}).empty());
  EXPECT_TRUE(run({}).empty());
}

// Both method choices are remembered, so the later one does not replace the earlier. The run ends
// before --eqtl, an action of lower priority, could be tried.
TEST_F(Dispatch, BothVarianceQtlMethodsEndTheRun) {
  VARN_EXPECT_FATAL(run({"--vqtl-mtd", "drm", "--vqtl-mtd", "svlm", "--eqtl"}),
                    "Error: --drm and --svlm cannot be used at the same time\\.");
}

// --meta alone does not tell which driver to use: the list option decides between meta, for
// --besd-flist, and meta_gwas, for --gwas-flist or --ewas-flist.
TEST_F(Dispatch, MetaAnalysisWithoutAFileListEndsTheRun) {
  VARN_EXPECT_FATAL(run({"--meta"}),
                    "ERROR: please input a file list using --besd-flist or --gwas-flist\\.");
}

TEST_F(Dispatch, ModuleEntriesReceiveTheUntouchedCommandLine) {
  run({"--vqtl-mtd", "drm", "--out", "r", "--geno", "0.1"});
  auto a = ARGS(module_vqtl_drm);
  EXPECT_EQ(get<0>(a), args_->argc());
  // Compares the pointers themselves: the module must get the very array that was passed in, since
  // it reads its options from there. Index 4 is "r" because index 0 comes before the first word of
  // the list.
  EXPECT_EQ(get<1>(a), args_->argv());
  EXPECT_STREQ(get<1>(a)[4], "r");
}

// The module's status decides the run's: a failure ends it with status 1.
TEST_F(Dispatch, FailingModuleEntryEndsTheRunWithStatusOne) {
  recording::module_status() = 3;
  // The death test runs the statement in a child process, so its exit does not end the test
  // program. Status 3 must come out as 1, which shows that the module's own number is not passed
  // on.
  EXPECT_EXIT(run({"--vqtl-mtd", "svlm"}), ::testing::ExitedWithCode(1), "");
  recording::module_status() = 0;
  run({"--vqtl-mtd", "svlm"});
  EXPECT_EQ(calls().size(), 1u);
}

// The prefix is set per run: the default appears when --out is absent, and a given value replaces
// it even though --out stands before the action.
TEST_F(Dispatch, OutputPrefixDefaultsToVarn) {
  run({"--assoc"});
  EXPECT_STREQ(get<0>(ARGS(assoc)), "varn");
  run({"--out", "res", "--assoc"});
  EXPECT_STREQ(get<0>(ARGS(assoc)), "res");
}

TEST_F(Dispatch, rejects_task_id_above_task_number) {
  VARN_EXPECT_FATAL(run({"--task-num", "2", "--task-id", "5", "--linear"}),
                    "Error: --task-id 5 is above --task-num 2: the tasks of a split are numbered "
                    "from 1 to --task-num.\n");
  // Without --task-num the number of tasks is 1, so a task id of 2 is already too high.
  VARN_EXPECT_FATAL(run({"--task-id", "2", "--linear"}), "--task-id 2 is above --task-num 1");
  EXPECT_TRUE(calls().empty());
  // A valid split reaches the driver unchanged: task 3 of 4 arrives as the pair 4 and 3.
  run({"--task-num", "4", "--task-id", "3", "--logistic"});
  TaskSplit task = get<7>(ARGS(logistic));
  EXPECT_EQ(task.task_num, 4);
  EXPECT_EQ(task.task_id, 3);
}

TEST_F(Dispatch, ThreadCountIsInForceWhileTheAnalysisRuns) {
  // Starts from a value that neither run asks for, so a set-up that left the environment alone
  // would be noticed.
  setenv("OMP_NUM_THREADS", "7", 1);
  run({"--thread-num", "4", "--gc"});
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].omp_threads, "4");
  EXPECT_EQ(omp_get_max_threads(), 4);
  // Without --thread-num the run must set one thread itself; otherwise the 4 of the run before, or
  // the 7 from the environment, would still be in force.
  run({"--gc"});
  EXPECT_EQ(calls()[0].omp_threads, "1");
}

// Many options in one command line, each checked at its position, so that two neighbouring
// parameters of the same type cannot be swapped unnoticed. Several values change on the way:
// chromosome X becomes 23, --orm-alg 3 becomes 2 because the driver counts from 0, and --lxpo 5, a
// percentage, becomes the fraction 0.05. Of two --befile options, the first is the one the driver
// receives here.
TEST_F(Dispatch, ZurScanArguments) {
  run({"--zur",
       "--befile",
       "b",
       "--befile",
       "b2",
       "--pheno",
       file_,
       "--mpheno",
       "2",
       "--keep",
       file_,
       "--covar",
       "c",
       "--qcovar",
       "q",
       "--orm",
       "o",
       "--orm-alg",
       "3",
       "--reml-alg",
       "1",
       "--reml-maxit",
       "50",
       "--no-preadj-covar",
       "--lxpo",
       "5",
       "--lambda-range",
       "0.5",
       "--fast-linear",
       "--force-mlm",
       "--std-probe",
       "--chr",
       "X",
       "--probe-wind",
       "20"});
  auto a = ARGS(mlma);
  EXPECT_STREQ(get<1>(a), "b");
  ProbeSelection p = get<2>(a);
  EXPECT_EQ(p.chr, 23);
  EXPECT_EQ(p.probe_wind, 20);
  EXPECT_TRUE(p.probe_wind_switch);
  EXPECT_EQ(get<3>(a).keep, file_);
  EXPECT_EQ(get<4>(a).pheno, file_);
  EXPECT_STREQ(get<4>(a).mpheno, "2");
  EXPECT_TRUE(get<5>(a));  // ORM-binary switch
  EXPECT_EQ(get<6>(a), 2);
  EXPECT_STREQ(get<7>(a).covar, "c");
  EXPECT_STREQ(get<7>(a).qcovar, "q");
  EXPECT_STREQ(get<8>(a), "o");
  EXPECT_EQ(get<9>(a), nullptr);  // ORM to subtract
  EXPECT_FALSE(get<10>(a));
  EXPECT_FALSE(get<11>(a));  // within-family REML
  EXPECT_EQ(get<12>(a).alg, 1);
  EXPECT_EQ(get<12>(a).maxit, 50);
  EXPECT_TRUE(get<13>(a));
  EXPECT_DOUBLE_EQ(get<14>(a), 0.05);
  EXPECT_DOUBLE_EQ(get<15>(a), 0.5);
  EXPECT_TRUE(get<16>(a));
  EXPECT_TRUE(get<17>(a));
  EXPECT_TRUE(get<18>(a));
}

// Besides the given options, this fixes values that appear nowhere on the command line, such as
// -2.0, -2 and the vector holding a single 1. The dispatch supplies them itself, and a change in
// any of them would alter the analysis without a word from the user.
TEST_F(Dispatch, RemlRunConstants) {
  run({"--reml", "--multi-orm", "l", "--grm", "g", "--prevalence", "0.1", "--orm-cutoff", "0.025",
       "--orm-cutoff-2sides", "--output-residual", "--tefile", file_, "--methylation-m", "--no-fid",
       "--reml-pred-rand"});
  auto a = ARGS(fit_reml);
  EXPECT_TRUE(get<5>(a));  // passed true, not read
  EXPECT_STREQ(get<8>(a), "l");
  EXPECT_STREQ(get<9>(a), "g");
  EXPECT_TRUE(get<10>(a));
  EXPECT_TRUE(get<13>(a));
  EXPECT_FALSE(get<15>(a));  // --multi-orm came after --reml: the LRT stays on
  EXPECT_DOUBLE_EQ(get<16>(a), 0.1);
  EXPECT_FALSE(get<17>(a));
  EXPECT_EQ(get<18>(a), std::vector<int>{1});
  EXPECT_EQ(get<20>(a), nullptr);
  EXPECT_DOUBLE_EQ(get<21>(a), 0.025);
  EXPECT_TRUE(get<22>(a));
  EXPECT_DOUBLE_EQ(get<23>(a), -2.0);
  EXPECT_EQ(get<24>(a), -2);
  EXPECT_TRUE(get<25>(a));
  EXPECT_EQ(get<26>(a), file_);
  EXPECT_TRUE(get<27>(a));
  EXPECT_EQ(get<28>(a), 1);
  EXPECT_TRUE(get<29>(a));
  EXPECT_EQ(get<30>(a), 1);
}

// The default window depends on the driver: 100 for omics data given with --befile and 2000 for
// genotypes given with --bfile. An explicit --moment-wind 50 replaces either default, also when it
// comes before the data option. With no data option at all, --moment goes to the genotype driver.
TEST_F(Dispatch, DavariWindowsFollowTheDataKind) {
  run({"--moment", "--befile", "b", "--cor-r2", "0.3", "--orm", "o", "--moment-force"});
  auto omics = ARGS(moment);
  EXPECT_EQ(get<13>(omics), 100);
  EXPECT_DOUBLE_EQ(get<29>(omics), 0.3);
  EXPECT_STREQ(get<30>(omics), "o");
  EXPECT_TRUE(get<31>(omics));
  EXPECT_TRUE(get<32>(omics));

  run({"--moment", "--bfile", "g", "--maf", "0.05", "--grm", "grm", "--stepwise-slct"});
  auto geno = ARGS(moment_gwas);
  EXPECT_STREQ(get<1>(geno), "g");
  EXPECT_DOUBLE_EQ(get<2>(geno), 0.05);
  EXPECT_EQ(get<16>(geno), 2000);
  EXPECT_TRUE(get<24>(geno));  // stepwise switch
  EXPECT_STREQ(get<31>(geno), "grm");
  EXPECT_TRUE(get<32>(geno));

  run({"--moment", "--moment-wind", "50", "--befile", "b"});
  EXPECT_EQ(get<13>(ARGS(moment)), 50);
  run({"--moment", "--moment-wind", "50"});
  EXPECT_EQ(get<16>(ARGS(moment_gwas)), 50);
  // The exact test takes the same window option at another position, and the task split with it.
  run({"--moment-exact", "--moment-wind", "50", "--task-num", "3", "--task-id", "2"});
  auto exact = ARGS(moment_exact);
  EXPECT_EQ(get<12>(exact), 50);
  EXPECT_EQ(get<21>(exact).task_num, 3);
  EXPECT_EQ(get<21>(exact).task_id, 2);
}

// With both summary data and --permutation requested, the summary data decides the driver. Giving
// --trans-wind also turns its switch on, so the window value and the flag are checked together.
TEST_F(Dispatch, SummaryDataSqtlBeatsThePermutation) {
  run({"--sqtl", "--beqtl-summary", "p", "--permutation", "--snp-wind", "20", "--pmecs", "0.2",
       "--trans-wind", "300"});
  auto a = ARGS(ssQTL);
  EXPECT_STREQ(get<0>(a).beqtl_summary, "p");
  EXPECT_EQ(get<0>(a).snp_wind, 20);
  EXPECT_TRUE(get<0>(a).snp_wind_switch);
  EXPECT_DOUBLE_EQ(get<7>(a), 0.2);
  EXPECT_TRUE(get<10>(a));  // trans switch
  EXPECT_EQ(get<11>(a), 300);
  EXPECT_FALSE(get<13>(a));

  // --permu-times alone is enough to choose the permutation driver. The seed is truncated to a
  // whole number, not rounded: 12345.7 becomes 12345.
  run({"--sqtl", "--permu-times", "30", "--bed", file_, "--covar-tefile", "ct", "--simu-seed",
       "12345.7"});
  auto p = ARGS(permu_sqtl);
  EXPECT_EQ(get<19>(p), file_);
  EXPECT_STREQ(get<21>(p), "ct");
  EXPECT_TRUE(get<22>(p));
  EXPECT_EQ(get<27>(p), 30u);
  EXPECT_EQ(get<28>(p), 12345);  // the run seed of the permutations
}

// For `meta` the method is 1 with --mecs and 0 with --meta alone. Giving --cis-wind also sets the
// cis flag without a separate --cis.
TEST_F(Dispatch, MetaAnalysisMethodFollowsMecs) {
  run({"--mecs", "--besd-flist", file_, "--probe-chr", "2", "--snp", "rs1", "--trans-meta",
       "--cis-wind", "70", "--out", "m"});
  auto a = ARGS(meta);
  EXPECT_EQ(get<0>(a), file_);
  EXPECT_STREQ(get<1>(a).out, "m");
  EXPECT_EQ(get<1>(a).probe_chr, 2);
  EXPECT_STREQ(get<1>(a).snp, "rs1");
  EXPECT_TRUE(get<1>(a).cis);
  EXPECT_EQ(get<1>(a).cis_wind, 70);
  EXPECT_EQ(get<2>(a), 1);
  EXPECT_TRUE(get<5>(a));
  run({"--meta", "--besd-flist", file_});
  EXPECT_EQ(get<2>(ARGS(meta)), 0);
  // With both actions given and a GWAS list, the GWAS driver runs and still gets method 1 from
  // --mecs; the first list position is filled and the second stays null.
  run({"--meta", "--mecs", "--gwas-flist", file_, "--mecs-mth", "1", "--pcc-z"});
  auto g = ARGS(meta_gwas);
  EXPECT_EQ(get<0>(g), file_);
  EXPECT_EQ(get<1>(g), nullptr);
  EXPECT_EQ(get<3>(g), 1);
  EXPECT_EQ(get<5>(g), 1);
  EXPECT_TRUE(get<9>(g));
}

// Case and control counts are set for --simu-cc only; a quantitative trait passes 0 for both. A
// given seed is cut to its whole part, so 12345.9 becomes 12345.
TEST_F(Dispatch, SimulationCounts) {
  run({"--simu-cc", "100", "200", "--simu-seed", "12345.9", "--simu-eff-mod", "1"});
  auto a = ARGS(EWAS_simu);
  EXPECT_EQ(get<2>(a), 1);  // one replicate
  EXPECT_EQ(get<4>(a), 100);
  EXPECT_EQ(get<5>(a), 200);
  EXPECT_EQ(get<8>(a), 12345);
  EXPECT_EQ(get<9>(a), 1);
  run({"--simu-qt", "--simu-rsq", "0.3"});
  a = ARGS(EWAS_simu);
  EXPECT_EQ(get<4>(a), 0);
  EXPECT_EQ(get<5>(a), 0);
  EXPECT_DOUBLE_EQ(get<6>(a), 0.3);
  // Without --simu-seed the seed comes from the clock and differs from run to run, so only its
  // sign can be checked.
  EXPECT_LE(get<8>(a), 0);  // minus the clock seed
  run({"--probes-independent", "5", "--simu-seed", "777"});
  EXPECT_EQ(get<4>(ARGS(extract_inden_probes)), 777);
}

TEST_F(Dispatch, QueryAndRewriteReceiveTheSummaryQuery) {
  run({"--query", "0.01", "--make-besd", "--beqtl-summary", "p", "--snp-chr", "3", "--cis-wind",
       "100", "--snp-rm", "rs9", "--out", "q"});
  // Copied out because the tuple returned by ARGS is a temporary that ends with this statement.
  SummaryQuery q = get<0>(ARGS(query_besd));
  EXPECT_STREQ(q.out, "q");
  EXPECT_STREQ(q.beqtl_summary, "p");
  EXPECT_DOUBLE_EQ(q.pthresh, 0.01);
  EXPECT_EQ(q.snp_chr, 3);
  EXPECT_TRUE(q.cis);
  EXPECT_EQ(q.cis_wind, 100);
  EXPECT_STREQ(q.snp_rm, "rs9");
  // No --from-snp-kb was given, so the bound keeps -9, its unset value.
  EXPECT_EQ(q.from_snp_kb, -9);

  run({"--make-besd", "--std-probe", "--var-file", file_});
  auto m = ARGS(make_besd);
  EXPECT_FALSE(get<1>(m));
  EXPECT_TRUE(get<4>(m));
  EXPECT_EQ(get<6>(m), file_);
}

TEST_F(Dispatch, QtlScanArguments) {
  // Levene_mean is passed as 1, its place in the method list counted from 0. Unlike drm and svlm,
  // this method stays with the V_QTL driver instead of going to a module entry.
  run({"--vqtl", "--vqtl-mtd", "Levene_mean", "--pheno", file_, "--bfile", "g", "--cis"});
  auto v = ARGS(V_QTL);
  EXPECT_EQ(get<3>(v), file_);
  EXPECT_STREQ(get<4>(v), "g");
  EXPECT_EQ(get<14>(v), 1);
  EXPECT_TRUE(get<17>(v));

  // --mlm is enough to reach the mixed-model driver; --eqtl is not needed beside it.
  run({"--mlm", "--grm", "g", "--reml-no-constrain", "--autosome-num", "30", "--maf", "0.1"});
  auto m = ARGS(eQTL_MLM);
  EXPECT_EQ(get<11>(m).autosome_num, 30);
  EXPECT_DOUBLE_EQ(get<11>(m).maf, 0.1);
  EXPECT_STREQ(get<17>(m), "g");
  EXPECT_TRUE(get<18>(m));  // the GRM is read in binary form
  EXPECT_TRUE(get<19>(m));

  run({"--sqtl", "--zero-ratio-probe", "0.5", "--call", "0.9", "--no-isoform-eQTL"});
  auto s = ARGS(sQTL);
  EXPECT_DOUBLE_EQ(get<18>(s), 0.5);
  EXPECT_DOUBLE_EQ(get<19>(s), 0.9);
  EXPECT_TRUE(get<27>(s));
  EXPECT_FALSE(get<28>(s));
}

TEST_F(Dispatch, DataToolArguments) {
  // The two --befile options fill two separate parameters, in the order they were given.
  run({"--diff", "--befile", "a", "--befile", "b"});
  auto d = ARGS(diff);
  EXPECT_STREQ(get<0>(d), "a");
  EXPECT_STREQ(get<1>(d), "b");

  run({"--make-bld", "--save-r2", "--r2-thresh", "0.2", "--missing-ratio-indi", "0.5"});
  auto b = ARGS(make_bld);
  EXPECT_DOUBLE_EQ(get<7>(b), 0.5);
  EXPECT_TRUE(get<9>(b));
  EXPECT_DOUBLE_EQ(get<10>(b), 0.2);
  EXPECT_EQ(get<11>(b), 100);  // histogram breaks

  run({"--refactor", "4", "--celltype-num", "6", "--dmr-num", "300"});
  auto r = ARGS(getRefactor);
  EXPECT_EQ(get<5>(r), 6);
  EXPECT_EQ(get<6>(r), 300);
  EXPECT_EQ(get<7>(r), 4);

  // One column number is given, 2, and the driver still gets a value for the column after it, 3.
  run({"--score", file_, "2", "--sd-min", "0.1", "--impute-mean", "--score-has-header"});
  auto sc = ARGS(scoreIndividuals);
  EXPECT_EQ(get<3>(sc), 2);
  EXPECT_EQ(get<4>(sc), 3);
  EXPECT_TRUE(get<5>(sc));
  EXPECT_DOUBLE_EQ(get<9>(sc), 0.1);
  EXPECT_TRUE(get<10>(sc));

  run({"--get-mean", "--efile", file_, "--befile", "b"});
  // --get-mean shares its driver with --get-variance, and two flags tell it what was asked for;
  // here only the second is set. Both input sources are passed on in one structure.
  auto gm = ARGS(getPrbVarianceMean);
  OmicsInput in = get<1>(gm);
  EXPECT_EQ(in.efile, file_);
  EXPECT_STREQ(in.befile, "b");
  EXPECT_FALSE(get<6>(gm));
  EXPECT_TRUE(get<7>(gm));

  run({"--make-bod", "--adj-probe", "--dpval-mth", "1", "--m2beta", "--eff-probe", file_});
  auto mb = ARGS(make_beed);
  EXPECT_TRUE(get<4>(mb).m2beta);
  EXPECT_EQ(get<6>(mb).dpval_mth, 1);
  EXPECT_TRUE(get<8>(mb));
  EXPECT_EQ(get<11>(mb), file_);
  EXPECT_EQ(get<12>(mb), nullptr);
  EXPECT_LE(get<15>(mb), 0);  // minus the clock seed
  // The noise of --add-eff is seeded by --simu-seed.
  run({"--make-bod", "--add-eff", "--simu-seed", "4321"});
  EXPECT_EQ(get<15>(ARGS(make_beed)), 4321);
}

}  // namespace
