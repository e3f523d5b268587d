// --zur and --blup-probe end to end on the fixture of tests/data/zur, against
// the numpy results of tests/tools/make_zur_fixture.py (REML by direct
// maximisation, GLS statistics per probe), pinned in tests/data/zur/reference:
//
//   /usr/bin/python3 tests/tools/make_zur_fixture.py
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

std::string zur(const std::string& name) { return test_data("zur/" + name); }

struct Stat {
  double b = 0, se = 0, p = 0;
};

std::map<std::string, Stat> reference_stats(const std::string& name) {
  std::map<std::string, Stat> out;
  for (const std::string& line : read_lines(zur("reference/" + name + ".zur.txt"))) {
    const std::vector<std::string> f = split_ws(line);
    out[f[0]] = Stat{std::atof(f[1].c_str()), std::atof(f[2].c_str()), std::atof(f[3].c_str())};
  }
  return out;
}

std::map<std::string, double> name_value_file(const std::string& path, std::size_t column) {
  std::map<std::string, double> out;
  for (const std::string& line : read_lines(path)) {
    const std::vector<std::string> f = split_ws(line);
    if (f.size() > column) out[f[0]] = std::atof(f[column].c_str());
  }
  return out;
}

std::vector<std::vector<std::string>> table_rows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = read_lines(path);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::vector<std::string> fields;
    std::size_t start = 0, tab;
    while ((tab = lines[k].find('\t', start)) != std::string::npos) {
      fields.push_back(lines[k].substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(lines[k].substr(start));
    rows.push_back(fields);
  }
  return rows;
}

class ZurRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_zur"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(std::vector<std::string> args) { return run_varn(args, dir_); }
  // --zur on the fixture with its trait and covariate, plus `extra`.
  RunResult run_zur(const std::string& out, std::vector<std::string> extra,
                    const std::string& befile = "zur") {
    std::vector<std::string> args = {"--befile", zur(befile), "--pheno", zur("zur.phen"), "--qcovar",
                                     zur("zur.qcovar"), "--zur", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }

  // The variance components of <out>.rsq against the reference, 1e-3
  // relative.
  void expect_components(const std::string& out, const std::string& ref) {
    const std::map<std::string, double> got = name_value_file(at(out + ".rsq"), 1);
    const std::map<std::string, double> want = name_value_file(zur("reference/" + ref + ".rsq.txt"), 1);
    for (const auto& [name, value] : want) {
      SCOPED_TRACE(name);
      ASSERT_EQ(got.count(name), 1u);
      EXPECT_NEAR(got.at(name), value, 1e-3 * value);
    }
  }

  // Every row of <out>.zur against the reference: se and p within 1e-3
  // relative, b within 1e-3 of |b| + se (the statistics are formed in single
  // precision, so a b near 0 carries an error relative to se, not to b).
  void expect_statistics(const std::string& out, const std::string& ref) {
    const std::map<std::string, Stat> want = reference_stats(ref);
    const auto rows = table_rows(at(out + ".zur"));
    ASSERT_EQ(rows.size(), want.size());
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 8u);
      SCOPED_TRACE(row[1]);
      const Stat& w = want.at(row[1]);
      const double b = std::atof(row[5].c_str()), se = std::atof(row[6].c_str()),
                   p = std::atof(row[7].c_str());
      EXPECT_NEAR(b, w.b, 1e-3 * (std::fabs(w.b) + w.se));
      EXPECT_NEAR(se, w.se, 1e-3 * w.se);
      EXPECT_NEAR(p, w.p, 1e-3 * w.p);
    }
  }

  std::string dir_;
};

TEST_F(ZurRun, DefaultRunMatchesNumpyRemlAndStatistics) {
  RunResult r = run_zur("z", {});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "300 individuals are in common in the input files.\n"));
  EXPECT_TRUE(contains(r.out, "\nPerforming ZUR analyses  (including the candidate probes) ...\n"));
  EXPECT_TRUE(contains(r.out, "\nRunning association tests for 400 probes ...\n"));
  EXPECT_TRUE(contains(r.out, "\nSaving the association analysis results of 400 probes to z.zur ...\n"));
  expect_components("z", "default");
  expect_statistics("z", "default");
  const std::vector<std::string> lines = read_lines(at("z.zur"));
  EXPECT_EQ(lines[0], "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp");
  EXPECT_EQ(lines[1].rfind("1\tcg00000\t10000\tG000\t+\t", 0), 0u) << lines[1];
}

TEST_F(ZurRun, CovariatesKeptInEachProbesModel) {
  RunResult r = run_zur("z", {"--no-preadj-covar"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Adjusting probes"));
  expect_components("z", "nopreadj");
  expect_statistics("z", "nopreadj");
}

// Standardised probes give the same ORM and the same test statistics; only
// the scale of b and se changes.
TEST_F(ZurRun, StandardisedProbesKeepTheTestStatistics) {
  ASSERT_EQ(run_zur("s", {"--std-probe"}).status, 0);
  const std::map<std::string, Stat> want = reference_stats("default");
  int rescaled = 0;
  for (const auto& row : table_rows(at("s.zur"))) {
    SCOPED_TRACE(row[1]);
    const Stat& w = want.at(row[1]);
    const double b = std::atof(row[5].c_str()), se = std::atof(row[6].c_str());
    EXPECT_NEAR(b / se, w.b / w.se, 1e-3 * (std::fabs(w.b / w.se) + 1));
    EXPECT_NEAR(std::atof(row[7].c_str()), w.p, 1e-3 * w.p);
    rescaled += std::fabs(se - w.se) > 0.01 * w.se;
  }
  EXPECT_GT(rescaled, 390);
}

TEST_F(ZurRun, LxpoLeavesTheTopProbesOutOfTheOrmAndTestsEveryProbe) {
  RunResult r = run_zur("z", {"--lxpo", "5"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Performing linear regression test ...\n"));
  EXPECT_TRUE(contains(r.out, "380 probes are included to make relationship matrix.\n"));
  expect_components("z", "lxpo5");
  expect_statistics("z", "lxpo5");

  // An ORM file beside --lxpo is not read.
  RunResult w = run_zur("w", {"--lxpo", "5", "--orm", zur("zur_a")});
  ASSERT_EQ(w.status, 0) << w.out;
  EXPECT_TRUE(contains(w.out, "WARNING: ORM file(s) would be disabled at the presence of --lxpo 0.050000.\n"));
  EXPECT_FALSE(contains(w.out, "Reading IDs of the ORM"));
  EXPECT_EQ(read_file(at("w.zur")), read_file(at("z.zur")));
}

TEST_F(ZurRun, OrmFileNarrowsTheIndividuals) {
  RunResult r = run_zur("z", {"--orm", zur("zur_a")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "200 individuals are in common in the input files.\n"));
  expect_components("z", "orm_a");
  expect_statistics("z", "orm_a");
}

TEST_F(ZurRun, MultiOrmFitsOneComponentPerListedFile) {
  write_file(at("two.txt"), zur("zur_a") + "\n" + zur("zur_b") + "\n");
  RunResult r = run_zur("z", {"--multi-orm", at("two.txt")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "150 individuals are in common in the input files.\n"));
  EXPECT_TRUE(contains(r.out, "There are 2 ORM file names specified in the file " + at("two.txt") + ".\n"));
  EXPECT_TRUE(contains(r.out, "Reading the ORM from the 2th file ...\n"));
  expect_components("z", "multi");
  expect_statistics("z", "multi");
  const std::string rsq = read_file(at("z.rsq"));
  EXPECT_TRUE(contains(rsq, "V(O1)/Vp\t"));
  EXPECT_TRUE(contains(rsq, "V(O2)/Vp\t"));
  EXPECT_TRUE(contains(rsq, "Sum of V(O)/Vp\t"));

  // A list of one prefix is the --orm run, with its names.
  write_file(at("one.txt"), zur("zur_a") + "\n");
  RunResult one = run_zur("one", {"--multi-orm", at("one.txt")});
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_TRUE(contains(read_file(at("one.rsq")), "V(O)/Vp\t"));
  expect_statistics("one", "orm_a");
}

TEST_F(ZurRun, SameTableOnOneAndOnEightThreads) {
  // Idle OpenMP threads sleep instead of spinning: on a loaded machine (a
  // parallel test run) eight spinning threads per run slow it a hundredfold.
  const std::vector<std::string> passive = {"OMP_WAIT_POLICY=passive"};
  const std::vector<std::string> base = {"--befile", zur("zur"), "--pheno", zur("zur.phen"),
                                         "--qcovar", zur("zur.qcovar"), "--zur"};
  for (const char* t : {"1", "8"}) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--thread-num", t, "--out", std::string("t") + t});
    ASSERT_EQ(run_varn(args, dir_, passive).status, 0);
  }
  const auto a = table_rows(at("t1.zur")), b = table_rows(at("t8.zur"));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(a[k][1]);
    for (int f = 0; f < 5; ++f) EXPECT_EQ(a[k][f], b[k][f]);
    for (int f = 5; f < 8; ++f) {
      const double x = std::atof(a[k][f].c_str()), y = std::atof(b[k][f].c_str());
      EXPECT_NEAR(x, y, 1e-5 * std::fabs(x));  // the printed 6 digits, up to rounding
    }
  }
}

// Mended: constant probes, probes without a value and probes with a single
// value are left untested ("NA\tNA\tNA"), never NaN or inf, and the run goes
// on; chromosome X, a missing chromosome, position and orientation print as
// the table says.
TEST_F(ZurRun, UntestableProbesAreNaAndOtherProbesUnchanged) {
  RunResult r = run_zur("e", {"--orm", zur("zur_a")}, "zur_edge");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string table = read_file(at("e.zur"));
  for (const char* bad : {"nan", "inf", "NaN", "Inf"}) EXPECT_FALSE(contains(table, bad)) << bad;
  const auto rows = table_rows(at("e.zur"));
  ASSERT_EQ(rows.size(), 6u);
  for (int k : {1, 2, 4}) {
    SCOPED_TRACE(rows[k][1]);
    EXPECT_EQ(rows[k][5] + rows[k][6] + rows[k][7], "NANANA");
  }
  EXPECT_EQ(rows[3][0] + "|" + rows[3][2] + "|" + rows[3][4], "X|400|NA");
  EXPECT_EQ(rows[5][0] + "|" + rows[5][2] + "|" + rows[5][4], "NA|-9|-");
  // The copies of cg00000..cg00002 test as in the --orm run of the full set.
  const std::map<std::string, Stat> want = reference_stats("orm_a");
  const std::pair<int, const char*> copies[] = {{0, "cg00000"}, {3, "cg00001"}, {5, "cg00002"}};
  for (const auto& [k, name] : copies) {
    SCOPED_TRACE(name);
    const Stat& w = want.at(name);
    EXPECT_NEAR(std::atof(rows[k][5].c_str()), w.b, 1e-3 * (std::fabs(w.b) + w.se));
    EXPECT_NEAR(std::atof(rows[k][6].c_str()), w.se, 1e-3 * w.se);
  }
}

TEST_F(ZurRun, RefusedRunsEndWithTheirMessages) {
  // An ORM of two individuals the data set does not have.
  write_file(at("other.orm.id"), "X1\tY1\nX2\tY2\n");
  const float tri[3] = {1.0f, 0.1f, 1.0f};
  write_file(at("other.orm.bin"), std::string(reinterpret_cast<const char*>(tri), sizeof tri));
  write_file(at("empty.txt"), "");
  ASSERT_EQ(mkdir(at("taken.zur").c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> extra;
    const char* out;
    const char* message;
  };
  const Case cases[] = {
      {{"--reml-priors", "1.5"}, "a",
       "Error:  --reml-priors. Prior values of variance explained should be between 0 and 1.\n"},
      {{"--reml-priors-var", "0.5,-1"}, "b",
       "Error:  --reml-priors-var. Prior values of variance components should be over 0.\n"},
      // mended: a piece that is not a number is refused, not read as 0
      {{"--reml-priors", "0.2,x"}, "g",
       "Error:  --reml-priors. Prior values of variance explained should be between 0 and 1.\n"},
      {{"--orm", at("other")}, "c", "ERROR: no individual is in common among the input files.\n"},
      // mended: an empty list names no matrix to fit
      {{"--multi-orm", at("empty.txt")}, "d", "Error: no ORM file name is found in the file "},
      {{"--lxpo", "100"}, "e", "Error: no sample or probe included.\n"},
      {{"--reml-maxit", "1"}, "f", "ERROR:Log-likelihood not converged.\n"},
      {{}, "taken", "Can not open the file [taken.zur] to write.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = run_zur(c.out, c.extra);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    if (std::string(c.out) != "taken") {
      EXPECT_FALSE(file_exists(at(std::string(c.out) + ".zur")));
    }
  }
  RunResult no_pheno = run({"--befile", zur("zur"), "--zur"});
  EXPECT_EQ(no_pheno.status, 1);
  EXPECT_TRUE(contains(no_pheno.out, "Error: please input the phenotype data by the option --pheno.\n"));
  RunResult no_data = run({"--pheno", zur("zur.phen"), "--zur"});
  EXPECT_EQ(no_data.status, 1);
  EXPECT_TRUE(contains(no_data.out,
                       "Error: please input the Gene expression / Methylation data by the option --befile.\n"));
}

// --blup-probe on the BLUP file of the default fit (280 of the individuals,
// shuffled): the numpy effects of the same file.
TEST_F(ZurRun, BlupProbeEffectsMatchNumpy) {
  RunResult r = run({"--befile", zur("zur"), "--blup-probe", zur("zur.indi.blp"), "--out", "b"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "BLUP solution to the total genetic effects for 280 individuals have "
                              "been read from [" + zur("zur.indi.blp") + "].\n"));
  EXPECT_TRUE(contains(r.out, "BLUP solutions of probe effects for 400 probes have been saved in the "
                              "file [b.probe.blp].\n"));
  const std::map<std::string, double> want = name_value_file(zur("reference/blup_probe.txt"), 1);
  const std::vector<std::string> lines = read_lines(at("b.probe.blp"));
  ASSERT_EQ(lines.size(), 400u);
  for (const std::string& line : lines) {
    const std::vector<std::string> f = split_ws(line);
    ASSERT_EQ(f.size(), 2u);
    SCOPED_TRACE(f[0]);
    EXPECT_EQ(line.back(), '\t');
    EXPECT_NEAR(std::atof(f[1].c_str()), want.at(f[0]), 1e-5 * std::fabs(want.at(f[0])));
  }
}

// The BLUP file of a --reml --reml-pred-rand run on the same model as the
// default ZUR fit, turned into probe effects: the numpy effects of the BLUP
// file of the numpy fit (reference/blup_probe_all.txt).
TEST_F(ZurRun, BlupProbeOnTheFileOfARemlRun) {
  RunResult fit = run({"--befile", zur("zur"), "--pheno", zur("zur.phen"), "--qcovar", zur("zur.qcovar"),
                       "--reml", "--reml-pred-rand", "--out", "r"});
  ASSERT_EQ(fit.status, 0) << fit.out;
  RunResult r = run({"--befile", zur("zur"), "--blup-probe", at("r.indi.blp"), "--out", "b"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::map<std::string, double> want = name_value_file(zur("reference/blup_probe_all.txt"), 1);
  const std::vector<std::string> lines = read_lines(at("b.probe.blp"));
  ASSERT_EQ(lines.size(), 400u);
  for (const std::string& line : lines) {
    const std::vector<std::string> f = split_ws(line);
    SCOPED_TRACE(f[0]);
    const double w = want.at(f[0]);
    EXPECT_NEAR(std::atof(f[1].c_str()), w, 1e-3 * std::fabs(w) + 1e-7);
  }
}

}  // namespace
