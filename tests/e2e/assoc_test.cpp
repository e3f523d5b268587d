// The --assoc, --linear and --logistic runs on the fixture of
// tests/data/assoc: every number of the tables against statsmodels and scipy
// (formatted as the tables write them), the task split, the thread count,
// and the run's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "omics/analyses/assoc_fixture_refs.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

using assoc_refs::kProbes;

std::string g(double v) {  // default stream formatting, 6 significant digits
  char s[64];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

std::string e(double v) {  // p- and q-values
  char s[64];
  std::snprintf(s, sizeof s, "%e", v);
  return s;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

class AssocRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("assoc_e2e"); }
  void TearDown() override { remove_tree(dir_); }

  // Runs varn on the fixture with `extra` options; trait file `pheno`.
  RunResult run(std::vector<std::string> extra, const std::string& pheno = "assoc.phen") {
    std::vector<std::string> args = {"--befile", data("assoc"), "--pheno", data(pheno),
                                     "--qcovar", data("assoc.qcovar"), "--covar", data("assoc.covar")};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  static std::string data(const std::string& name) { return test_data("assoc/" + name); }
  // The table's lines split at tabs, header first.
  std::vector<std::vector<std::string>> table(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : read_lines(dir_ + "/" + name)) rows.push_back(split_tabs(line));
    return rows;
  }
  std::string dir_;
};

TEST_F(AssocRun, LinearTableEqualsOlsWithWaldChiSquareP) {
  for (bool reverse : {false, true}) {
    std::vector<std::string> opts = {"--linear", "--out", "lin"};
    if (reverse) opts.push_back("--reverse-assoc");
    const RunResult r = run(opts);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Results of 25 probes have been saved in file lin.linear."),
              std::string::npos);
    const auto t = table("lin.linear");
    ASSERT_EQ(t.size(), 26u);
    EXPECT_EQ(t[0], (std::vector<std::string>{"Chr", "Probe", "bp", "Gene", "Orientation", "b",
                                              "se", "p", "NMISS"}));
    for (int i = 0; i < 25; ++i) {
      const auto& ref = kProbes[i];
      const auto& f = t[i + 1];
      SCOPED_TRACE(ref.name);
      ASSERT_EQ(f.size(), 9u);
      EXPECT_EQ(f[1], ref.name);
      EXPECT_EQ(f[8], std::to_string(ref.n_used));
      const double* want = reverse ? ref.reverse : ref.linear;
      if (!ref.has_linear) {
        // Constant (P20), too few values (P21), no value (P25): untested.
        EXPECT_EQ(f[5] + f[6] + f[7], "NANANA");
        continue;
      }
      EXPECT_EQ(f[5], g(want[0]));
      EXPECT_EQ(f[6], g(want[1]));
      EXPECT_EQ(f[7], e(want[2]));
    }
    // Probe columns as read: X as 23, a missing position and orientation.
    EXPECT_EQ(t[8][0], "23");
    EXPECT_EQ(t[10][2], "-9");
    EXPECT_EQ(t[11][4], "*");
  }
}

TEST_F(AssocRun, LinearQValuesAreBenjaminiHochbergOverTestedProbes) {
  const RunResult r = run({"--linear", "--fdr"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto t = table("varn.linear");
  ASSERT_EQ(t.size(), 26u);
  EXPECT_EQ(t[0][8], "q");
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(kProbes[i].name);
    ASSERT_EQ(t[i + 1].size(), 10u);
    EXPECT_EQ(t[i + 1][8], kProbes[i].has_linear ? e(kProbes[i].q) : "NA");
  }
  // P05 and P24 hold the same values: tied p-values, equal q-values.
  EXPECT_EQ(t[5][8], t[24][8]);
}

TEST_F(AssocRun, FastLinearEqualsOlsAfterMeanImputation) {
  for (bool fdr : {false, true}) {
    std::vector<std::string> opts = {"--linear", "--fast-linear"};
    if (fdr) opts.push_back("--fdr");
    const RunResult r = run(opts);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto t = table("varn.linear");
    ASSERT_EQ(t.size(), 26u);
    const std::size_t nmiss = fdr ? 9 : 8;
    for (int i = 0; i < 25; ++i) {
      const auto& ref = kProbes[i];
      const auto& f = t[i + 1];
      SCOPED_TRACE(ref.name);
      EXPECT_EQ(f[nmiss], std::to_string(40 - ref.n_missing));
      if (!ref.has_fast) {
        EXPECT_EQ(f[5] + f[6] + f[7], "NANANA");
        continue;
      }
      EXPECT_EQ(f[5], g(ref.fast[0]));
      EXPECT_EQ(f[6], g(ref.fast[1]));
      EXPECT_EQ(f[7], e(ref.fast[2]));
    }
    // More than a tenth of the values imputed: a warning on the screen only.
    EXPECT_NE(r.out.find("WARNING: 12.500000 % of the values in probe P07 are missing.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("WARNING: 100.000000 % of the values in probe P25 are missing.\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("of the values in probe P03"), std::string::npos);  // 2 of 40
    EXPECT_EQ(read_file(dir_ + "/varn_1_1.log").find("WARNING: 12.5"), std::string::npos);
    EXPECT_NE(r.out.find("NOTE: the missing value will be imputed by the mean of each probe."),
              std::string::npos);
  }
}

TEST_F(AssocRun, QassocEqualsLinregress) {
  const RunResult r = run({"--assoc", "--eff-n"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto t = table("varn.qassoc");
  ASSERT_EQ(t.size(), 26u);
  EXPECT_EQ(t[0].size(), 10u);
  EXPECT_EQ(t[0][9], "EFFN");
  for (int i = 0; i < 25; ++i) {
    const auto& ref = kProbes[i];
    const auto& f = t[i + 1];
    SCOPED_TRACE(ref.name);
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[8], std::to_string(ref.n_used));
    if (!ref.has_qassoc) {
      EXPECT_EQ(f[3] + f[4] + f[5] + f[6] + f[7] + f[9], "NANANANANANA");
      continue;
    }
    EXPECT_EQ(f[3], g(ref.qassoc[0]));
    EXPECT_EQ(f[4], g(ref.qassoc[1]));
    EXPECT_EQ(f[5], g(ref.qassoc[2]));
    EXPECT_EQ(f[6], g(ref.qassoc[3]));
    EXPECT_EQ(f[7], e(ref.qassoc[4]));
    EXPECT_EQ(f[9], g(ref.qassoc[5]));
  }
}

TEST_F(AssocRun, LogisticEqualsLogitWhetherCodedOneTwoOrZeroOne) {
  const RunResult r = run({"--logistic", "--out", "cc12"}, "assoc.cc.phen");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto t = table("cc12.logistic");
  ASSERT_EQ(t.size(), 26u);
  EXPECT_EQ(t[0], (std::vector<std::string>{"Chr", "Probe", "bp", "Gene", "Orientation", "OR",
                                            "se", "p", "NMISS"}));
  for (int i = 0; i < 25; ++i) {
    const auto& ref = kProbes[i];
    const auto& f = t[i + 1];
    SCOPED_TRACE(ref.name);
    EXPECT_EQ(f[8], std::to_string(ref.n_used));
    if (!ref.has_logit) {
      EXPECT_EQ(f[5] + f[6] + f[7], "NANANA");
      continue;
    }
    EXPECT_EQ(f[5], g(ref.logit[0]));
    EXPECT_EQ(f[6], g(ref.logit[1]));
    EXPECT_EQ(f[7], e(ref.logit[2]));
  }
  // The same trait coded 0/1 gives the same table.
  std::string recoded;
  for (const std::string& line : read_lines(data("assoc.cc.phen"))) {
    auto w = split_ws(line);
    recoded += w[0] + " " + w[1] + " " + (w[2] == "NA" ? "NA" : w[2] == "2" ? "1" : "0") + "\n";
  }
  write_file(dir_ + "/cc01.phen", recoded);
  ASSERT_EQ(run_varn({"--befile", data("assoc"), "--pheno", dir_ + "/cc01.phen", "--qcovar",
                      data("assoc.qcovar"), "--covar", data("assoc.covar"), "--logistic", "--out",
                      "cc01"},
                     dir_).status,
            0);
  EXPECT_EQ(read_file(dir_ + "/cc01.logistic"), read_file(dir_ + "/cc12.logistic"));
}

TEST_F(AssocRun, TaskSplitWritesTheSecondThirdUnderItsOwnName) {
  ASSERT_EQ(run({"--linear", "--out", "all"}).status, 0);
  for (const char* scan : {"--linear", "--logistic"}) {
    SCOPED_TRACE(scan);
    const std::string pheno = std::string(scan) == "--linear" ? "assoc.phen" : "assoc.cc.phen";
    const RunResult r = run({scan, "--out", "part", "--task-num", "3", "--task-id", "2"}, pheno);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string suffix = std::string(scan) == "--linear" ? ".linear" : ".logistic";
    EXPECT_FALSE(file_exists(dir_ + "/part" + suffix));
    const auto lines = read_lines(dir_ + "/part_3_2" + suffix);
    // ceil(25 / 3) = 9 probes a task: the second task holds P10 .. P18.
    ASSERT_EQ(lines.size(), 10u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(split_tabs(lines[i + 1])[1], kProbes[9 + i].name);
    if (suffix == ".linear") {
      const auto whole = read_lines(dir_ + "/all.linear");
      for (int i = 1; i <= 9; ++i) EXPECT_EQ(lines[i], whole[9 + i]);
    }
  }
}

TEST_F(AssocRun, SameTablesOnOneAndOnEightThreads) {
  // The fixture's probes twelve times over (300 probes): several blocks of
  // probes for every scan.
  const std::string bod = read_file(data("assoc.bod"));
  const int copies = 12;
  std::string big = bod.substr(0, 12), opi;
  const uint32_t m = 25 * copies;
  big.replace(8, 4, std::string(reinterpret_cast<const char*>(&m), 4));
  for (int c = 0; c < copies; ++c) {
    big += bod.substr(12);
    for (const std::string& line : read_lines(data("assoc.opi"))) {
      auto f = split_tabs(line);
      opi += f[0] + "\t" + f[1] + "_" + std::to_string(c) + "\t" + f[2] + "\t" + f[3] + "\t" +
             f[4] + "\n";
    }
  }
  write_file(dir_ + "/big.bod", big);
  write_file(dir_ + "/big.opi", opi);
  write_file(dir_ + "/big.oii", read_file(data("assoc.oii")));

  const std::vector<std::vector<std::string>> scans = {{"--linear"},
                                                       {"--linear", "--fast-linear"},
                                                       {"--linear", "--fdr"},
                                                       {"--assoc"},
                                                       {"--logistic"}};
  for (const auto& scan : scans) {
    SCOPED_TRACE(scan.back());
    const std::string suffix =
        scan[0] == "--assoc" ? ".qassoc" : scan[0] == "--logistic" ? ".logistic" : ".linear";
    const std::string pheno = scan[0] == "--logistic" ? "assoc.cc.phen" : "assoc.phen";
    for (const char* threads : {"1", "8"}) {
      std::vector<std::string> args = {"--befile", dir_ + "/big", "--pheno", data(pheno),
                                       "--qcovar", data("assoc.qcovar"), "--covar",
                                       data("assoc.covar"), "--out", std::string("t") + threads,
                                       "--thread-num", threads};
      args.insert(args.end(), scan.begin(), scan.end());
      ASSERT_EQ(run_varn(args, dir_).status, 0);
    }
    const std::string one = read_file(dir_ + "/t1" + suffix);
    EXPECT_EQ(read_lines(dir_ + "/t1" + suffix).size(), 301u);
    EXPECT_EQ(one, read_file(dir_ + "/t8" + suffix));
  }
}

// Standardising the probes rescales b and se but not the test.
TEST_F(AssocRun, StdProbeChangesEffectsButNotPValues) {
  ASSERT_EQ(run({"--linear", "--out", "raw"}).status, 0);
  ASSERT_EQ(run({"--linear", "--std-probe", "--out", "std"}).status, 0);
  const auto raw = table("raw.linear"), std = table("std.linear");
  ASSERT_EQ(raw.size(), std.size());
  for (std::size_t i = 1; i < raw.size(); ++i) {
    if (raw[i][7] == "NA") continue;
    EXPECT_EQ(std[i][7].substr(0, 6), raw[i][7].substr(0, 6)) << raw[i][1];  // p to 5 digits
    EXPECT_NE(std[i][5], raw[i][5]) << raw[i][1];
  }
}

// Fault mended: a logistic fit that separates the classes used to show a
// runaway odds ratio with a finite p-value. On four individuals (two cases,
// then two controls) the probes whose values put every case on one side of
// every control are now untested and counted in a warning; the others keep
// their fits. The split of the probes and the fit of P18 are from
//   /usr/bin/python3 -c "... statsmodels.api.Logit(y, add_constant(x)).fit()"
// on the first four individuals of assoc.bod (b = 32.41705607, se =
// 71.56872916: a large but finite estimate).
TEST_F(AssocRun, SeparatedLogisticFitsAreLeftUntestedWithAWarning) {
  write_file(dir_ + "/four.txt", "F01 I01\nF02 I02\nF03 I03\nF04 I04\n");
  const RunResult r = run_varn({"--befile", data("assoc"), "--pheno", data("assoc.cc.phen"), "--keep",
                                dir_ + "/four.txt", "--logistic", "--out", "few"},
                               dir_);
  ASSERT_EQ(r.status, 0) << r.out;
  // P03 and P07 have one missing value: they separate on their three.
  const std::vector<std::string> separated = {"P01", "P02", "P03", "P06", "P07", "P09", "P10",
                                              "P11", "P12", "P15", "P16", "P17", "P22"};
  const std::vector<std::string> overlapping = {"P04", "P05", "P08", "P13", "P14",
                                                "P18", "P19", "P21", "P23", "P24"};
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& row : table("few.logistic")) rows[row[1]] = row;
  for (const std::string& p : separated) {
    EXPECT_EQ(rows.at(p)[5], "NA") << p;
    EXPECT_EQ(rows.at(p)[7], "NA") << p;
  }
  for (const std::string& p : overlapping) EXPECT_NE(rows.at(p)[5], "NA") << p;
  EXPECT_EQ(rows.at("P18")[5], g(std::exp(32.41705607)));
  EXPECT_EQ(rows.at("P18")[6], g(71.56872916));
  EXPECT_NE(r.out.find("Warning: the logistic fit of 13 probe(s) separates the cases from the "
                       "controls or does not converge; they are left untested (NA).\n"),
            std::string::npos)
      << r.out;
}

TEST_F(AssocRun, MissingInputsEndTheRun) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--linear", "--pheno", data("assoc.phen")},
       "Error: please input the Gene expression / Methylation data by the option --befile.\n"},
      {{"--assoc", "--befile", "x"}, "Error: please input the phenotype data by the option --pheno.\n"},
      {{"--logistic", "--befile", "x"},
       "Error: please input the phenotype data by the option --pheno.\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_varn(c.args, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

}  // namespace
