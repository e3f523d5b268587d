// --vqtl end to end on the QTL fixture (tests/data/qtl, written by
// /usr/bin/python3 tests/tools/make_qtl_fixture.py).
//
// References: ref_vqtl.txt holds, for the trait of vqtl.phen and every SNP
// of qtl_miss, SciPy 1.10.1 scipy.stats.bartlett, levene(center='mean')
// and, with the program's class median (the upper middle value for an even
// class; scipy.stats.levene(center='median') and scipy.stats.fligner where
// every class is odd), Levene on medians and Fligner-Killeen: statistic, p,
// effect z/D and SE 1/D (z² = scipy.stats.chi2.isf(p, 1),
// D = sqrt(2f(1-f)(N+z²))), f and N. ref_vqtl_extreme.txt: the trait of
// vqtl_extreme.phen at SNP rs1009, whose Bartlett p-value underflows;
// z² there comes from the log tail -T/2 (2 df).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "e2e/qtl_test_support.h"

using namespace testing_support;
using namespace qtl_test;

namespace {

const char* const kMethods[] = {"Bartlett", "Levene_mean", "Levene_median", "Fligner_Killeen"};

struct VqtlRef {
  double stat, p, beta, se, freq, n, classes;
};

// method -> SNP -> reference
std::map<int, std::map<std::string, VqtlRef>> vqtl_references() {
  std::map<int, std::map<std::string, VqtlRef>> out;
  for (const RefLine& r : read_reference(qtl_data("ref_vqtl.txt")))
    out[std::stoi(r.b)][r.a] = {r.x[0], r.x[1], r.x[2], r.x[3], r.x[4], r.x[5], r.x[6]};
  return out;
}

std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0, tab;
  while ((tab = line.find('\t', start)) != std::string::npos) {
    f.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  f.push_back(line.substr(start));
  return f;
}

class VqtlRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_vqtl"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult vqtl(std::vector<std::string> input, const std::string& out,
                 std::vector<std::string> extra) {
    std::vector<std::string> args = {"--bfile", qtl_data("qtl_miss"), "--vqtl", "--out", out};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  std::string dir_;
};

}  // namespace

TEST_F(VqtlRun, TextTablesMatchScipy) {
  const auto refs = vqtl_references();
  for (int m = 0; m < 4; ++m) {
    const std::string out = at(std::string("t") + std::to_string(m));
    const RunResult r = vqtl({"--pheno", qtl_data("vqtl.phen")}, out, {"--vqtl-mtd", kMethods[m]});
    ASSERT_EQ(r.status, 0) << r.out;
    const bool levene = m == 1 || m == 2;
    const std::vector<std::string> vq = read_lines(out + ".vqtl");
    const std::vector<std::string> ma = read_lines(out + ".ma");
    ASSERT_FALSE(vq.empty());
    EXPECT_EQ(vq[0], levene ? "Chr\tSNP\tA1\tA2\tfreq\tbp\tF-statistic\tdf1\tdf2\tbeta\tse\tP\tNMISS"
                            : "Chr\tSNP\tA1\tA2\tfreq\tbp\tstatistic\tdf\tbeta\tse\tP\tNMISS");
    EXPECT_EQ(ma[0], "SNP\tA1\tA2\tfreq\tbeta\tse\tP\tNMISS");
    const std::map<std::string, VqtlRef>& ref = refs.at(m);
    ASSERT_EQ(vq.size(), ref.size() + 1) << kMethods[m];
    ASSERT_EQ(ma.size(), vq.size());
    for (std::size_t k = 1; k < vq.size(); ++k) {
      const std::vector<std::string> f = tab_fields(vq[k]);
      const std::vector<std::string> g = tab_fields(ma[k]);
      ASSERT_EQ(f.size(), levene ? 13u : 12u);
      const VqtlRef& e = ref.at(f[1]);
      const std::size_t b = levene ? 9 : 8;
      // Six significant digits in the tables.
      EXPECT_TRUE(close(std::stod(f[4]), e.freq, 1e-5)) << f[1];
      EXPECT_TRUE(close(std::stod(f[6]), e.stat, 1e-5)) << kMethods[m] << " " << f[1];
      EXPECT_EQ(std::stod(f[7]), e.classes - 1);
      if (levene) {
        EXPECT_EQ(std::stod(f[8]), e.n - e.classes);
      }
      EXPECT_TRUE(close(std::stod(f[b]), e.beta, 1e-5)) << kMethods[m] << " " << f[1];
      EXPECT_TRUE(close(std::stod(f[b + 1]), e.se, 1e-5)) << kMethods[m] << " " << f[1];
      EXPECT_TRUE(close(std::stod(f[b + 2]), e.p, 1e-5)) << kMethods[m] << " " << f[1];
      EXPECT_EQ(std::stod(f[b + 3]), e.n);
      // P in scientific form for the chi-square tests in both tables, in
      // the general form for Levene's in .vqtl.
      EXPECT_EQ(f[b + 2].find("e") != std::string::npos && f[b + 2].size() >= 12, !levene) << f[b + 2];
      EXPECT_EQ(g[0], f[1]);
      EXPECT_EQ(g[4], f[b]);
      EXPECT_EQ(g[6].size() >= 12 && g[6].find("e") != std::string::npos, true) << g[6];
      EXPECT_TRUE(close(std::stod(g[6]), e.p, 1e-5));
    }
    // Bartlett needs two values per genotype class: the SNPs with a class
    // of one are in the singleton list, and only there.
    const std::vector<std::string> singles = read_lines(out + ".singleton.list");
    EXPECT_EQ(singles.size(), m == 0 ? refs.at(1).size() - ref.size() : 0u);
    for (const std::string& snp : singles) EXPECT_EQ(ref.count(snp), 0u) << snp;
    EXPECT_TRUE(contains(r.out, "vQTL results of " + std::to_string(ref.size()) +
                                    " SNPs have been saved in file " + out + ".vqtl.\n"));
  }
}

TEST_F(VqtlRun, UnderflowingPValueGivesAFiniteEffect) {
  const std::vector<RefLine> refs = read_reference(qtl_data("ref_vqtl_extreme.txt"));
  ASSERT_EQ(refs.size(), 2u);
  for (const RefLine& ref : refs) {
    const int m = std::stoi(ref.b);
    const std::string out = at("x" + ref.b);
    ASSERT_EQ(vqtl({"--pheno", qtl_data("vqtl_extreme.phen")}, out, {"--vqtl-mtd", kMethods[m]}).status, 0);
    bool found = false;
    for (const std::string& line : read_lines(out + ".vqtl")) {
      const std::vector<std::string> f = tab_fields(line);
      if (f[1] != ref.a) continue;
      found = true;
      const std::size_t b = m == 0 ? 8 : 9;
      const double beta = std::stod(f[b]), se = std::stod(f[b + 1]);
      ASSERT_TRUE(std::isfinite(beta) && std::isfinite(se)) << line;
      EXPECT_TRUE(close(std::stod(f[6]), ref.x[0], 1e-5)) << line;
      EXPECT_TRUE(close(beta, ref.x[2], 1e-5)) << line;
      EXPECT_TRUE(close(se, ref.x[3], 1e-5)) << line;
      if (m == 0) {
        EXPECT_EQ(f[b + 2], "0.000000e+00");
      }
    }
    EXPECT_TRUE(found) << ref.a;
  }
}

TEST_F(VqtlRun, BesdLayoutsHoldTheTestEffects) {
  // The trait of vqtl.phen as the one probe of a BOD set at 1:60000.
  const auto refs = vqtl_references();
  for (int m : {0, 2}) {
    const std::map<std::string, VqtlRef>& ref = refs.at(m);
    const struct {
      std::vector<std::string> options;
      int format;
    } layouts[] = {{{}, 4}, {{"--to-qpx"}, 5}, {{"--cis-wind", "50"}, 1}};
    for (const auto& layout : layouts) {
      std::vector<std::string> extra = layout.options;
      extra.insert(extra.end(), {"--vqtl-mtd", kMethods[m], "--thread-num", "4"});
      const std::string out = at("b" + std::to_string(layout.format));
      const RunResult r = vqtl({"--befile", qtl_data("vtrait")}, out, extra);
      ASSERT_EQ(r.status, 0) << r.out;
      const BesdSet s = read_besd(out);
      ASSERT_TRUE(s.ok);
      EXPECT_EQ(s.header[0], layout.format);
      EXPECT_EQ(s.header[1], 101);
      std::size_t results = 0;
      for (const auto& v : s.values) {
        const auto it = ref.find(v.first.second);
        if (it == ref.end()) {
          // No result: -9 in the dense layouts, nothing in the sparse one.
          EXPECT_EQ(v.second.beta, -9.0f);
          EXPECT_EQ(v.second.se, -9.0f);
          continue;
        }
        ++results;
        EXPECT_TRUE(close(v.second.beta, it->second.beta, 1e-5)) << v.first.second;
        EXPECT_TRUE(close(v.second.se, it->second.se, 1e-5)) << v.first.second;
        // (beta / se)² is the 1-df chi-square of the test's p-value.
        const double z = v.second.beta / v.second.se;
        EXPECT_TRUE(close(std::erfc(std::fabs(z) / std::sqrt(2.0)), it->second.p, 1e-4))
            << v.first.second;
      }
      if (layout.format == 1) {
        // The window [10000, 110000] of chromosome 1 holds 21 SNPs.
        EXPECT_TRUE(contains(r.out, "21 SNPs are included for the cis-region of probe TRAIT "
                                    "[1:10000,1:110000].\n"));
        EXPECT_LE(results, 21u);
        EXPECT_TRUE(contains(r.out, "vQTL results in the cis-regions of 1 probes have been saved in "
                                    "sparse binary file " + out + ".besd.\n"));
      } else {
        EXPECT_EQ(results, ref.size());
        EXPECT_TRUE(contains(r.out, "vQTL results of 1 probes and 120 SNPs have been saved in file " +
                                        out + ".besd.\n"));
      }
    }
  }
}

TEST_F(VqtlRun, MethodLinesAndCovariateNote) {
  const char* lines[] = {"Performing vQTL analysis with Bartlett\u2019s test...",
                         "Performing vQTL analysis with Levene\u2019s test (mean)...",
                         "Performing vQTL analysis with Levene\u2019s test (median)...",
                         "Performing vQTL analysis with Fligner-Killeen test..."};
  for (int m = 0; m < 4; ++m) {
    const RunResult r = vqtl({"--pheno", qtl_data("vqtl.phen")}, at("m"),
                             {"--vqtl-mtd", kMethods[m], "--qcovar", qtl_data("qtl.qcovar")});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, lines[m])) << m;
    EXPECT_TRUE(contains(read_file(at("m_1_1.log")), "covariate files only leave out the "
                                                      "individuals with a missing covariate"));
  }
}

TEST_F(VqtlRun, UnwritableLayoutsAreRefused) {
  // --cis with --to-qpx has no vQTL layout; a trait has no position and no
  // BESD output. Both end the run before any output.
  const RunResult a =
      vqtl({"--befile", qtl_data("vtrait")}, at("a"), {"--cis", "--to-qpx"});
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(contains(a.out, "Error: the vQTL analysis does not write the sparse BESD format"));
  EXPECT_FALSE(file_exists(at("a.besd")));
  EXPECT_FALSE(file_exists(at("a.novar.list")));
  const RunResult b = vqtl({"--pheno", qtl_data("vqtl.phen")}, at("b"), {"--cis"});
  EXPECT_EQ(b.status, 1);
  EXPECT_FALSE(file_exists(at("b.vqtl")));
}

TEST_F(VqtlRun, MonomorphicSnpIsListedOnce) {
  // rs1007 of qtl_mono has frequency 1: one no-variation line in the
  // SNP-major layout, and a row of -9.
  const RunResult r = run_varn({"--bfile", qtl_data("qtl_mono"), "--befile", qtl_data("expr"),
                                "--vqtl", "--out", at("mono")},
                               dir_);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> novar = read_lines(at("mono.novar.list"));
  EXPECT_EQ(std::count(novar.begin(), novar.end(), "rs1007"), 1);
  const BesdSet s = read_besd(at("mono"));
  for (const auto& p : s.epi) EXPECT_EQ(s.values.at({p[1], "rs1007"}).se, -9.0f);
}

TEST_F(VqtlRun, SameOutputsOnOneAndOnEightThreads) {
  for (const std::vector<std::string>& layout :
       {std::vector<std::string>{}, std::vector<std::string>{"--to-qpx"},
        std::vector<std::string>{"--cis"}}) {
    for (const char* threads : {"1", "8"}) {
      std::vector<std::string> extra = layout;
      extra.insert(extra.end(), {"--vqtl-mtd", "Fligner_Killeen", "--thread-num", threads});
      ASSERT_EQ(vqtl({"--befile", qtl_data("expr")}, at(std::string("t") + threads), extra).status, 0);
    }
    EXPECT_EQ(read_file(at("t1.besd")), read_file(at("t8.besd"))) << layout.size();
    EXPECT_EQ(read_file(at("t1.singleton.list")), read_file(at("t8.singleton.list")));
    EXPECT_EQ(read_file(at("t1.novar.list")), read_file(at("t8.novar.list")));
  }
}

TEST_F(VqtlRun, ProbesWithoutSpreadHaveNoResult) {
  // The cond set (tests/tools/make_qtl_conditioning_fixture.py) with P0
  // equal to 0.1 throughout, P1 to 0 and P2 to ln 7.3 wherever present: no
  // test has a statistic for them (the rounding of their class means once
  // gave strong effects); P3 keeps its results.
  write_cond_copy(at("flat"), [](std::size_t p, double v) {
    return p == 0 ? 0.1 : p == 1 ? 0.0 : v < 1e9 ? std::log(7.3) : 1e10;
  });
  for (const char* method : kMethods) {
    const RunResult r = run_varn({"--befile", at("flat"), "--bfile", qtl_data("cond"), "--vqtl",
                                  "--vqtl-mtd", method, "--cis-wind", "100", "--out", at("flat")},
                                 dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "WARNING: The variance test of probe P0 and SNP rs0 has no finite "
                                "result. The pair is skipped.\n"))
        << method;
    const BesdSet s = read_besd(at("flat"));
    ASSERT_TRUE(s.ok);
    std::size_t kept = 0;
    for (const auto& [key, pair] : s.values) {
      EXPECT_EQ(key.first, "P3") << method << " " << key.second;
      kept += key.first == "P3";
    }
    EXPECT_GT(kept, 30u) << method;
  }
}

TEST_F(VqtlRun, ATraitWithoutSpreadIsRefused) {
  // Every individual of vqtl.phen given 1.5: no SNP could be tested, so the
  // run ends before any output instead of writing empty tables.
  std::string text;
  for (const std::string& line : read_lines(qtl_data("vqtl.phen"))) {
    const std::vector<std::string> f = split_ws(line);
    text += f[0] + " " + f[1] + " 1.5\n";
  }
  write_file(at("flat.phen"), text);
  const RunResult r = vqtl({"--pheno", at("flat.phen")}, at("flat"), {});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: the trait in " + at("flat.phen") + " does not vary: all "))
      << r.out;
  EXPECT_FALSE(file_exists(at("flat.vqtl")));
  EXPECT_FALSE(file_exists(at("flat.novar.list")));
}
