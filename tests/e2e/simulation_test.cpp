// --simu-qt, --simu-cc, --simu-reverse, --probes-independent and the noise of
// --add-eff end to end on the simulation fixture (tests/data/simu: 40
// individuals, 10 probes; cg03 with two missing values, cg07 constant, cg08
// nearly a copy of cg01).
//
// References in tests/data/simu/reference, from
//   /usr/bin/python3 tests/tools/make_simu_fixture.py
// (numpy; the generator transcribed independently): the genetic values of
// given effects on standardised and raw probes, the two-set trait, the first
// normal deviates from seed 12345, and the probes of --simu-reverse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

// Each test runs the program in its own temporary directory, then checks the text and binary files
// it writes and the messages it prints. Expected numbers come from the reference files, or are
// worked out again in the test from the probe matrix. The fixture's run() adds the input prefix
// and starts the program; phen() and read_bod() load the results, and pearson_rsq() judges those
// that can only be checked statistically. The sizes here describe the shared fixture data, and the
// index arithmetic of the later tests rests on them.
constexpr int kN = 40, kM = 10;

std::string simu(const std::string& name) { return test_data("simu/" + name); }

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

double number(const std::string& s) { return std::stod(s); }

// Within the 6 significant digits of the default formatting.
void expect_6_digits(double got, double want, const std::string& what) {
  // Six significant digits can be off by half a unit in the last one, a relative error of up to
  // 5e-6 for a value just above 1, so 6e-6 leaves a small margin. The 1e-12 keeps the tolerance
  // above zero when the wanted value is 0.
  EXPECT_NEAR(got, want, 6e-6 * std::fabs(want) + 1e-12) << what;
}

// Column `col` (1-based after the IID) of reference/g.txt, by IID.
std::map<std::string, double> reference_g(int col) {
  // The IID is field 0 of a line, so `col` can index the fields directly and must be 1 or more.
  // Tests look individuals up by IID, which makes the comparison independent of the row order in
  // the reference.
  std::map<std::string, double> g;
  for (const std::string& line : read_lines(simu("reference/g.txt"))) {
    if (line[0] == '#') continue;
    const std::vector<std::string> w = split_ws(line);
    g[w[0]] = number(w[col]);
  }
  return g;
}

// Value of probe p for individual i is values[p * n + i]. The zero defaults are what a file too
// short for its header leaves behind, so the size checks in the tests catch it.
struct BodSet {
  uint32_t type_word = 0, n = 0, m = 0;
  std::vector<double> values;  // probe-major
};

// The header is three 32-bit words in host byte order, followed by doubles. The number of values
// comes from the file size and not from n x m, so callers compare the two: 40 x 10 values need 12
// + 3200 bytes and give 400.
BodSet read_bod(const std::string& path) {
  const std::string bytes = read_file(path);
  BodSet set;
  if (bytes.size() < 12) return set;
  std::memcpy(&set.type_word, bytes.data(), 4);
  std::memcpy(&set.n, bytes.data() + 4, 4);
  std::memcpy(&set.m, bytes.data() + 8, 4);
  set.values.resize((bytes.size() - 12) / 8);
  std::memcpy(set.values.data(), bytes.data() + 12, set.values.size() * 8);
  return set;
}

// Squared correlation over the pairs where both values are present; 1e9 or more in either vector
// counts as missing and drops the whole pair. `b` must be at least as long as `a`. The sign is
// lost, so strong negative correlation counts as much as positive.
double pearson_rsq(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> x, y;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] < 1e9 && b[i] < 1e9) {
      x.push_back(a[i]);
      y.push_back(b[i]);
    }
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
  double sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  // A constant vector, or no complete pair at all, gives 0 instead of the NaN of 0 / 0. An upper
  // bound on the result therefore passes trivially for constant input, and a test that relies on
  // one has to check for variation separately.
  return sxx > 0 && syy > 0 ? sxy * sxy / (sxx * syy) : 0;
}

// A fresh directory per test lets the tests reuse output names such as "bad" without finding files
// left by another. The program gets relative --out names and its results are looked up through
// at(), so both must refer to dir_.
class Simulation : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_simu"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // Returns the full path so that a call can stand directly inside an argument list. An existing
  // file of that name is replaced.
  std::string file(const std::string& name, const std::string& text) const {
    write_file(at(name), text);
    return at(name);
  }
  // `befile` is a prefix without extension: at("big") stands for big.oii, big.opi and big.bod.
  // `args` is taken by value, so the inserted option doesn't reach the caller's list.
  RunResult run(std::vector<std::string> args, const std::string& befile = simu("simu")) {
    args.insert(args.begin(), {"--befile", befile});
    return run_varn(args, dir_);
  }
  // The rows of a .phen file: "FID IID v1 " per individual (a trailing blank
  // and no header), as {IID, v1}.
  std::vector<std::pair<std::string, std::string>> phen(const std::string& name) const {
    // EXPECT is used because ASSERT can't return from a function with a result. A row with the
    // wrong number of fields is reported and skipped, so the remaining rows can still be indexed.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& line : read_lines(at(name))) {
      EXPECT_EQ(line.back(), ' ') << line;
      const std::vector<std::string> w = split_ws(line);
      EXPECT_EQ(w.size(), 3u) << line;
      if (w.size() == 3) rows.push_back({w[1], w[2]});
    }
    return rows;
  }
  // Every probe has an effect, so nothing is drawn at random. The order differs from the probe
  // table on purpose of the .par comparison, and cg99 is not in the data; kGivenPar is what should
  // remain.
  std::string all_given() const { return file("all.txt", "cg05 0.8\ncg02 1.5\ncg99 3\ncg03 -0.5\n"); }
  std::string dir_;
};

// Must be kept in step with all_given(): the same three effects, sorted into table order, below
// the header of a .par file.
const std::vector<std::string> kGivenPar = {"Causal\tEffect", "cg02\t1.5", "cg03\t-0.5",
                                            "cg05\t0.8"};

}  // namespace

// With R2 at 1 there is no residual, so the trait can be compared with the reference individual by
// individual and no seed is needed. `column` ties each effect mode to its column in reference_g().
TEST_F(Simulation, trait_at_rsq_one_is_the_genetic_value_of_standardised_or_raw_probes) {
  const struct {
    const char* mode;
    int column;
  } modes[] = {{"0", 1}, {"1", 2}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    RunResult r = run({"--simu-qt", "--simu-rsq", "1", "--simu-eff-mod", m.mode,
                       "--simu-causal-loci", all_given(), "--out", "q"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The probes in table order with their effects; cg99 is not in the data.
    EXPECT_EQ(read_lines(at("q.par")), kGivenPar);
    const auto g = reference_g(m.column);
    const auto rows = phen("q.phen");
    // The loop below only visits rows that were written, so a short file would pass it unnoticed
    // without this count. g.at() throws on an unknown IID, where operator[] would quietly supply
    // 0.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kN));
    for (const auto& [iid, v] : rows) expect_6_digits(number(v), g.at(iid), iid);
    EXPECT_TRUE(contains(r.out, "3 user-specified QTL effects.\n"));
    EXPECT_TRUE(contains(r.out, "Simulated phenotypes of 40 individuals have been saved in [q.phen]."));
  }
  // Raw mode: the missing values of cg03 were imputed with its mean.
  RunResult raw = run({"--simu-qt", "--simu-rsq", "1", "--simu-eff-mod", "1", "--simu-causal-loci",
                       all_given(), "--out", "q"});
  // The spelling is the program's own output and has to match exactly. The first check includes
  // the warning line, which pins it directly before the first imputed value.
  EXPECT_TRUE(contains(raw.out, "WARNING: Missing value found.\nprobe cg03 of individual I05 was "
                                "inputed with mean"));
  EXPECT_TRUE(contains(raw.out, "probe cg03 of individual I18 was inputed with mean"));
  // Residual only at R2 1: 0 for everyone.
  ASSERT_EQ(run({"--simu-qt", "--simu-rsq", "1", "--simu-residual", "--simu-causal-loci",
                 all_given(), "--out", "res"})
                .status,
            0);
  // Compared as text, so even "-0" would fail.
  for (const auto& [iid, v] : phen("res.phen")) EXPECT_EQ(v, "0") << iid;
}

// At R2 0 the genetic part vanishes and the trait is noise alone. Unlike the runs with
// all_given(), the .par file here follows the order of the causal file: cg05 comes before cg02.
TEST_F(Simulation, rsq_zero_gives_zero_effects_in_file_order_and_noise_from_the_seed) {
  RunResult r = run({"--simu-qt", "--simu-rsq", "0", "--simu-seed", "12345", "--simu-causal-loci",
                     simu("causal.txt"), "--out", "z"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_lines(at("z.par")),
            (std::vector<std::string>{"Causal\tEffect", "cg05\t0", "cg02\t0", "cg03\t0"}));
  const std::vector<std::string> noise = read_lines(simu("reference/noise.txt"));
  const auto rows = phen("z.phen");
  ASSERT_EQ(rows.size(), noise.size());
  // Compared by position with the first deviates of the seed, so one extra draw ahead of the noise
  // would shift the whole sequence and fail here.
  for (std::size_t i = 0; i < rows.size(); ++i)
    expect_6_digits(number(rows[i].second), number(noise[i]), rows[i].first);
}

TEST_F(Simulation, the_same_seed_repeats_the_run_exactly) {
  // cg02 has no effect in causal.txt: it is drawn.
  auto once = [&](const std::string& seed, const std::string& out) {
    RunResult r = run({"--simu-qt", "--simu-rsq", "0.5", "--simu-seed", seed, "--simu-causal-loci",
                       simu("causal.txt"), "--out", out});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "2 user-specified QTL effects.\n1 unspecified QTL effects are "
                                "generated from standard normal distribution.\n"));
  };
  // Two runs share a seed and the third differs. Without the third, a program that ignored the
  // seed would pass as well.
  once("777", "a");
  once("777", "b");
  once("778", "c");
  // Guards the equality checks: two empty results would also compare equal.
  EXPECT_FALSE(read_file(at("a.phen")).empty());
  EXPECT_EQ(read_file(at("a.phen")), read_file(at("b.phen")));
  EXPECT_EQ(read_file(at("a.par")), read_file(at("b.par")));
  EXPECT_NE(read_file(at("a.phen")), read_file(at("c.phen")));
  // The effects differ too, because that of cg02 is drawn from the seeded generator.
  EXPECT_NE(read_file(at("a.par")), read_file(at("c.par")));
}

TEST_F(Simulation, case_control_codes_follow_the_liability_threshold) {
  // At R2 1 the liability is the genetic value. Threshold: the mean of the
  // sorted values t - 1 and t, t = floor(40 (1 - K)); then cases above it
  // and controls at or below it, in table order, up to the numbers asked.
  const struct {
    // K is kept as text because it goes both to the command line and into the expected message. t
    // is written out as an integer, so the test doesn't depend on how 40 * (1 - K) rounds in
    // floating point.
    const char* k;
    int t, cases, controls;
  } cases[] = {{"0.1", 36, 10, 10}, {"0.5", 20, 30, 30}};
  const auto g = reference_g(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    RunResult r = run({"--simu-cc", std::to_string(c.cases), std::to_string(c.controls),
                       "--simu-k", c.k, "--simu-rsq", "1", "--simu-causal-loci", all_given(),
                       "--out", "cc"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<double> sorted;
    for (const auto& kv : g) sorted.push_back(kv.second);
    std::sort(sorted.begin(), sorted.end());
    // Indices are 0-based: for K = 0.1, t = 36 takes sorted[35] and sorted[36], the 36th and 37th
    // smallest values. The midpoint leaves four individuals above it, which are the 4 cases
    // expected.
    const double threshold = (sorted[c.t - 1] + sorted[c.t]) / 2;
    // The counters repeat the quota in file order, so the row order matters. For K = 0.1, the
    // first 10 of the 36 individuals at or below the threshold become "1" and the other 26 "-9",
    // while the 4 cases never reach their limit of 10.
    long coded_cases = 0, coded_controls = 0;
    for (const auto& [iid, code] : phen("cc.phen")) {
      std::string want;
      if (g.at(iid) > threshold)
        want = coded_cases < c.cases ? (++coded_cases, "2") : "-9";
      else
        want = coded_controls < c.controls ? (++coded_controls, "1") : "-9";
      EXPECT_EQ(code, want) << iid;
    }
    // The counts actually coded (4 and 10; then 20 and 20 of the 30 asked).
    EXPECT_TRUE(contains(r.out, "Simulated " + std::to_string(coded_cases) + " cases and " +
                                    std::to_string(coded_controls) +
                                    " controls have been saved in [cc.phen]."))
        << r.out;
    EXPECT_TRUE(contains(r.out, "R-squared of liability = 1 (Default = 0.1)\nDisease prevalence = " +
                                    std::string(c.k) + " (Default = 0.1)\n"));
  }
}

TEST_F(Simulation, two_sets_explain_their_shares_with_the_second_scaled) {
  // R2 0.6 + 0.4: no residual, the trait is g1 + c g2.
  RunResult r = run({"--simu-qt", "--simu-rsq", "0.6", "--simu-rsq2", "0.4", "--simu-causal-loci",
                     all_given(), "--simu-causal-loci2", file("set2.txt", "cg10 -1.2\ncg09 0.3\n"),
                     "--out", "two"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> par = kGivenPar;
  // The second set follows the first, and each is in table order: cg09 comes before cg10 although
  // set2.txt lists them the other way round.
  par.push_back("cg09\t0.3");
  par.push_back("cg10\t-1.2");
  EXPECT_EQ(read_lines(at("two.par")), par);
  // Column 3 holds the sum of both sets with the scaling of the second already applied.
  const auto g = reference_g(3);
  for (const auto& [iid, v] : phen("two.phen")) expect_6_digits(number(v), g.at(iid), iid);
  EXPECT_TRUE(contains(r.out, "R-squear of the causal is 0.600000 (Default = 0.1) \n"
                              "R-squear of the confounder is 0.400000 (Default = 0.0) \n"));
  EXPECT_TRUE(contains(r.out, "Simulated Causal effect(s) have been saved in [two.par]."));
}

TEST_F(Simulation, rsq_of_the_trait_on_the_genetic_value_is_reached_on_2000_individuals) {
  // A set of 2000 individuals and 3 probes written here; effects given.
  const uint32_t n = 2000, m = 3;
  // This generator only makes the input data and is separate from --simu-seed. The output of
  // std::normal_distribution differs between standard libraries, so the final check must hold for
  // any such sample.
  std::mt19937 rng(2000);
  std::normal_distribution<double> normal;
  std::string oii, opi, bod(12, '\0');
  // Same layout as read_bod() expects: type word, individuals, probes. The 12 zero bytes of `bod`
  // only reserve room for it.
  const uint32_t header[3] = {256, n, m};
  std::memcpy(&bod[0], header, 12);
  std::vector<std::vector<double>> x(m, std::vector<double>(n));
  for (uint32_t p = 0; p < m; ++p) {
    opi += "1\tp" + std::to_string(p) + "\t" + std::to_string(100 * (p + 1)) + "\tG\t+\n";
    for (uint32_t i = 0; i < n; ++i) {
      // Means of 0, 2, 4 and SDs of 1, 2, 3 keep raw and standardised probes clearly apart. Values
      // are appended probe by probe, so the probe loop has to stay the outer one.
      x[p][i] = 2.0 * p + (1.0 + p) * normal(rng);
      bod.append(reinterpret_cast<const char*>(&x[p][i]), 8);
    }
  }
  for (uint32_t i = 0; i < n; ++i) oii += "F" + std::to_string(i) + "\tI" + std::to_string(i) + "\t0\t0\t1\n";
  file("big.oii", oii);
  file("big.opi", opi);
  file("big.bod", bod);
  // Has to equal the effects written to big.txt below, since g is rebuilt from these numbers.
  const double b[3] = {0.7, -0.4, 1.1};
  RunResult r = run({"--simu-qt", "--simu-rsq", "0.3", "--simu-seed", "4242", "--simu-causal-loci",
                     file("big.txt", "p0 0.7\np1 -0.4\np2 1.1\n"), "--out", "big"},
                    at("big"));
  ASSERT_EQ(r.status, 0) << r.out;
  // g from the standardised probes; the R2 of the OLS fit of y on g is the
  // squared correlation.
  std::vector<double> g(n, 0.0), y;
  for (uint32_t p = 0; p < m; ++p) {
    double mean = 0, ss = 0;
    for (double v : x[p]) mean += v / n;
    for (double v : x[p]) ss += (v - mean) * (v - mean);
    const double sd = std::sqrt(ss / (n - 1));
    for (uint32_t i = 0; i < n; ++i) g[i] += b[p] * (x[p][i] - mean) / sd;
  }
  for (const auto& row : phen("big.phen")) y.push_back(number(row.second));
  ASSERT_EQ(y.size(), n);
  // For R2 0.3 and 2000 individuals the sampling error of a squared correlation is about 2 x 0.55
  // x 0.7 / sqrt(2000) = 0.017, so 0.05 allows nearly three standard errors.
  EXPECT_NEAR(pearson_rsq(y, g), 0.3, 0.05);
}

TEST_F(Simulation, refusals_end_the_run_without_outputs) {
  // One individual: no liability threshold.
  file("one.oii", "F1\tI1\t0\t0\t1\n");
  file("one.opi", "1\tcg01\t100\tG\t+\n");
  std::string one_bod(12, '\0');
  const uint32_t header[3] = {256, 1, 1};
  std::memcpy(&one_bod[0], header, 12);
  const double v = 0.5;
  one_bod.append(reinterpret_cast<const char*>(&v), 8);
  file("one.bod", one_bod);
  const std::string set2 = file("set2.txt", "cg09 0.3\n");
  const struct {
    std::vector<std::string> args;
    std::string befile, message;
  } cases[] = {
      {{"--simu-qt", "--simu-rsq", "0.7", "--simu-rsq2", "0.4", "--simu-causal-loci2", set2},
       simu("simu"), "Error: the sum of R2 > 1.\n"},
      // A second set whose genetic value is the same for everyone.
      {{"--simu-qt", "--simu-rsq2", "0.2", "--simu-causal-loci2", file("c7.txt", "cg07 1\n")},
       simu("simu"), "give every individual the same genetic value"},
      {{"--simu-qt", "--simu-causal-loci", file("none.txt", "cg99 1\n")}, simu("simu"),
       "Error: none of the probes listed in [" + at("none.txt") + "] is in the data set.\n"},
      {{"--simu-qt"}, simu("simu"),
       "Error: please input the causal probes by the option --simu-causal-loci.\n"},
      {{"--simu-cc", "10", "10", "--simu-causal-loci", file("c1.txt", "cg01 1\n")}, at("one"),
       "Error: a case-control trait needs at least two individuals"},
      // The residual alone at R2 1: a liability of 0 for everyone.
      {{"--simu-cc", "10", "10", "--simu-rsq", "1", "--simu-residual", "--simu-causal-loci",
        simu("causal.txt")},
       simu("simu"), "Error: the simulated liability is the same for every individual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    // Cases about the second set get a valid first set here, so that they reach their own message.
    // std::find compares whole strings, so "--simu-causal-loci2" doesn't count as the first
    // option. The case with --simu-qt alone has neither and stays as it is, to provoke the
    // complaint about the missing option.
    if (std::find(args.begin(), args.end(), "--simu-causal-loci") == args.end() &&
        std::find(args.begin(), args.end(), "--simu-causal-loci2") != args.end()) {
      args.push_back("--simu-causal-loci");
      args.push_back(all_given());
    }
    args.insert(args.end(), {"--out", "bad"});
    RunResult r = run(args, c.befile);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    // Both files must be absent, so a refusal may not come after a partial write.
    EXPECT_FALSE(file_exists(at("bad.par")));
    EXPECT_FALSE(file_exists(at("bad.phen")));
  }
  // Calls run_varn directly because run() would add the --befile whose absence is tested.
  RunResult r = run_varn({"--simu-qt", "--simu-causal-loci", all_given()}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: please input the Gene expression / Methylation data by the "
                              "option --befile.\n"));
}

TEST_F(Simulation, reverse_causal_probes_match_numpy_and_the_rest_stay_bit_for_bit) {
  const BodSet input = read_bod(simu("simu.bod"));
  ASSERT_EQ(input.values.size(), static_cast<std::size_t>(kN * kM));
  const std::string causal = file("rc.txt", "cg05\ncg07 2\ncg03\n");
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(mode);
    RunResult r = run({"--pheno", simu("simu.phen"), "--simu-reverse", "--simu-rsq", "0.3",
                       "--simu-eff-mod", mode, "--simu-causal-loci", causal, "--out", "rev"});
    ASSERT_EQ(r.status, 0) << r.out;
    // I10 has no trait value and is left out.
    const std::vector<std::string> oii = read_lines(at("rev.oii"));
    ASSERT_EQ(oii.size(), 39u);
    // Maps the position in the output to the individual in the input. I10 has index 9, so kept[8]
    // is 8 but kept[9] is 10, which is why the tenth row of the .oii file is I11.
    std::vector<int> kept;
    for (int i = 0; i < kN; ++i)
      if (i != 9) kept.push_back(i);
    EXPECT_EQ(oii[9].substr(0, 7), "F11\tI11");
    EXPECT_EQ(read_file(at("rev.opi")), read_file(simu("simu.opi")));
    const BodSet out = read_bod(at("rev.bod"));
    EXPECT_EQ(out.type_word, input.type_word);
    EXPECT_EQ(out.n, 39u);
    ASSERT_EQ(out.m, static_cast<uint32_t>(kM));
    ASSERT_EQ(out.values.size(), 39u * kM);

    std::map<std::string, std::vector<double>> want;
    std::vector<std::string> par = {"Causal\tEffect"};
    // A reference line holds the probe ID, its factor and then one value per kept individual. The
    // 39 values are needed in full, as they are indexed by the same k as the output.
    for (const std::string& line : read_lines(simu(std::string("reference/reverse_m") + mode + ".txt"))) {
      const std::vector<std::string> w = split_ws(line);
      std::vector<double> values;
      for (std::size_t k = 2; k < w.size(); ++k) values.push_back(number(w[k]));
      want[w[0]] = values;
      // The default stream format gives six significant digits, the form in which the .par file is
      // expected to show the factor.
      std::ostringstream factor;
      factor << number(w[1]);
      par.push_back(w[0] + "\t" + factor.str());
    }
    EXPECT_EQ(read_lines(at("rev.par")), par);
    for (int p = 0; p < kM; ++p) {
      const std::string id = "cg" + std::string(p < 9 ? "0" : "") + std::to_string(p + 1);
      for (std::size_t k = 0; k < kept.size(); ++k) {
        // The stride is 39 in the output but 40 in the input. For cg03 (p = 2) and k = 9 that is
        // element 87 here and 2 x 40 + 10 = 90 in the input.
        const double got = out.values[p * 39 + k];
        if (want.count(id)) {
          const double w = want[id][k];
          // The tolerance is relative for values above 1 in size and absolute below, so values
          // near 0 don't demand impossible precision.
          EXPECT_NEAR(got, w, 1e-12 * std::max(1.0, std::fabs(w))) << id << " " << k;
        } else {
          const double before = input.values[p * kN + kept[k]];
          // Compares the bytes, because == would accept 0.0 for -0.0 and reject identical NaNs.
          EXPECT_EQ(std::memcmp(&got, &before, 8), 0) << id << " " << k;
        }
      }
    }
  }
}

TEST_F(Simulation, reverse_causal_refusals) {
  const std::string causal = file("rc.txt", "cg05\n");
  // Only three individuals have a trait value, which is the number the message must report.
  const std::string flat = file("flat.phen", "F01 I01 2.5\nF02 I02 2.5\nF03 I03 2.5\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--pheno", simu("simu.phen"), "--simu-rsq", "1"},
       "Error: --simu-rsq should be below 1 with --simu-reverse"},
      {{"--pheno", flat}, "does not vary over the 3 individuals with a value"},
      {{"--pheno", simu("simu.phen"), "--mpheno", "1"}, "Error: --mphen isn't supported.\n"},
      {{}, "Error: please input the phenotype file by the option --pheno.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--simu-reverse", "--simu-causal-loci", causal, "--out", "bad"});
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    // A reverse run writes a whole data set besides the effects, so each of the four outputs is
    // checked.
    for (const char* ext : {".bod", ".oii", ".opi", ".par"})
      EXPECT_FALSE(file_exists(at(std::string("bad") + ext))) << ext;
  }
}

TEST_F(Simulation, independent_probes_are_distinct_and_below_the_threshold) {
  const BodSet data = read_bod(simu("simu.bod"));
  // Turns an ID into its block of the probe-major matrix: "cg08" gives p = 7 and elements 280 to
  // 319.
  auto row = [&](const std::string& id) {
    const int p = std::stoi(id.substr(2)) - 1;
    return std::vector<double>(data.values.begin() + p * kN, data.values.begin() + (p + 1) * kN);
  };
  RunResult r = run({"--probes-independent", "5", "--ld-rsq", "0.5", "--simu-seed", "999", "--out",
                     "list.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> chosen = read_lines(at("list.txt"));
  ASSERT_EQ(chosen.size(), 5u);
  EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.end()).size(), 5u);
  // With b < a each pair is visited once, 10 pairs for 5 probes, and no probe is compared with
  // itself.
  for (std::size_t a = 0; a < chosen.size(); ++a)
    for (std::size_t b = 0; b < a; ++b)
      EXPECT_LE(pearson_rsq(row(chosen[a]), row(chosen[b])), 0.5) << chosen[a] << " " << chosen[b];
  EXPECT_TRUE(contains(r.out, "5 probes have been saved in file list.txt.\n"));
  // The same seed draws the same list.
  ASSERT_EQ(run({"--probes-independent", "5", "--ld-rsq", "0.5", "--simu-seed", "999", "--out",
                 "again.txt"})
                .status,
            0);
  EXPECT_EQ(read_file(at("again.txt")), read_file(at("list.txt")));
  // cg01 and cg08 cannot both be chosen, so ten cannot be reached.
  RunResult bad = run({"--probes-independent", "10", "--ld-rsq", "0.5", "--out", "bad.txt"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.out, "ERROR: total probe number is too small or independent probes to "
                                "extract are too many. \nPlease loosen the input correlation "
                                "R-squer to have another try. \n"));
  EXPECT_FALSE(file_exists(at("bad.txt")));
}

TEST_F(Simulation, add_eff_noise_is_seeded_and_uncorrelated_between_probes) {
  auto noisy = [&](const std::string& out) {
    RunResult r = run({"--make-bod", "--add-eff", "--simu-seed", "4321", "--out", out});
    EXPECT_EQ(r.status, 0) << r.out;
    return read_bod(at(out + ".bod"));
  };
  const BodSet before = read_bod(simu("simu.bod"));
  const BodSet a = noisy("a"), b = noisy("b");
  ASSERT_EQ(a.values.size(), before.values.size());
  // Exact equality of the doubles is intended: the same seed must reproduce the noise to the last
  // bit.
  EXPECT_EQ(a.values, b.values);
  // cg01, cg02 and cg04 have every value: their added noise.
  std::vector<std::vector<double>> noise;
  // Indices are 0-based; 2 is skipped because cg03 has missing values, for which a difference
  // would not be the noise.
  for (int p : {0, 1, 3}) {
    std::vector<double> d;
    for (int i = 0; i < kN; ++i) d.push_back(a.values[p * kN + i] - before.values[p * kN + i]);
    noise.push_back(d);
  }
  for (std::size_t s = 0; s < noise.size(); ++s) {
    double ss = 0;
    for (double d : noise[s]) ss += d * d;
    // Needed before the correlation check, because pearson_rsq() returns 0 for noise that is zero
    // throughout and would pass it.
    EXPECT_GT(ss, 0) << s;
    // 0.25 means |r| below 0.5. Independent noise over 40 individuals gives r a standard deviation
    // of about 1 / sqrt(39) = 0.16, so the limit lies some three deviations out, and the fixed
    // seed keeps the outcome repeatable.
    for (std::size_t t = 0; t < s; ++t) EXPECT_LT(pearson_rsq(noise[s], noise[t]), 0.25) << s << t;
  }
}
