// The association scans of a data set whose values do not fit the memory
// budget (--mem lowered below them): the probes are read from the .bod file
// block by block as the scan goes, and every output is the same, byte for
// byte, as that of the run that loads the values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

// Below one MiB: the values of the scans' set (5 MB, and above 1 MiB for
// each of its subsets) do not fit.
const char* kTinyBudget = "0.0005";

// A BOD set of n individuals and m probes with missing values, a constant
// probe and a probe with a few values only; a trait, a case-control trait,
// a trait for ZUR, two covariates, a keep list of every second individual and a list of
// three probes in four. Minus infinity goes into the probes of
// `minus_infinity` (individuals 7 and 3).
void write_set(const std::string& prefix, int n, int m, const std::vector<int>& minus_infinity = {}) {
  std::mt19937_64 rng(42);
  std::normal_distribution<double> normal;
  std::vector<double> c1(n), c2(n), y(n);
  for (int i = 0; i < n; ++i) {
    c1[i] = normal(rng);
    c2[i] = normal(rng);
    y[i] = 0.4 * c1[i] - 0.2 * c2[i] + normal(rng);
  }
  // Groups of ten individuals share a part of every probe (the ORM's
  // structure).
  std::vector<double> shared(static_cast<std::size_t>((n + 9) / 10));
  std::vector<double> values(static_cast<std::size_t>(n) * m);
  for (int j = 0; j < m; ++j) {
    for (double& u : shared) u = normal(rng);
    for (int i = 0; i < n; ++i) {
      double v = 2.0 + 0.1 * j / m + normal(rng) + shared[i / 10] + (j % 5 == 0 ? 0.3 * y[i] : 0.0);
      if ((i * 7 + j * 3) % 41 == 0) v = 1e10;   // missing, spread over the probes
      if (j == 9) v = 0.75;                        // constant
      if (j == 11 && i > 3) v = 1e10;              // four values only
      values[static_cast<std::size_t>(j) * n + i] = v;
    }
  }
  // A trait for ZUR: a part shared by each group (so about the ORM's
  // structure) and noise.
  std::vector<double> g(n);
  for (double& b : shared) b = normal(rng);
  for (int i = 0; i < n; ++i) g[i] = shared[i / 10];
  const double minus_inf = -std::numeric_limits<double>::infinity();
  for (int j : minus_infinity) {
    values[static_cast<std::size_t>(j) * n + 7] = minus_inf;
    values[static_cast<std::size_t>(j) * n + 3] = minus_inf;
  }
  FILE* f = std::fopen((prefix + ".bod").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const uint32_t header[3] = {0, static_cast<uint32_t>(n), static_cast<uint32_t>(m)};
  ASSERT_EQ(std::fwrite(header, sizeof header, 1, f), 1u);
  ASSERT_EQ(std::fwrite(values.data(), sizeof(double), values.size(), f), values.size());
  std::fclose(f);
  std::string oii, opi, phen, cc, zur_phen, qcovar, keep, probes;
  for (int i = 0; i < n; ++i) {
    const std::string id = "F" + std::to_string(i) + "\tI" + std::to_string(i);
    oii += id + "\t0\t0\t" + std::to_string(1 + i % 2) + "\n";
    char text[64];
    std::snprintf(text, sizeof text, "\t%.8f\n", y[i]);
    phen += id + text;
    cc += id + (y[i] > 0 ? "\t1\n" : "\t0\n");
    std::snprintf(text, sizeof text, "\t%.8f\n", g[i] + 2 * normal(rng) + 0.3 * c1[i]);
    zur_phen += id + text;
    std::snprintf(text, sizeof text, "\t%.8f\t%.8f\n", c1[i], c2[i]);
    qcovar += id + text;
    if (i % 2 == 0) keep += id + "\n";
  }
  for (int j = 0; j < m; ++j) {
    opi += std::to_string(1 + j % 22) + "\tp" + std::to_string(j) + "\t" + std::to_string(1000 * (j + 1)) +
           "\tG" + std::to_string(j) + "\t+\n";
    if (j % 4 != 1) probes += "p" + std::to_string(j) + "\n";
  }
  write_file(prefix + ".oii", oii);
  write_file(prefix + ".opi", opi);
  write_file(prefix + ".phen", phen);
  write_file(prefix + ".cc.phen", cc);
  write_file(prefix + ".zur.phen", zur_phen);
  write_file(prefix + ".qcovar", qcovar);
  write_file(prefix + ".keep", keep);
  write_file(prefix + ".probes", probes);
}

class StreamedScans : public ::testing::Test {
 protected:
  // 600 individuals and 1,040 probes: blocks of every scan, the last one
  // partial.
  void SetUp() override {
    dir_ = make_temp_dir("e2e_streamed");
    write_set(dir_ + "/s", 600, 1040);
  }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

const char* kStreamed = "do not fit the memory budget";

}  // namespace

TEST_F(StreamedScans, GiveTheOutputsOfTheLoadedValues) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string table;
  };
  const std::string trait = at("s.phen"), covariates = at("s.qcovar");
  const std::vector<Case> cases = {
      {"linear", {"--pheno", trait, "--qcovar", covariates, "--linear"}, "linear"},
      {"fast", {"--pheno", trait, "--qcovar", covariates, "--linear", "--fast-linear", "--fdr"}, "linear"},
      {"reverse", {"--pheno", trait, "--qcovar", covariates, "--linear", "--reverse-assoc"}, "linear"},
      {"std", {"--pheno", trait, "--qcovar", covariates, "--linear", "--std-probe"}, "linear"},
      {"fast_std", {"--pheno", trait, "--linear", "--fast-linear", "--std-probe"}, "linear"},
      // Individuals and probes left out: rows read whole, then the kept ones.
      {"subset",
       {"--pheno", trait, "--qcovar", covariates, "--keep", at("s.keep"), "--extract-probe", at("s.probes"),
        "--linear"},
       "linear"},
      {"split", {"--pheno", trait, "--linear", "--task-num", "3", "--task-id", "2"}, "linear"},
      // The value filters read the probes from the file too.
      {"filtered", {"--pheno", trait, "--qcovar", covariates, "--linear", "--sd-min", "1.0"}, "linear"},
      {"assoc", {"--pheno", trait, "--assoc", "--eff-n"}, "qassoc"},
      {"logistic", {"--pheno", at("s.cc.phen"), "--qcovar", covariates, "--logistic"}, "logistic"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> loaded = {"--befile", at("s"), "--out", at(c.name + "_loaded")};
    loaded.insert(loaded.end(), c.args.begin(), c.args.end());
    std::vector<std::string> streamed = {"--befile", at("s"), "--out", at(c.name + "_streamed"),
                                         "--mem", kTinyBudget, "--thread-num", "3"};
    streamed.insert(streamed.end(), c.args.begin(), c.args.end());
    const RunResult a = run_varn(loaded, dir_);
    const RunResult b = run_varn(streamed, dir_);
    ASSERT_EQ(a.status, 0) << c.name << a.out;
    ASSERT_EQ(b.status, 0) << c.name << b.out;
    EXPECT_FALSE(text_contains(a.out, kStreamed)) << c.name;
    EXPECT_TRUE(text_contains(b.out, kStreamed)) << c.name << b.out;
    const std::string split = c.name == "split" ? "_3_2" : "";
    const std::string table_a = read_file(at(c.name + "_loaded" + split + "." + c.table));
    EXPECT_GT(table_a.size(), 1000u) << c.name;
    EXPECT_EQ(table_a, read_file(at(c.name + "_streamed" + split + "." + c.table))) << c.name;
  }
  // The filter left some probes out.
  EXPECT_LT(read_lines(at("filtered_streamed.linear")).size(), read_lines(at("linear_streamed.linear")).size());
}

// Minus infinity ends the run with the message of the loaded values: the
// first probe holding it (in probe order, whatever thread reads which
// block), its first individual; no table is written. An individual left out
// is not read.
TEST_F(StreamedScans, MinusInfinityIsRefusedAsWhenLoaded) {
  write_set(at("s"), 600, 1040, {400, 130});
  for (const std::string budget : {"", kTinyBudget}) {
    std::vector<std::string> args = {"--befile", at("s"), "--pheno", at("s.phen"), "--linear",
                                     "--thread-num", "4", "--out", at("r")};
    if (!budget.empty()) args.insert(args.end(), {"--mem", budget});
    const RunResult r = run_varn(args, dir_);
    EXPECT_EQ(r.status, 1) << budget;
    EXPECT_TRUE(text_contains(r.out, "ERROR: Invalid value \"-inf\" found for probe p130 and individual F3:I3 in " +
                                         at("s.bod") + ".\n"))
        << r.out;
    EXPECT_FALSE(file_exists(at("r.linear")));
  }
  write_file(at("later.keep"), "F1\tI1\nF2\tI2\nF4\tI4\nF5\tI5\nF6\tI6\nF8\tI8\n");
  const RunResult r = run_varn({"--befile", at("s"), "--pheno", at("s.phen"), "--keep", at("later.keep"), "--assoc",
                                "--mem", kTinyBudget, "--out", at("k")},
                               dir_);
  EXPECT_EQ(r.status, 0) << r.out;
}

// ZUR reads the values for the flags of untestable probes, the ORM and the
// probe tests (after --std-probe and the covariates' adjustment). The ORM
// sums its blocks of up to 2,048 probes in an order that depends on their
// width, which a budget too small for that width would narrow: the budget
// here (8 MiB) still takes the widest blocks of 150 individuals, not the
// values (8,000 probes, 9 MiB).
TEST_F(StreamedScans, ZurGivesTheOutputsOfTheLoadedValues) {
  write_set(at("z"), 150, 8000);
  const std::vector<std::vector<std::string>> cases = {
      {"--qcovar", at("z.qcovar")},
      {"--qcovar", at("z.qcovar"), "--std-probe", "--lxpo", "10"},
      {"--qcovar", at("z.qcovar"), "--no-preadj-covar", "--orm-alg", "2"},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string name = "z" + std::to_string(k);
    std::vector<std::string> loaded = {"--befile", at("z"), "--pheno", at("z.zur.phen"), "--zur", "--out",
                                       at(name + "_loaded")};
    loaded.insert(loaded.end(), cases[k].begin(), cases[k].end());
    std::vector<std::string> streamed = {"--befile", at("z"), "--pheno", at("z.zur.phen"), "--zur", "--out",
                                         at(name + "_streamed"), "--mem", "0.0078125", "--thread-num", "3"};
    streamed.insert(streamed.end(), cases[k].begin(), cases[k].end());
    const RunResult a = run_varn(loaded, dir_);
    const RunResult b = run_varn(streamed, dir_);
    ASSERT_EQ(a.status, 0) << name << a.out;
    ASSERT_EQ(b.status, 0) << name << b.out;
    EXPECT_FALSE(text_contains(a.out, kStreamed)) << name;
    EXPECT_TRUE(text_contains(b.out, kStreamed)) << name << b.out;
    for (const char* suffix : {".zur", ".rsq"}) {
      const std::string table = read_file(at(name + "_loaded" + suffix));
      EXPECT_GT(table.size(), 100u) << name << suffix;
      EXPECT_EQ(table, read_file(at(name + "_streamed" + suffix))) << name << suffix;
    }
  }
}
