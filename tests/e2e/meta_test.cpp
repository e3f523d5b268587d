// --meta and --mecs over BESD sets and over GWAS/EWAS summary texts, and
// --gc, end to end on the fixtures of tests/data/meta: three BESD cohorts
// (A sparse format 1, B sparse format 3, C dense format 5; rs1020 swapped
// in B, rs1030 with another allele pair in C), three GWAS texts (rs100
// swapped in cohort 1, rs120 mismatched in cohort 2, missing fields), the
// EWAS summary of --gc and the two EWAS halves of one data set.
//
// Expected values come from numpy/scipy and R:
//   /usr/bin/python3 tests/tools/make_meta_fixtures.py
//   Rscript tests/tools/metafor_reference.R
// BESD values are compared at 1e-6 (--meta) and 1e-5 (--mecs) relative;
// text tables, which print six significant digits, at 6e-6 relative.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string data(const std::string& name) { return test_data("meta/" + name); }
std::string expected(const std::string& name) { return test_data("meta/expected/" + name); }

// The pairs of a BESD set of format 3 or 5 read from the bytes (layouts of
// the format, not the program's reader): (probe, SNP) -> (b, se) of every
// present value, with the header words.
struct BesdValues {
  std::vector<int32_t> header;
  std::map<std::pair<std::string, std::string>, std::pair<double, double>> pairs;
};

template <typename T>
T at_offset(const std::string& bytes, std::size_t offset) {
  T v;
  EXPECT_LE(offset + sizeof(T), bytes.size());
  std::memcpy(&v, bytes.data() + offset, sizeof(T));
  return v;
}

std::vector<std::string> ids(const std::string& table) {
  std::vector<std::string> out;
  for (const std::string& line : read_lines(table)) out.push_back(split_ws(line).at(1));
  return out;
}

BesdValues read_result(const std::string& prefix) {
  BesdValues v;
  const std::string bytes = read_file(prefix + ".besd");
  const std::vector<std::string> probes = ids(prefix + ".epi"), snps = ids(prefix + ".esi");
  for (int w = 0; w < 16; ++w) v.header.push_back(at_offset<int32_t>(bytes, 4 * w));
  const std::size_t P = probes.size(), S = snps.size();
  if (v.header[0] == 5) {
    EXPECT_EQ(bytes.size(), 64 + 8 * P * S);
    for (std::size_t i = 0; i < P; ++i)
      for (std::size_t s = 0; s < S; ++s) {
        const float b = at_offset<float>(bytes, 64 + 8 * i * S + 4 * s);
        const float e = at_offset<float>(bytes, 64 + 8 * i * S + 4 * (S + s));
        if (e == -9.0f) {
          EXPECT_EQ(b, -9.0f);
          continue;
        }
        v.pairs[{probes[i], snps[s]}] = {b, e};
      }
  } else {
    EXPECT_EQ(v.header[0], 3);
    const uint64_t V = at_offset<uint64_t>(bytes, 64);
    const std::size_t rows = 72 + 8 * (2 * P + 1), values = rows + 4 * V;
    EXPECT_EQ(bytes.size(), values + 4 * V);
    for (std::size_t i = 0; i < P; ++i) {
      const uint64_t a = at_offset<uint64_t>(bytes, 72 + 16 * i);
      const uint64_t m = at_offset<uint64_t>(bytes, 72 + 16 * i + 8) - a;
      EXPECT_EQ(at_offset<uint64_t>(bytes, 72 + 16 * i + 16), a + 2 * m);
      for (uint64_t k = 0; k < m; ++k) {
        const uint32_t r = at_offset<uint32_t>(bytes, rows + 4 * (a + k));
        EXPECT_EQ(at_offset<uint32_t>(bytes, rows + 4 * (a + m + k)), r);
        v.pairs[{probes[i], snps.at(r)}] = {at_offset<float>(bytes, values + 4 * (a + k)),
                                            at_offset<float>(bytes, values + 4 * (a + m + k))};
      }
    }
  }
  return v;
}

// Compares with the expected values file: "format n S P" then "probe snp b se".
void expect_values(const std::string& prefix, const std::string& values, double tolerance) {
  const BesdValues got = read_result(prefix);
  const std::vector<std::string> lines = read_lines(expected(values));
  const std::vector<std::string> head = split_ws(lines.at(0));
  for (int w = 0; w < 4; ++w) EXPECT_EQ(got.header[w], std::stoi(head[w])) << "header word " << w;
  for (int w = 4; w < 16; ++w) EXPECT_EQ(got.header[w], -9);
  EXPECT_EQ(got.pairs.size(), lines.size() - 1);
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::vector<std::string> f = split_ws(lines[l]);
    const auto found = got.pairs.find({f[0], f[1]});
    ASSERT_NE(found, got.pairs.end()) << lines[l];
    const double b = std::stod(f[2]), se = std::stod(f[3]);
    EXPECT_NEAR(found->second.first, b, tolerance * std::fabs(b)) << lines[l];
    EXPECT_NEAR(found->second.second, se, tolerance * se) << lines[l];
  }
}

// Compares a result table with an expected one: the same header and rows,
// texts equal, numbers within `tolerance` relative.
void expect_table(const std::string& path, const std::string& expected_path, double tolerance,
                  bool header = true) {
  const std::vector<std::string> got = read_lines(path), want = read_lines(expected_path);
  ASSERT_EQ(got.size(), want.size()) << path;
  ASSERT_FALSE(got.empty());
  if (header) {
    EXPECT_EQ(got[0], want[0]);
  }
  for (std::size_t l = header ? 1 : 0; l < want.size(); ++l) {
    const std::vector<std::string> g = split_at(got[l], '\t'), w = split_at(want[l], '\t');
    ASSERT_EQ(g.size(), w.size()) << got[l];
    for (std::size_t c = 0; c < w.size(); ++c) {
      char* end = nullptr;
      const double x = std::strtod(w[c].c_str(), &end);
      if (w[c] == "NA" || *end != '\0' || w[c].empty()) {
        EXPECT_EQ(g[c], w[c]) << "line " << l << " column " << c;
      } else {
        EXPECT_NEAR(std::stod(g[c]), x, tolerance * std::fabs(x)) << "line " << l << ": " << got[l];
      }
    }
  }
}

class MetaRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_meta"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(std::vector<std::string> args) { return run_varn(args, dir_); }
  // A list file of the given paths.
  std::string list(const std::string& name, const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& p : paths) text += p + "\n";
    write_file(at(name), text);
    return at(name);
  }
  std::string besd3() { return list("besd3.list", {data("A"), data("B"), data("C")}); }
  std::string gwas3() {
    return list("gwas.list", {data("gwas1.txt"), data("gwas2.txt"), data("gwas3.txt")});
  }
  std::string dir_;
};

// ---- BESD sets ----

TEST_F(MetaRun, MetaOfThreeCohortsEqualsNumpyInverseVarianceWeighting) {
  const RunResult r = run({"--besd-flist", besd3(), "--meta", "--out", at("m")});
  ASSERT_EQ(r.status, 0) << r.out;
  // Mixed inputs give format 5 with the summed sample size (500 + 400 + 300).
  EXPECT_TRUE(text_contains(r.out, "Some of the BESDs are of sparse format and others are of "
                                   "dense format.\nThe result would be saved in dense format.\n"));
  expect_values(at("m"), "meta3.values", 1e-6);
  // The tables' headings alone (their "saved" lines follow the commit).
  EXPECT_TRUE(text_contains(r.out, "\nGenerating epi file...\n\nGenerating esi file...\n\n"
                                   "Performing Meta analysis (the result will be saved in BESD "
                                   "format)....\n"))
      << r.out;
  EXPECT_EQ(read_file(at("m.epi")), read_file(expected("meta3.epi")));
  EXPECT_EQ(read_file(at("m.esi")), read_file(expected("meta3.esi")));
  EXPECT_EQ(read_file(at("m.failed.snp.list")), "rs1030\n");
  EXPECT_TRUE(text_contains(r.out, "Total 95 SNPs to be included from 3 esi files. 1 SNPs failed "
                                   "in allele check. 94 SNPs included in analysis.\n"));
  EXPECT_TRUE(text_contains(r.out, "The eQTL infomation of 10 probes and 94 SNPs has been in "
                                   "binary file " + at("m.besd") + ".\n"));

  // The same bytes whatever the thread count.
  ASSERT_EQ(run({"--besd-flist", besd3(), "--meta", "--thread-num", "4", "--out", at("t4")}).status,
            0);
  EXPECT_EQ(read_file(at("t4.besd")), read_file(at("m.besd")));
}

TEST_F(MetaRun, MetaOfSparseCohortsIsSparse) {
  const RunResult r =
      run({"--besd-flist", list("ab.list", {data("A"), data("B")}), "--meta", "--out", at("ab")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "All the BESDs are of sparse format.\n"));
  expect_values(at("ab"), "metaAB.values", 1e-6);
  EXPECT_EQ(read_file(at("ab.esi")), read_file(expected("metaAB.esi")));
  // No SNP failed: the list is there, empty.
  EXPECT_EQ(read_file(at("ab.failed.snp.list")), "");
}

TEST_F(MetaRun, MecsEqualsNumpyGlsWithTheNullSnpCorrelation) {
  const std::vector<std::string> args = {"--besd-flist", besd3(), "--mecs", "--cis-wind", "100",
                                         "--nmecs", "5"};
  std::vector<std::string> one = args, four = args;
  one.insert(one.end(), {"--out", at("mecs")});
  four.insert(four.end(), {"--thread-num", "4", "--out", at("mecs4")});
  const RunResult r = run(one);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(
      r.out, "NOTE: --mecs is applied. Only the information in the cis-region would be used.\n"));
  expect_values(at("mecs"), "mecs3.values", 1e-5);
  EXPECT_EQ(read_file(at("mecs.esi")), read_file(expected("meta3.esi")));
  // cg09: no common null SNP of B and C in its window; written with the
  // values of its first set.
  EXPECT_EQ(read_file(at("mecs.nmecs5.probe.list")), read_file(expected("mecs3.nmecs5.probe.list")));
  EXPECT_EQ(read_file(at("mecs.negative.probe.list")),
            read_file(expected("mecs3.negative.probe.list")));
  EXPECT_FALSE(file_exists(at("mecs.non-invertible.probe.list")));
  // Rows and lists in probe order whatever the thread count.
  ASSERT_EQ(run(four).status, 0);
  EXPECT_EQ(read_file(at("mecs4.besd")), read_file(at("mecs.besd")));
  EXPECT_EQ(read_file(at("mecs4.nmecs5.probe.list")), read_file(at("mecs.nmecs5.probe.list")));
}

TEST_F(MetaRun, MecsWithTooFewNullSnpsWritesTheFirstSetsValues) {
  // No pair of any probe has 100000 common null SNPs: every probe of two or
  // more sets is listed and keeps the (aligned) values of its first set.
  const RunResult r = run({"--besd-flist", besd3(), "--mecs", "--cis-wind", "100", "--nmecs",
                           "100000", "--out", at("first")});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_values(at("first"), "mecs3_first.values", 1e-7);
  EXPECT_EQ(read_file(at("first.nmecs100000.probe.list")),
            read_file(expected("mecs3_first.nmecs100000.probe.list")));
  EXPECT_FALSE(file_exists(at("first.negative.probe.list")));
}

TEST_F(MetaRun, UnknownSampleSizeGivesMinusNineWithAWarning) {
  // C as format 0: the old dense layout, whose 4-byte header has no sample size.
  const std::string c5 = read_file(data("C.besd"));
  write_file(at("C0.besd"), std::string(4, '\0') + c5.substr(64));
  write_file(at("C0.epi"), read_file(data("C.epi")));
  write_file(at("C0.esi"), read_file(data("C.esi")));
  const RunResult r = run(
      {"--besd-flist", list("l", {data("A"), at("C0")}), "--meta", "--out", at("n")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "WARNING: At lease one BESD file doesn't contain the sample size"));
  EXPECT_EQ(read_result(at("n")).header[1], -9);
}

TEST_F(MetaRun, BadInputsAreRefusedBeforeAnyOutput) {
  // A format code that is no BESD format in the last set (after a sparse
  // and a dense one), a set whose header counts disagree with its tables,
  // and a list of one set.
  write_file(at("bad.besd"), std::string("\x02\0\0\0", 4) + read_file(data("A.besd")).substr(4));
  write_file(at("bad.epi"), read_file(data("A.epi")));
  write_file(at("bad.esi"), read_file(data("A.esi")));
  std::string short_esi = read_file(data("B.esi"));
  short_esi = short_esi.substr(0, short_esi.rfind('\n', short_esi.size() - 2) + 1);
  write_file(at("short.besd"), read_file(data("B.besd")));
  write_file(at("short.epi"), read_file(data("B.epi")));
  write_file(at("short.esi"), short_esi);
  struct Case {
    std::vector<std::string> sets;
    const char* message;
  };
  write_file(at("empty.besd"), read_file(data("A.besd")));
  write_file(at("empty.epi"), "");
  write_file(at("empty.esi"), read_file(data("A.esi")));
  write_file(at("nosnp.besd"), read_file(data("A.besd")));
  write_file(at("nosnp.epi"), read_file(data("A.epi")));
  write_file(at("nosnp.esi"), "");
  const std::vector<Case> cases = {
      {{data("A"), data("C"), at("bad")}, "has the format code 2"},
      // An empty set would count as a cohort (its sample size summed).
      {{data("A"), at("empty")}, "empty.epi holds no probe: an empty BESD set is not a cohort.\n"},
      {{at("nosnp"), data("B")}, "nosnp.esi holds no SNP: an empty BESD set is not a cohort.\n"},
      {{data("A"), at("short")}, "The SNPs in your .esi file are not in consistency"},
      {{data("A")}, "Less than 2 BESD files list in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run({"--besd-flist", list("l", c.sets), "--meta", "--out", at("x")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(text_contains(r.out, c.message)) << r.out;
    for (const char* suffix : {".besd", ".esi", ".epi", ".failed.snp.list"})
      EXPECT_FALSE(file_exists(at(std::string("x") + suffix))) << suffix;
  }
}

// A cohort listed twice, by its name or by another name of the same files,
// was combined with itself (its weight doubled, the SE divided by sqrt 2):
// it is warned about and used once, as the BOD merge does, and the result
// is that of the list without it.
TEST_F(MetaRun, a_cohort_listed_twice_is_used_once) {
  // The same files under another path.
  const std::string again = test_data("meta/./");
  struct Case {
    std::string flag;
    std::vector<std::string> listed, once;
    std::string warning;
    std::vector<std::string> outputs;  // suffixes of --out
  };
  const std::vector<Case> cases = {
      {"--besd-flist", {data("A"), data("B"), data("A")}, {data("A"), data("B")},
       "WARNING: duplicate summary file name " + data("A") + " found and skipped.\n",
       {".besd", ".esi", ".epi", ".failed.snp.list"}},
      {"--besd-flist", {data("A"), data("C"), again + "C"}, {data("A"), data("C")},
       "WARNING: " + again + "C.besd is the same file as " + data("C.besd") +
           ", listed before; it is skipped.\n",
       {".besd", ".esi", ".epi"}},
      {"--gwas-flist", {data("gwas1.txt"), data("gwas2.txt"), again + "gwas1.txt"},
       {data("gwas1.txt"), data("gwas2.txt")},
       "WARNING: " + again + "gwas1.txt is the same file as " + data("gwas1.txt") +
           ", listed before; it is skipped.\n",
       {"", ".failed.snp.list"}},
      {"--ewas-flist", {data("ewas_half1.txt"), data("ewas_half2.txt"), data("ewas_half2.txt")},
       {data("ewas_half1.txt"), data("ewas_half2.txt")},
       "WARNING: duplicate summary file name " + data("ewas_half2.txt") + " found and skipped.\n",
       {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    const RunResult twice = run({c.flag, list("twice", c.listed), "--meta", "--out", at("twice")});
    ASSERT_EQ(twice.status, 0) << twice.out;
    EXPECT_TRUE(text_contains(twice.out, c.warning)) << twice.out;
    EXPECT_TRUE(text_contains(twice.out, c.flag == "--besd-flist"
                                             ? "\n2 eQTL summary file names are included.\n"
                                             : "\n2 GWAS/EWAS summary file names are included.\n"))
        << twice.out;
    ASSERT_EQ(run({c.flag, list("once", c.once), "--meta", "--out", at("once")}).status, 0);
    for (const std::string& suffix : c.outputs)
      EXPECT_EQ(read_file(at("twice" + suffix)), read_file(at("once" + suffix))) << suffix;
  }
}

// A beta or SE that is not a finite number (nan, inf) in a BESD set or a
// summary row is never carried into a result: the pair or row reads as
// missing, and the log counts them.
TEST_F(MetaRun, non_finite_effects_read_as_missing_with_a_count) {
  // Dense C: the beta of probe 2, SNP 5 not a number, the SE of probe 4,
  // SNP 0 infinite; the same set with those pairs missing (-9, -9).
  const std::string c = read_file(data("C.besd"));
  const std::size_t S = read_lines(data("C.esi")).size();
  auto beta_at = [&](std::size_t i, std::size_t s) { return 64 + 8 * i * S + 4 * s; };
  auto se_at = [&](std::size_t i, std::size_t s) { return 64 + 8 * i * S + 4 * (S + s); };
  auto put = [](std::string& bytes, std::size_t at, float v) { std::memcpy(&bytes[at], &v, 4); };
  std::string nan_c = c, missing_c = c;
  put(nan_c, beta_at(2, 5), std::nanf(""));
  put(nan_c, se_at(4, 0), HUGE_VALF);
  for (auto [i, s] : {std::make_pair(2, 5), std::make_pair(4, 0)}) {
    put(missing_c, beta_at(i, s), -9.0f);
    put(missing_c, se_at(i, s), -9.0f);
  }
  for (const auto& [name, bytes] : {std::make_pair("nanC", nan_c), std::make_pair("missC", missing_c)}) {
    write_file(at(name) + ".besd", bytes);
    write_file(at(name) + ".esi", read_file(data("C.esi")));
    write_file(at(name) + ".epi", read_file(data("C.epi")));
  }
  const RunResult nan_run =
      run({"--besd-flist", list("n", {data("A"), at("nanC")}), "--meta", "--out", at("n")});
  ASSERT_EQ(nan_run.status, 0) << nan_run.out;
  EXPECT_TRUE(text_contains(nan_run.out, "WARNING: 2 SNP-probe pairs of " + at("nanC.besd") +
                                             " have a beta or SE that is not a finite number (nan "
                                             "or inf); they are read as missing.\n"))
      << nan_run.out;
  ASSERT_EQ(run({"--besd-flist", list("m", {data("A"), at("missC")}), "--meta", "--out", at("m")}).status,
            0);
  EXPECT_EQ(read_file(at("n.besd")), read_file(at("m.besd")));

  // Sparse A (format 1): the SE of the first pair of probe 0 not a number.
  // Read whole (--query) the pair is left out; read probe by probe (--meta)
  // the same.
  std::string a = read_file(data("A.besd"));
  const std::size_t P = read_lines(data("A.epi")).size();
  uint64_t V, o1;
  std::memcpy(&V, &a[64], 8);
  std::memcpy(&o1, &a[72 + 8], 8);
  const std::size_t rows_at = 72 + 8 * (P + 1), values_at = rows_at + 2 * V;
  uint32_t row;
  std::memcpy(&row, &a[rows_at], 4);
  put(a, values_at + 4 * (o1 / 2), std::nanf(""));  // the first SE of probe 0
  write_file(at("nanA.besd"), a);
  write_file(at("nanA.esi"), read_file(data("A.esi")));
  write_file(at("nanA.epi"), read_file(data("A.epi")));
  const std::string snp = split_ws(read_lines(data("A.esi")).at(row)).at(1);
  const std::string probe = split_ws(read_lines(data("A.epi")).at(0)).at(1);
  const RunResult q = run({"--beqtl-summary", at("nanA"), "--query", "1", "--out", at("qn.txt")});
  ASSERT_EQ(q.status, 0) << q.out;
  EXPECT_TRUE(text_contains(q.out, "WARNING: 1 SNP-probe pairs of " + at("nanA.besd")));
  ASSERT_EQ(run({"--beqtl-summary", data("A"), "--query", "1", "--out", at("q.txt")}).status, 0);
  std::vector<std::string> want;
  for (const std::string& line : read_lines(at("q.txt"))) {
    const std::vector<std::string> f = split_at(line, '\t');
    if (!(f[0] == snp && f[6] == probe)) want.push_back(line);
  }
  EXPECT_EQ(read_lines(at("qn.txt")).size() + 1, read_lines(at("q.txt")).size());
  EXPECT_EQ(read_lines(at("qn.txt")), want);
  const RunResult sparse =
      run({"--besd-flist", list("s", {at("nanA"), data("B")}), "--meta", "--out", at("s")});
  ASSERT_EQ(sparse.status, 0) << sparse.out;
  EXPECT_TRUE(text_contains(sparse.out, "WARNING: 1 SNP-probe pairs of " + at("nanA.besd")));
  ASSERT_EQ(run({"--besd-flist", list("ab", {data("A"), data("B")}), "--meta", "--out", at("ab")}).status,
            0);
  const BesdValues with_nan = read_result(at("s")), plain = read_result(at("ab"));
  for (const auto& [key, value] : plain.pairs) {
    const auto found = with_nan.pairs.find(key);
    if (key == std::make_pair(probe, snp)) {
      // B's value alone, or nothing.
      if (found != with_nan.pairs.end()) {
        EXPECT_TRUE(std::isfinite(found->second.first));
      }
      continue;
    }
    ASSERT_NE(found, with_nan.pairs.end());
    EXPECT_EQ(found->second, value);
  }

  // A summary row whose b is nan or whose se is inf reads as a missing row.
  std::vector<std::string> lines = read_lines(data("gwas2.txt"));
  std::string nan_text, na_text;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::vector<std::string> f = split_ws(lines[l]);
    std::string nan_line = lines[l], na_line = lines[l];
    if (l == 3 || l == 7) {
      std::vector<std::string> g = f, h = f;
      g[l == 3 ? 4 : 5] = l == 3 ? "nan" : "-inf";
      h[4] = h[5] = "NA";
      nan_line = na_line = "";
      for (std::size_t k = 0; k < f.size(); ++k) {
        nan_line += (k ? " " : "") + g[k];
        na_line += (k ? " " : "") + h[k];
      }
    }
    nan_text += nan_line + "\n";
    na_text += na_line + "\n";
  }
  write_file(at("nan2.txt"), nan_text);
  write_file(at("na2.txt"), na_text);
  const RunResult g = run({"--gwas-flist", list("gn", {data("gwas1.txt"), at("nan2.txt")}), "--meta",
                           "--out", at("gn.txt")});
  ASSERT_EQ(g.status, 0) << g.out;
  EXPECT_TRUE(text_contains(g.out, "WARNING: 2 rows of " + at("nan2.txt") +
                                       " have an effect size or a standard error that is not a "
                                       "finite number (nan or inf); they are taken as missing.\n"))
      << g.out;
  ASSERT_EQ(run({"--gwas-flist", list("ga", {data("gwas1.txt"), at("na2.txt")}), "--meta", "--out",
                 at("ga.txt")})
                .status,
            0);
  EXPECT_EQ(read_file(at("gn.txt")), read_file(at("ga.txt")));
}

// ---- GWAS and EWAS summaries ----

TEST_F(MetaRun, GwasMetaEqualsNumpyWithFlipsAndTheFailedSnp) {
  const RunResult r = run({"--gwas-flist", gwas3(), "--meta", "--out", at("g.txt")});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_table(at("g.txt"), expected("gwas_meta.txt"), 6e-6);
  EXPECT_EQ(read_file(at("g.txt.failed.snp.list")), "rs120\n");
  EXPECT_TRUE(text_contains(r.out, "WARNING: effect size is 'NA' in row 12.\n"));
  EXPECT_TRUE(text_contains(r.out, "The GWAS summary statistics of 199 SNPs have been saved in "
                                   "text file " + at("g.txt") + ".\n"));

  ASSERT_EQ(run({"--gwas-flist", gwas3(), "--meta", "--pairwise-common", "--thread-num", "3",
                 "--out", at("gp.txt")}).status,
            0);
  expect_table(at("gp.txt"), expected("gwas_meta_pairwise.txt"), 6e-6);
}

TEST_F(MetaRun, GwasMecsEqualsNumpyGls) {
  struct Case {
    std::vector<std::string> extra;
    const char* tag;
  };
  const std::vector<Case> cases = {{{}, "pcc"},
                                   {{"--mecs-mth", "1"}, "moment"},
                                   {{"--cor-mat", data("gwas.cor.mat")}, "cormat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    std::vector<std::string> args = {"--gwas-flist", gwas3(), "--mecs", "--out", at("m.txt")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    expect_table(at("m.txt"), expected(std::string("gwas_mecs_") + c.tag + ".txt"), 1e-5);
    expect_table(at("m.txt.cor.mat"), expected(std::string("gwas_mecs_") + c.tag + ".cor.mat"),
                 6e-6, false);
  }
}

TEST_F(MetaRun, SideFilesAppearOnlyWithTheTable) {
  // The table cannot be written (its name leads to a full disk), after the
  // correlation matrix and the .betas dump were: the run fails and leaves
  // neither of them, nor the failed-SNP list.
  ASSERT_EQ(symlink("/dev/full", at("cut.txt").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    const char* side;
  };
  for (const Case& c : {Case{{"--mecs"}, "cut.txt.cor.mat"}, Case{{"--meta", "--loud"}, "cut.txt.betas"}}) {
    SCOPED_TRACE(c.side);
    std::vector<std::string> args = {"--gwas-flist", gwas3(), "--out", at("cut.txt")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(text_contains(r.out, "ERROR: in writing file " + at("cut.txt"))) << r.out;
    for (const char* name : {"cut.txt.failed.snp.list", c.side})
      EXPECT_FALSE(file_exists(at(name))) << name;
  }
  // Otherwise they are there, announced after the table.
  const RunResult ok = run({"--gwas-flist", gwas3(), "--mecs", "--out", at("ok.txt")});
  ASSERT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(file_exists(at("ok.txt.cor.mat")));
  EXPECT_TRUE(text_contains(ok.out, "These correlation matrix is saved in the file " +
                                        at("ok.txt.cor.mat") + ".\n"));
}

TEST_F(MetaRun, WorkedInverseVarianceExample) {
  // Weights 100 and 25: b = (0.2 * 100 + 0.4 * 25) / 125 = 0.24, se = 1/sqrt(125).
  // rs2: the first cohort's SE of 0 would weigh infinitely; it is taken as
  // missing and the second cohort passes through (p of z = 2:
  // chi2.sf(4, 1) -> 4.550026e-02).
  write_file(at("c1.txt"),
             "SNP A1 A2 freq b se p N\nrs1 A G 0.3 0.2 0.1 0.05 100\nrs2 A G 0.3 0.2 0 0.5 100\n");
  write_file(at("c2.txt"),
             "SNP A1 A2 freq b se p N\nrs1 A G 0.3 0.4 0.2 0.05 50\nrs2 A G 0.3 0.4 0.2 0.05 50\n");
  const RunResult r = run(
      {"--gwas-flist", list("l", {at("c1.txt"), at("c2.txt")}), "--meta", "--out", at("w.txt")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> rows = read_lines(at("w.txt"));
  ASSERT_EQ(rows.size(), 3u);
  // p: the 1-df chi-square of z^2 (about 7.2), everything from the single
  // precision inputs and results as varn holds them:
  //   f = numpy.float32; b = array([f(.2), f(.4)], float); s = array([f(.1), f(.2)], float)
  //   w = 1 / s**2; z = f(f((b * w).sum() / w.sum()) / f(1 / sqrt(w.sum())))
  //   chi2.sf(float(z) ** 2, 1)  ->  7.290356e-03
  EXPECT_EQ(rows[1], "rs1\tA\tG\t0.3\t0.24\t0.0894427\t7.290356e-03\t150");
  EXPECT_EQ(rows[2], "rs2\tA\tG\t0.3\t0.4\t0.2\t4.550026e-02\t50");
  EXPECT_TRUE(text_contains(r.out, "WARNING: standard error is not positive in row 3; it is taken "
                                   "as missing.\n"));
}

TEST_F(MetaRun, EwasHalvesEqualMetaforFixedEffect) {
  const RunResult r = run(
      {"--ewas-flist", list("l", {data("ewas_half1.txt"), data("ewas_half2.txt")}), "--meta",
       "--out", at("e.txt")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> got = read_lines(at("e.txt"));
  const std::vector<std::string> want = read_lines(expected("ewas_halves_metafor.txt"));
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got[0], "Chr\tProbe\tBP\tGene\tOrien\tb\tse\tp\tn");
  for (std::size_t l = 1; l < want.size(); ++l) {
    const std::vector<std::string> g = split_at(got[l], '\t'), w = split_at(want[l], '\t');
    EXPECT_EQ(g[1], w[0]);
    for (int c = 1; c <= 3; ++c)
      EXPECT_NEAR(std::stod(g[4 + c]), std::stod(w[c]), 1e-5 * std::fabs(std::stod(w[c])))
          << got[l];
    EXPECT_EQ(g[8], "400");
  }
}

TEST_F(MetaRun, ListsNarrowTheCohortsBeforeTheUnion) {
  // --extract-snp (with --cor-mat) and --extract-probe keep the listed rows
  // of every cohort, in the union's order, a name listed but absent
  // ignored; each kept row is combined as in the whole run (the numpy GLS
  // and metafor references).
  struct Case {
    std::vector<std::string> args;
    std::string reference;
    std::vector<std::string> kept;
  };
  const std::string snps = list("snps", {"rs61", "rs0", "rs30", "rs9999"});
  const std::string probes = list("probes", {"cg003", "cg001", "cg9999"});
  const std::vector<Case> cases = {
      {{"--gwas-flist", gwas3(), "--mecs", "--cor-mat", data("gwas.cor.mat"), "--extract-snp",
        snps},
       expected("gwas_mecs_cormat.txt"),
       {"rs0", "rs30", "rs61"}},
      {{"--ewas-flist", list("halves", {data("ewas_half1.txt"), data("ewas_half2.txt")}),
        "--meta", "--extract-probe", probes},
       expected("ewas_halves_metafor.txt"),
       {"cg001", "cg003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", at("n.txt")});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const bool ewas = c.kept[0].rfind("cg", 0) == 0;
    const int name = ewas ? 1 : 0, b = ewas ? 5 : 4;
    std::map<std::string, std::vector<std::string>> want;
    for (const std::string& line : read_lines(c.reference))
      want[split_at(line, '\t')[0]] = split_at(line, '\t');
    const std::vector<std::string> got = read_lines(at("n.txt"));
    ASSERT_EQ(got.size(), c.kept.size() + 1);
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      const std::vector<std::string> g = split_at(got[i + 1], '\t');
      ASSERT_EQ(g[name], c.kept[i]);
      const std::vector<std::string>& w = want.at(c.kept[i]);
      // The reference's b, se and p: columns 4-6 of the GWAS table, 1-3 of
      // the metafor one.
      for (int k = 0; k < 3; ++k) {
        const double x = std::stod(w[(ewas ? 1 : 4) + k]);
        EXPECT_NEAR(std::stod(g[b + k]), x, 1e-5 * std::fabs(x)) << got[i + 1];
      }
    }
  }
}

TEST_F(MetaRun, SummaryMetaRefusals) {
  write_file(at("nan.mat"), "1 nan 0.1\nnan 1 0.2\n0.1 0.2 1\n");
  write_file(at("two.mat"), "1 0.2 0.1\n0.2 1 0.2\n");
  write_file(at("three.mat"), "1 0.2\n0.2 1\n");
  write_file(at("rows3.mat"), "1 0.2\n0.2 1\n1 1\n");
  write_file(at("s1.txt"), "SNP A1 A2 freq b se p N\na/b A G 0.3 0.2 0.1 0.05 100\n");
  write_file(at("s2.txt"), "SNP A1 A2 freq b se p N\na/b A G 0.3 0.4 0.2 0.05 50\n");
  const std::string slash = list("slash.list", {at("s1.txt"), at("s2.txt")});
  // Not correlation matrices.
  write_file(at("asym.mat"), "1 0.2 0.1\n0.3 1 0.2\n0.1 0.2 1\n");
  write_file(at("big.mat"), "1 1.5 0.1\n1.5 1 0.2\n0.1 0.2 1\n");
  write_file(at("huge.mat"), "1 0.2 1e300\n0.2 1 0.2\n1e300 0.2 1\n");
  write_file(at("diag.mat"), "2 0.2 0.1\n0.2 1 0.2\n0.1 0.2 1\n");
  // Files that hold no cohort, and two cohorts without a SNP in common.
  write_file(at("header.txt"), "SNP A1 A2 freq b se p N\n");
  write_file(at("nothing.txt"), "");
  write_file(at("other.txt"), "SNP A1 A2 freq b se p N\nzz1 A G 0.3 0.2 0.1 0.05 100\n");
  const std::string disjoint = list("disjoint.list", {data("gwas1.txt"), at("other.txt")});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--gwas-flist", gwas3(), "--mecs", "--pairwise-common"}, "can not be used with --mecs"},
      {{"--gwas-flist", gwas3(), "--mecs", "--all-common"}, "can not be used with --mecs"},
      {{"--gwas-flist", gwas3(), "--meta", "--extract-snp", data("gwas.list")},
       "ERROR: --extract-snp should be with --cor-mat.\n"},
      {{"--gwas-flist", list("one", {data("gwas1.txt")}), "--meta"},
       "Less than 2 GWAS/EWAS summary files list in"},
      {{"--gwas-flist", gwas3(), "--mecs", "--cor-mat", at("nan.mat")}, "is not a finite number"},
      {{"--gwas-flist", gwas3(), "--mecs", "--cor-mat", at("two.mat")},
       "has 2 rows, fewer than the cohort number 3"},
      {{"--gwas-flist", list("two", {data("gwas1.txt"), data("gwas2.txt")}), "--mecs",
        "--cor-mat", at("rows3.mat")},
       "has more rows than the cohort number 2"},
      {{"--gwas-flist", gwas3(), "--mecs", "--cor-mat", at("three.mat")},
       "the number of elemnets of Line 0 is not equal the cohort number 3"},
      {{"--gwas-flist", slash, "--mecs", "--prt-mid"}, "the name a/b holds a path separator"},
      {{"--gwas-flist", gwas3(), "--mecs", "--cor-mat", at("asym.mat")},
       "asym.mat is not a correlation matrix: it is not symmetric, the entries of cohorts 0 and 1 "
       "are 0.2 and 0.3 (cohort numbers start from 0).\n"},
      {{"--gwas-flist", gwas3(), "--mecs", "--cor-mat", at("big.mat")},
       "big.mat is not a correlation matrix: the entry of cohorts 0 and 1 is 1.5, outside [-1, 1]"},
      {{"--gwas-flist", gwas3(), "--mecs", "--cor-mat", at("huge.mat")},
       "huge.mat is not a correlation matrix: the entry of cohorts 0 and 2 is 1e+300, outside"},
      {{"--gwas-flist", gwas3(), "--mecs", "--cor-mat", at("diag.mat")},
       "diag.mat is not a correlation matrix: its diagonal entry of cohort 0 is 2, not 1"},
      {{"--gwas-flist", list("header", {data("gwas1.txt"), at("header.txt")}), "--meta"},
       "ERROR: the GWAS summary file " + at("header.txt") +
           " holds no SNP: an empty file is not a cohort.\n"},
      {{"--ewas-flist", list("nothing", {at("nothing.txt"), data("ewas_half1.txt")}), "--meta"},
       "ERROR: the EWAS summary file " + at("nothing.txt") +
           " holds no probe: an empty file is not a cohort.\n"},
      // A result of its header alone.
      {{"--gwas-flist", disjoint, "--meta", "--pairwise-common"},
       "ERROR: no SNP has a usable estimate in two or more cohorts: --pairwise-common leaves no "
       "row to write.\n"},
      {{"--gwas-flist", disjoint, "--meta", "--all-common"},
       "ERROR: no SNP has a usable estimate in every cohort: --all-common leaves no row to "
       "write.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", at("r.txt")});
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(text_contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(file_exists(at("r.txt")));
  }
}

TEST_F(MetaRun, PrtMidWritesTheIntermediateFilesOfEachCombinedSnp) {
  write_file(at("c1.txt"), "SNP A1 A2 freq b se p N\nrs1 A G 0.3 0.2 0.1 0.05 100\n");
  write_file(at("c2.txt"), "SNP A1 A2 freq b se p N\nrs1 A G 0.3 0.4 0.2 0.05 50\n");
  write_file(at("r.mat"), "1 0.5\n0.5 1\n");
  const RunResult r =
      run({"--gwas-flist", list("l", {at("c1.txt"), at("c2.txt")}), "--mecs", "--cor-mat",
           at("r.mat"), "--prt-mid", "--out", at("p")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(at("p.rs1.keep")), "0\n1\n");
  EXPECT_EQ(read_file(at("p.rs1.cor.mat")), "1\t0.5\t\n0.5\t1\t\n");
  // S = [0.01 0.01; 0.01 0.04]; its inverse [400/3 -100/3; -100/3 100/3].
  EXPECT_EQ(read_file(at("p.rs1.S.mat")), "0.01\t0.01\t\n0.01\t0.04\t\n");
  EXPECT_EQ(read_file(at("p.rs1.S.inv.mat")), "133.333\t-33.3333\t\n-33.3333\t33.3333\t\n");
  EXPECT_EQ(read_file(at("p.rs1.beta")), "0.2\n0.4\n");
  EXPECT_EQ(read_file(at("p.rs1.se")), "0.1\n0.2\n");
  // W = 100, beta = (100 * 0.2 + 0 * 0.4) / 100.
  EXPECT_EQ(split_at(read_lines(at("p")).at(1), '\t').at(4), "0.2");
}

// ---- genomic control ----

TEST_F(MetaRun, GenomicControlEqualsNumpy) {
  const RunResult r =
      run({"--gc", "--ewas-summary", data("ewas_gc.txt"), "--out", at("gc.txt")});
  ASSERT_EQ(r.status, 0) << r.out;
  // lambda = median(z^2) / 0.455 = 1.08283363 (expected/ewas_gc.lambda).
  EXPECT_TRUE(text_contains(r.out, "The genomic inflation factor is    1.08.\n"));
  expect_table(at("gc.txt"), expected("ewas_gc.txt"), 6e-6);
}

TEST_F(MetaRun, GenomicControlRefusals) {
  const std::string head = "Chr Probe bp Gene Orientation b se p\n";
  write_file(at("none.txt"), head + "1 cg1 100 G + 0.1 NA 0.5\n1 cg2 200 G + 0.1 0 0.5\n");
  write_file(at("zero.txt"), head + "1 cg1 100 G + 0 0.1 1\n1 cg2 200 G + 0 0.2 1\n");
  write_file(at("text.txt"), head + "1 cg1 100 G + 0.1 0.1 1\n1 cg2 200 G + 0.2 abc 1\n");
  struct Case {
    const char* file;
    const char* message;
  };
  for (const Case& c :
       {Case{"none.txt", "has a positive standard error"},
        Case{"zero.txt", "the genomic inflation factor is 0"},
        Case{"text.txt", "ERROR: \"abc\" in column 7 of line 3 of"}}) {
    SCOPED_TRACE(c.file);
    const RunResult r = run({"--gc", "--ewas-summary", at(c.file), "--out", at("o.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(text_contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(file_exists(at("o.txt")));
  }
}

}  // namespace
