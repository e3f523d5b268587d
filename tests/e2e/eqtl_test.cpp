// --eqtl end to end on the QTL fixture (tests/data/qtl, written by
// /usr/bin/python3 tests/tools/make_qtl_fixture.py): 101 individuals, 120
// SNPs, 10 probes, two quantitative and one discrete covariate.
//
// References (effect and SE of the SNP for every probe x SNP):
//   ref_complete.txt, ref_miss_exact.txt:
//     plink2 --bfile qtl[_miss] --pheno expr.phen --covar qtl.cov
//            --glm omit-ref hide-covar
//     (equal to statsmodels OLS on the complete cases to 1e-5, checked by
//     the script)
//   ref_miss_fast.txt: statsmodels OLS with missing genotypes and probe
//     values replaced by their means.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "e2e/qtl_test_support.h"

using namespace testing_support;
using namespace qtl_test;

namespace {

class EqtlRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_eqtl"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult eqtl(const std::string& bfile, const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--befile", qtl_data("expr"), "--bfile", qtl_data(bfile),
                                     "--covar", qtl_data("qtl.covar"), "--qcovar",
                                     qtl_data("qtl.qcovar"), "--eqtl", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  std::string dir_;
};

// The cis pairs of a window of w Kb: same chromosome and
// max(floor, probe - w) <= SNP <= probe + w, for probes with a position.
std::set<std::pair<std::string, std::string>> window_pairs(const BesdSet& s, int w_kb, long floor) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& p : s.epi) {
    if (p[3] == "NA") continue;
    const long bp = std::stol(p[3]), w = 1000L * w_kb;
    for (const auto& r : s.esi) {
      const long sbp = std::stol(r[3]);
      if (r[0] == p[0] && std::max(floor, bp - w) <= sbp && sbp <= bp + w) out.insert({p[1], r[1]});
    }
  }
  return out;
}

}  // namespace

TEST_F(EqtlRun, EveryLayoutMatchesTheReferences) {
  struct Case {
    const char* bfile;
    std::vector<std::string> options;
    const char* reference;
    int format;
  } cases[] = {
      {"qtl", {}, "ref_complete.txt", 4},
      {"qtl", {"--cis-wind", "50"}, "ref_complete.txt", 1},
      {"qtl_miss", {"--no-fast-linear"}, "ref_miss_exact.txt", 4},
      {"qtl_miss", {"--no-fast-linear", "--to-qpx"}, "ref_miss_exact.txt", 5},
      {"qtl_miss", {"--no-fast-linear", "--cis", "--cis-wind", "50"}, "ref_miss_exact.txt", 1},
      {"qtl_miss", {"--no-fast-linear", "--cis-wind", "50", "--to-qpx"}, "ref_miss_exact.txt", 3},
      {"qtl_miss", {}, "ref_miss_fast.txt", 4},
      {"qtl_miss", {"--cis-wind", "50"}, "ref_miss_fast.txt", 1},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string out = at("run" + std::to_string(k++));
    const RunResult r = eqtl(c.bfile, out, c.options);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Performing eQTL analysis ..."));
    const BesdSet s = read_besd(out);
    ASSERT_TRUE(s.ok) << out;
    EXPECT_EQ(s.header[0], c.format);
    EXPECT_EQ(s.header[1], 101);
    EXPECT_EQ(s.header[2], 120);
    EXPECT_EQ(s.header[3], 10);
    for (int w = 4; w < 16; ++w) EXPECT_EQ(s.header[w], -9);
    ASSERT_EQ(s.esi.size(), 120u);
    ASSERT_EQ(s.epi.size(), 10u);
    const bool cis = c.format == 1 || c.format == 3;
    const bool complete_genotypes = std::string(c.bfile) == "qtl";
    std::size_t compared = 0;
    for (const RefLine& ref : read_reference(qtl_data(c.reference))) {
      // On complete genotypes plink2 fits the probe with missing values on
      // its complete cases, while fast mode fills them with the mean.
      if (complete_genotypes && ref.a == "ENSG0002") continue;
      const auto it = s.values.find({ref.a, ref.b});
      if (cis && it == s.values.end()) continue;
      ASSERT_NE(it, s.values.end()) << ref.a << " " << ref.b;
      EXPECT_TRUE(close(it->second.beta, ref.x[0], 1e-5, 1e-2 * ref.x[1]))
          << c.reference << " " << c.format << " " << ref.a << " " << ref.b << " "
          << it->second.beta << " " << ref.x[0];
      EXPECT_TRUE(close(it->second.se, ref.x[1], 1e-5)) << ref.a << " " << ref.b;
      ++compared;
    }
    if (cis) {
      // Exactly the pairs of the inclusive window rule: the probe at 60 Kb
      // has SNPs at both ends (10 Kb and 110 Kb), the probe at 20 Kb a
      // window raised to start at 0; the probe without a position and the
      // probe on a chromosome without SNPs have none.
      const auto expected = window_pairs(s, 50, c.format == 1 ? 0 : 1);
      std::set<std::pair<std::string, std::string>> stored;
      for (const auto& v : s.values) stored.insert(v.first);
      EXPECT_EQ(stored, expected);
      EXPECT_EQ(compared, expected.size() - (complete_genotypes ? 21 : 0));
      EXPECT_TRUE(expected.count({"ENSG0000", "rs1001"}) && expected.count({"ENSG0000", "rs1021"}));
    } else {
      EXPECT_EQ(s.bytes, 64u + 8u * 10 * 120);
      EXPECT_EQ(compared, complete_genotypes ? 1080u : 1200u);
    }
  }
}

TEST_F(EqtlRun, TablesListTheKeptSnpsAndProbes) {
  ASSERT_EQ(eqtl("qtl", at("t"), {"--cis-wind", "50"}).status, 0);
  // The percentage display of the scan of all pairs ends its line before
  // the next message (which used to overwrite it: "100%\r120 SNPs have
  // been saved").
  const RunResult all = eqtl("qtl", at("all"), {});
  ASSERT_EQ(all.status, 0);
  EXPECT_TRUE(contains(all.out, "100%\r\n120 SNPs have been saved")) << all.out;
  const std::vector<std::string> esi = read_lines(at("t.esi"));
  const std::vector<std::string> epi = read_lines(at("t.epi"));
  ASSERT_EQ(esi.size(), 120u);
  // Chromosome, SNP, 0, position, the .bim alleles, the counted allele's
  // frequency over the kept individuals.
  const std::vector<std::string> first = split_ws(esi[0]);
  const std::vector<std::string> bim = split_ws(read_lines(qtl_data("qtl.bim"))[0]);
  EXPECT_EQ(first[0], "1");
  EXPECT_EQ(first[1], bim[1]);
  EXPECT_EQ(first[2], "0");
  EXPECT_EQ(first[3], bim[3]);
  EXPECT_EQ(first[4], bim[4]);
  EXPECT_EQ(first[5], bim[5]);
  EXPECT_EQ(first.size(), 7u);
  ASSERT_EQ(epi.size(), 10u);
  EXPECT_EQ(epi[0], "1\tENSG0000\t0\t60000\tGENE0\t+");
  EXPECT_EQ(epi[8], "1\tENSG0008\t0\tNA\tGENE8\t+");
}

TEST_F(EqtlRun, MonomorphicSnpIsUntested) {
  // SNP rs1007 of qtl_mono has one genotype throughout. The fast kernel's
  // slope of a constant regressor is beta 0, se -9 (the dense layouts 4
  // and 5); the exact fit has no such slope (-9, -9); the cis layout leaves
  // the SNP out.
  for (const char* mode : {"fast", "exact"}) {
    const bool fast = std::string(mode) == "fast";
    std::vector<std::string> dense, cis = {"--cis-wind", "50"};
    if (!fast) {
      dense.push_back("--no-fast-linear");
      cis.push_back("--no-fast-linear");
    }
    std::vector<std::string> probe_major = dense;
    probe_major.push_back("--to-qpx");
    for (const auto& options : {dense, probe_major}) {
      const RunResult r = eqtl("qtl_mono", at("d"), options);
      ASSERT_EQ(r.status, 0) << r.out;
      const BesdSet d = read_besd(at("d"));
      EXPECT_EQ(d.header[0], options.size() == dense.size() ? 4 : 5);
      for (const auto& p : d.epi) {
        const Pair v = d.values.at({p[1], "rs1007"});
        EXPECT_EQ(v.beta, fast ? 0.0f : -9.0f) << mode << " " << d.header[0];
        EXPECT_EQ(v.se, -9.0f) << mode << " " << d.header[0];
        EXPECT_NE(d.values.at({p[1], "rs1006"}).se, -9.0f) << mode;
      }
    }
    ASSERT_EQ(eqtl("qtl_mono", at("m"), dense).status, 0);
    EXPECT_TRUE(contains(read_file(at("m_1_1.log")),
                         "WARNING: MAF found 0 or 1 with SNP(s). These results would be labeled "
                         "as missing.\n"));
    ASSERT_EQ(eqtl("qtl_mono", at("c"), cis).status, 0);
    const BesdSet c = read_besd(at("c"));
    EXPECT_EQ(c.values.count({"ENSG0000", "rs1007"}), 0u) << mode;
    EXPECT_EQ(c.values.count({"ENSG0000", "rs1006"}), 1u) << mode;
  }
}

TEST_F(EqtlRun, OutputsDoNotDependOnThreadsOrIndividualOrder) {
  const std::vector<std::string> layouts[] = {
      {}, {"--cis-wind", "50", "--no-fast-linear"}, {"--to-qpx", "--no-fast-linear"}};
  for (const std::vector<std::string>& layout : layouts) {
    std::vector<std::string> one = layout, eight = layout;
    one.insert(one.end(), {"--thread-num", "1"});
    eight.insert(eight.end(), {"--thread-num", "8"});
    ASSERT_EQ(eqtl("qtl_miss", at("one"), one).status, 0);
    ASSERT_EQ(eqtl("qtl_miss", at("eight"), eight).status, 0);
    EXPECT_EQ(read_file(at("one.besd")), read_file(at("eight.besd"))) << layout.size();
    // The same genotypes with the .fam (and .bed) in another order: the
    // omics data are matched to it, so every pair is the same.
    ASSERT_EQ(eqtl("qtl_shuf", at("shuf"), eight).status, 0);
    const BesdSet a = read_besd(at("one")), b = read_besd(at("shuf"));
    ASSERT_EQ(a.values.size(), b.values.size());
    for (const auto& v : a.values) {
      const Pair w = b.values.at(v.first);
      EXPECT_TRUE(close(w.beta, v.second.beta, 1e-5, v.second.se)) << v.first.first << v.first.second;
      EXPECT_TRUE(close(w.se, v.second.se, 1e-5)) << v.first.first << v.first.second;
    }
  }
}

TEST_F(EqtlRun, TaskSplitNamesAndCoversTheProbes) {
  ASSERT_EQ(eqtl("qtl", at("all"), {}).status, 0);
  const BesdSet all = read_besd(at("all"));
  std::vector<std::vector<std::string>> probes;
  for (int k = 1; k <= 3; ++k) {
    const RunResult r =
        eqtl("qtl", at("res"), {"--task-num", "3", "--task-id", std::to_string(k)});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string prefix = at("res_3_" + std::to_string(k));
    const BesdSet s = read_besd(prefix);
    ASSERT_TRUE(s.ok) << prefix;
    // ceil(10 / 3) = 4 probes for each task but the last.
    EXPECT_EQ(s.header[3], k < 3 ? 4 : 2);
    EXPECT_EQ(s.epi.size(), static_cast<std::size_t>(s.header[3]));
    probes.insert(probes.end(), s.epi.begin(), s.epi.end());
    for (const auto& v : s.values) {
      const Pair w = all.values.at(v.first);
      EXPECT_TRUE(close(v.second.beta, w.beta, 1e-6, w.se));
      EXPECT_TRUE(close(v.second.se, w.se, 1e-6));
    }
  }
  EXPECT_EQ(probes, all.epi);
  EXPECT_FALSE(file_exists(at("res.besd")));
}

TEST_F(EqtlRun, CollinearCovariatesEndTheRunWithoutOutput) {
  // A quantitative covariate repeated: C'C is singular.
  std::string text;
  for (const std::string& line : read_lines(qtl_data("qtl.qcovar"))) {
    const std::vector<std::string> f = split_ws(line);
    text += line + " " + f[2] + "\n";
  }
  write_file(at("twice.qcovar"), text);
  const RunResult r = run_varn({"--befile", qtl_data("expr"), "--bfile", qtl_data("qtl"),
                                "--qcovar", at("twice.qcovar"), "--eqtl", "--out", at("bad")},
                               dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "The matrix is not invertible. please check the correlation of the "
                              "covariates.\n"));
  EXPECT_FALSE(file_exists(at("bad.besd")));
  EXPECT_FALSE(file_exists(at("bad.esi")));
}

TEST_F(EqtlRun, InputsThatLeaveNothingToTestAreRefused) {
  // A SNP list that keeps no SNP, and three individuals for an intercept,
  // two covariates and a SNP: the run ends without output, in either mode.
  write_file(at("none.txt"), "rsNONE\n");
  write_file(at("keep3.txt"), "fam0 ind0\nfam1 ind1\nfam2 ind2\n");
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--extract-snp", at("none.txt")}, "Error: No SNP is retained for analysis.\n"},
      {{"--keep", at("keep3.txt")},
       "Error: 3 individuals are too few for a regression on 3 covariate column(s) and a "
       "SNP.\n"},
  };
  for (const auto& c : cases)
    for (const char* mode : {"--cis", "--no-fast-linear"}) {
      std::vector<std::string> args = {"--befile", qtl_data("expr"), "--bfile", qtl_data("qtl"),
                                       "--qcovar", qtl_data("qtl.qcovar"), "--eqtl", mode,
                                       "--out", at("none")};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const RunResult r = run_varn(args, dir_);
      EXPECT_EQ(r.status, 1) << c.message << mode;
      EXPECT_TRUE(contains(r.out, c.message)) << r.out;
      EXPECT_FALSE(file_exists(at("none.besd")));
      EXPECT_FALSE(file_exists(at("none.esi")));
      EXPECT_FALSE(file_exists(at("none.epi")));
    }
}

TEST_F(EqtlRun, CisScansWithoutAnyWindowSnpAreRefused) {
  // The cond probes lie at 5-20 Kb; rs39 alone, at 40 Kb, is in none of
  // their 10 Kb windows. Each cis scan ends before testing, with no output.
  write_file(at("far.txt"), "rs39\n");
  for (const char* scan : {"--eqtl", "--mlm", "--vqtl"}) {
    const RunResult r = run_varn({"--befile", qtl_data("cond_expr"), "--bfile", qtl_data("cond"),
                                  scan, "--cis-wind", "10", "--extract-snp", at("far.txt"),
                                  "--out", at("far")},
                                 dir_);
    EXPECT_EQ(r.status, 1) << scan;
    EXPECT_TRUE(contains(r.out, "Error: no SNP lies in the cis window (10 Kb) of any probe; a "
                                "probe needs a chromosome and a position.\n"))
        << scan << r.out;
    EXPECT_FALSE(file_exists(at("far.besd"))) << scan;
    EXPECT_FALSE(file_exists(at("far.esi"))) << scan;
  }
}

TEST_F(EqtlRun, IllConditionedCovariatesAndLargeProbeMeansMatchStatsmodels) {
  // tests/data/qtl/cond* (tests/tools/make_qtl_conditioning_fixture.py):
  // SNP rs0 almost equal to a covariate, a covariate of mean 1e5, probes of
  // mean 1e4 and 1e6 with missing values. References: statsmodels OLS on
  // the complete cases (exact mode) and on mean-imputed data (fast mode).
  const struct {
    const char* reference;
    std::vector<std::string> options;
  } modes[] = {{"ref_cond_exact.txt", {"--no-fast-linear"}}, {"ref_cond_fast.txt", {}}};
  for (const auto& mode : modes) {
    std::vector<std::string> args = {"--befile", qtl_data("cond_expr"), "--bfile",
                                     qtl_data("cond"), "--qcovar", qtl_data("cond.qcovar"),
                                     "--eqtl", "--out", at("cond")};
    args.insert(args.end(), mode.options.begin(), mode.options.end());
    const RunResult r = run_varn(args, dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    const BesdSet s = read_besd(at("cond"));
    ASSERT_TRUE(s.ok);
    std::size_t compared = 0;
    for (const RefLine& ref : read_reference(qtl_data(mode.reference))) {
      const Pair v = s.values.at({"P" + ref.a, "rs" + ref.b});
      EXPECT_TRUE(close(v.beta, ref.x[0], 1e-5, ref.x[1]))
          << mode.reference << " P" << ref.a << " rs" << ref.b << " " << v.beta << " " << ref.x[0];
      EXPECT_TRUE(close(v.se, ref.x[1], 1e-5))
          << mode.reference << " P" << ref.a << " rs" << ref.b << " " << v.se << " " << ref.x[1];
      ++compared;
    }
    EXPECT_EQ(compared, 160u);
  }
}

TEST_F(EqtlRun, ProbesWithoutVariationAreUntested) {
  // The cond set with P0 equal to 0.1 throughout, P1 missing throughout and
  // P2 equal to 5 wherever present: no regression exists for them (their
  // residuals would be rounding noise, or 0/0). P3 keeps the statsmodels
  // values of ref_cond_*.txt.
  write_cond_copy(at("flat"), [](std::size_t p, double v) {
    return p == 0 ? 0.1 : p == 1 ? 1e10 : v < 1e9 ? 5.0 : 1e10;
  });
  for (const char* reference : {"ref_cond_exact.txt", "ref_cond_fast.txt"}) {
    const bool exact = std::string(reference) == "ref_cond_exact.txt";
    for (bool cis : {true, false}) {
      std::vector<std::string> args = {"--befile", at("flat"), "--bfile", qtl_data("cond"),
                                       "--qcovar", qtl_data("cond.qcovar"), "--eqtl", "--out",
                                       at("flat")};
      if (exact) args.push_back("--no-fast-linear");
      if (cis) args.insert(args.end(), {"--cis-wind", "100"});
      const RunResult r = run_varn(args, dir_);
      ASSERT_EQ(r.status, 0) << r.out;
      const BesdSet s = read_besd(at("flat"));
      ASSERT_TRUE(s.ok);
      EXPECT_EQ(s.values.size(), cis ? 40u : 160u) << reference << " " << cis;
      for (const auto& [key, pair] : s.values) {
        if (key.first == "P3") continue;
        EXPECT_EQ(pair.beta, -9.0f) << reference << " " << key.first << " " << key.second;
        EXPECT_EQ(pair.se, -9.0f) << reference << " " << key.first << " " << key.second;
      }
      for (const RefLine& ref : read_reference(qtl_data(reference))) {
        if (ref.a != "3") continue;
        const Pair v = s.values.at({"P3", "rs" + ref.b});
        EXPECT_TRUE(close(v.beta, ref.x[0], 1e-5, ref.x[1])) << reference << " rs" << ref.b;
        EXPECT_TRUE(close(v.se, ref.x[1], 1e-5)) << reference << " rs" << ref.b;
      }
    }
  }
}
