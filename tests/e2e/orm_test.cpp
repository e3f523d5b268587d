// ORM files and the probe transforms of --make-bod, end to end, on the
// fixtures of tests/data/orm. Every reference there was computed by
// `/usr/bin/python3 tests/tools/make_orm_fixtures.py` with numpy, scipy and
// statsmodels, or written by plink1.9 --make-grm-bin.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

std::string orm_data(const std::string& name) { return test_data("orm/" + name); }

std::vector<float> floats(const std::string& path) {
  const std::string bytes = read_file(path);
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// Values of a .bod file, probe-major, NaN for missing.
std::vector<double> bod_values(const std::string& path, uint32_t& n, uint32_t& m) {
  const std::string bytes = read_file(path);
  uint32_t header[3] = {0, 0, 0};
  std::memcpy(header, bytes.data(), 12);
  n = header[1];
  m = header[2];
  std::vector<double> v(static_cast<std::size_t>(n) * m);
  std::memcpy(v.data(), bytes.data() + 12, v.size() * 8);
  for (double& x : v)
    if (x >= 1e9) x = NAN;
  return v;
}

// A reference matrix in text: one probe per line, "NA" for missing.
std::vector<double> reference_values(const std::string& path) {
  std::vector<double> v;
  for (const std::string& line : read_lines(path))
    for (const std::string& word : split_ws(line)) v.push_back(word == "NA" ? NAN : std::stod(word));
  return v;
}

void expect_close(const std::vector<float>& got, const std::vector<float>& want, double rel) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_NEAR(got[k], want[k], rel * std::fabs(want[k]) + 1e-30) << "entry " << k;
}

// The lower triangle, row by row, of the rows and columns `rows` of the
// matrix whose lower triangle is `all`.
std::vector<float> sub_triangle(const std::vector<float>& all, const std::vector<int>& rows) {
  auto entry = [&](int i, int j) { return i >= j ? all[i * (i + 1) / 2 + j] : all[j * (j + 1) / 2 + i]; };
  std::vector<float> out;
  for (std::size_t c = 0; c < rows.size(); ++c)
    for (std::size_t d = 0; d <= c; ++d) out.push_back(entry(rows[c], rows[d]));
  return out;
}

std::vector<std::string> gz_lines(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  std::vector<std::string> lines;
  if (!gz) return lines;
  char buf[4096];
  while (gzgets(gz, buf, sizeof buf)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  gzclose(gz);
  return lines;
}

class OrmRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_orm"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(std::vector<std::string> args) { return run_varn(args, dir_); }
  std::string dir_;
};

}  // namespace

TEST_F(OrmRun, BinaryOrmOfEachAlgorithmMatchesNumpy) {
  for (const char* alg : {"1", "2", "3"}) {
    SCOPED_TRACE(alg);
    RunResult r = run({"--befile", orm_data("expr"), "--make-orm-bin", "--orm-alg", alg, "--thread-num", "3",
                       "--out", "o"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string ref = orm_data(std::string("expr.alg") + alg);
    expect_close(floats(at("o.orm.bin")), floats(ref + ".orm.bin"), 1e-6);
    if (std::string(alg) == "1")
      EXPECT_EQ(floats(at("o.orm.N.bin")), floats(ref + ".orm.N.bin"));  // counts, exactly
    else
      expect_close(floats(at("o.orm.N.bin")), floats(ref + ".orm.N.bin"), 1e-6);
  }
  std::string ids;
  for (const std::string& line : read_lines(orm_data("expr.oii"))) {
    std::vector<std::string> w = split_ws(line);
    ids += w[0] + "\t" + w[1] + "\n";
  }
  EXPECT_EQ(read_file(at("o.orm.id")), ids);
}

TEST_F(OrmRun, GzipTextHoldsTheSamePairs) {
  RunResult r = run({"--befile", orm_data("expr"), "--make-orm-gz", "--out", "t"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "The omics relationship matrix has been saved in the file [ t.orm.gz ] (in "
                              "compressed text format).\n"));
  EXPECT_FALSE(file_exists(at("t.orm.bin")));
  const std::vector<float> A = floats(orm_data("expr.alg1.orm.bin"));
  const std::vector<float> N = floats(orm_data("expr.alg1.orm.N.bin"));
  const std::vector<std::string> lines = gz_lines(at("t.orm.gz"));
  ASSERT_EQ(lines.size(), A.size());
  std::size_t k = 0;
  for (int i = 1; i <= 12; ++i) {
    for (int j = 1; j <= i; ++j, ++k) {
      std::vector<std::string> w = split_ws(lines[k]);
      ASSERT_EQ(w.size(), 4u) << lines[k];
      EXPECT_EQ(w[0], std::to_string(i));
      EXPECT_EQ(w[1], std::to_string(j));
      EXPECT_EQ(std::stod(w[2]), N[k]);
      EXPECT_NEAR(std::stod(w[3]), A[k], 1e-6 * std::fabs(A[k]));
      EXPECT_EQ(w[3].find('e') + 4, w[3].size()) << "six decimals and an exponent: " << w[3];
    }
  }
}

TEST_F(OrmRun, PlinkGrmReadsBackAndMergesAsWeightedMean) {
  // A GRM written by plink1.9 --make-grm-bin has the layout of an ORM.
  RunResult r = run({"--orm", orm_data("grmA"), "--make-orm", "--out", "a"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(at("a.orm.bin")), read_file(orm_data("grmA.orm.bin")));
  EXPECT_EQ(read_file(at("a.orm.N.bin")), read_file(orm_data("grmA.orm.N.bin")));

  // --multi-orm: sum(A N) / sum(N) over the 9 individuals both files hold
  // (the list names the prefixes relative to the working directory).
  write_file(at("grm.list"), orm_data("grmA") + "\n" + orm_data("grmB") + "\n");
  r = run({"--multi-orm", "grm.list", "--make-orm", "--out", "m"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_close(floats(at("m.orm.bin")), floats(orm_data("merged.expected.orm.bin")), 1e-6);
  EXPECT_EQ(floats(at("m.orm.N.bin")), floats(orm_data("merged.expected.orm.N.bin")));
  EXPECT_EQ(read_file(at("m.orm.id")), read_file(orm_data("merged.expected.orm.id")));
}

TEST_F(OrmRun, TheLastOrmFormOptionDecides) {
  RunResult r = run({"--make-orm-gz", "--orm", orm_data("grmA"), "--out", "b"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(file_exists(at("b.orm.bin")));
  EXPECT_FALSE(file_exists(at("b.orm.gz")));
  r = run({"--orm", orm_data("grmA"), "--make-orm-gz", "--out", "g"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(file_exists(at("g.orm.gz")));
  EXPECT_FALSE(file_exists(at("g.orm.bin")));
  EXPECT_EQ(gz_lines(at("g.orm.gz")).size(), 55u);
}

TEST_F(OrmRun, KeepListShrinksTheOrmToTheKeptIndividuals) {
  // Kept in table order whatever the order of the list.
  write_file(at("keep.txt"), "p7 p7\np2 p2\np4 p4\n");
  RunResult r = run({"--orm", orm_data("grmA"), "--keep", "keep.txt", "--make-orm", "--out", "k"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(at("k.orm.id")), "p2\tp2\np4\tp4\np7\tp7\n");
  EXPECT_EQ(floats(at("k.orm.bin")), sub_triangle(floats(orm_data("grmA.orm.bin")), {2, 4, 7}));
}

TEST_F(OrmRun, edits_after_a_merge_address_the_same_individuals) {
  // grmB lacks p3: the merged ORM covers 9 of grmA's 10 individuals. A keep
  // list and a (non-pruning) cutoff after the merge must pick the entries of
  // the individuals they name.
  write_file(at("grm.list"), orm_data("grmA") + "\n" + orm_data("grmB") + "\n");
  write_file(at("keep.txt"), "p9 p9\np2 p2\np5 p5\n");
  RunResult r = run({"--multi-orm", "grm.list", "--keep", "keep.txt", "--orm-cutoff", "1.9", "--make-orm",
                     "--out", "e"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(at("e.orm.id")), "p2\tp2\np5\tp5\np9\tp9\n");
  // Positions of p2, p5, p9 among the merged individuals p0 p1 p2 p4 ... p9.
  expect_close(floats(at("e.orm.bin")), sub_triangle(floats(orm_data("merged.expected.orm.bin")), {2, 4, 8}),
               1e-6);
}

TEST_F(OrmRun, PhenotypeNarrowsABodSetButNotATextSet) {
  write_file(at("pheno.txt"), "F1 I1 1\nF2 I2 NA\nF3 I3 2\nF4 I4 -9\n");
  RunResult r = run({"--befile", orm_data("expr"), "--pheno", "pheno.txt", "--make-orm", "--out", "p"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(at("p.orm.id")), "F1\tI1\nF3\tI3\nF4\tI4\n");

  r = run({"--befile", orm_data("expr"), "--make-efile", "--out", "expr.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = run({"--efile", "expr.txt", "--pheno", "pheno.txt", "--make-orm", "--out", "q"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_lines(at("q.orm.id")).size(), 12u);
  expect_close(floats(at("q.orm.bin")), floats(orm_data("expr.alg1.orm.bin")), 1e-6);
}

TEST_F(OrmRun, ASelectionReadFromTheFileGivesTheFilesOfTheLoadedValues) {
  // Without value filters the ORM reads its probes from the .bod file as it
  // goes; a filter that removes nothing (--sd-min 1e-9) loads the values
  // first. Individuals kept from a list out of table order and narrowed by a
  // phenotype (F3 has none), probes extracted out of file order: both runs
  // must write the same bytes, at any thread count.
  write_file(at("keep.txt"), "F9 I9\nF2 I2\nF12 I12\nF3 I3\nF5 I5\nF1 I1\nF7 I7\n");
  write_file(at("pheno.txt"), "F7 I7 0.5\nF1 I1 1\nF3 I3 NA\nF2 I2 2\nF9 I9 3\nF5 I5 4\nF12 I12 5\nF4 I4 6\n");
  std::string probes;
  for (int j = 39; j >= 0; j -= 3) probes += "p" + std::string(j < 10 ? "0" : "") + std::to_string(j) + "\n";
  write_file(at("probes.txt"), probes);
  const std::vector<std::string> selection{"--befile", orm_data("expr"), "--keep", "keep.txt", "--pheno",
                                           "pheno.txt", "--extract-probe", "probes.txt", "--make-orm-bin"};
  for (const char* alg : {"1", "2"}) {
    SCOPED_TRACE(alg);
    std::vector<std::string> loaded = selection;
    loaded.insert(loaded.end(), {"--orm-alg", alg, "--sd-min", "1e-9", "--out", "l"});
    RunResult r = run(loaded);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 of 14 sites are Excluded")) << r.out;
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> streamed = selection;
      streamed.insert(streamed.end(), {"--orm-alg", alg, "--thread-num", threads, "--out", "s"});
      r = run(streamed);
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(read_file(at("s.orm.id")), "F1\tI1\nF2\tI2\nF5\tI5\nF7\tI7\nF9\tI9\nF12\tI12\n");
      EXPECT_EQ(read_file(at("s.orm.bin")), read_file(at("l.orm.bin"))) << threads;
      EXPECT_EQ(read_file(at("s.orm.N.bin")), read_file(at("l.orm.N.bin"))) << threads;
      EXPECT_EQ(read_file(at("s.orm.id")), read_file(at("l.orm.id")));
    }
  }
}

TEST_F(OrmRun, WithoutDataOrOrm) {
  RunResult r = run({"--make-orm", "--out", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: please input the Gene expression / Methylation data by the option "
                              "--efile or --befile or input ORM by --orm.\n"));
}

TEST_F(OrmRun, MakeBodProbeTransformsMatchTheReferences) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* reference;
    double tolerance;
  } cases[] = {
      {"std", {"--std-probe"}, "expr.std.txt", 1e-12},
      {"rint", {"--rint-probe"}, "expr.rint.txt", 1e-12},
      // statsmodels OLS residuals per probe on its present individuals; I5
      // has a missing covariate and is dropped.
      {"adj", {"--adj-probe", "--covar", orm_data("cov.txt"), "--qcovar", orm_data("qcov.txt")}, "expr.adj.txt",
       1e-8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--befile", orm_data("expr"), "--make-bod", "--out", c.name};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    uint32_t n = 0, m = 0;
    const std::vector<double> got = bod_values(at(std::string(c.name) + ".bod"), n, m);
    const std::vector<double> want = reference_values(orm_data(c.reference));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      if (std::isnan(want[k])) {
        EXPECT_TRUE(std::isnan(got[k])) << "cell " << k << " should stay missing";
      } else {
        EXPECT_NEAR(got[k], want[k], c.tolerance) << "cell " << k;
      }
    }
  }
}
