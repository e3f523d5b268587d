// --make-besd and --query end to end on the sets of tests/data/besd: one
// random set of 15 probes x 40 SNPs (sample size 321, missing values, probes
// and SNPs without stored values) in the dense formats 5, 4 and 0 and the
// sparse formats 1, 3 and the old sparse layout.
//
// Inputs and expected outputs come from an independent numpy writer,
// reader and selection (scipy for the p-values):
//   /usr/bin/python3 tests/tools/besd_reference.py
// The expected BESD sets are compared byte for byte (header words, offsets,
// rows, values bit for bit, table lines).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string data(const std::string& name) { return test_data("besd/" + name); }
std::string expected(const std::string& name) { return test_data("besd/expected/" + name); }

// Plain substring search, so the messages can be checked wherever they stand in the run's output.
// The needle is matched literally, line breaks included, which lets one call require two lines to
// follow each other.
bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Cuts at every tab and keeps empty fields, so n tabs always give n + 1 fields and a column index
// stays valid when a column is blank. A line without tabs, even an empty one, comes back as a
// single field. The loop leaves start just past the last tab; the final push_back takes the
// remainder.
std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0, tab;
  while ((tab = line.find('\t', start)) != std::string::npos) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Words 0-3 of a .besd header.
std::vector<int32_t> header_words(const std::string& bytes) {
  std::vector<int32_t> w(4, 0);
  // memcpy reads the words in the byte order of the machine. Fewer than 16 bytes leave all four
  // words at zero, so a missing or cut header fails the comparison in the caller instead of
  // reading past the end of the string.
  if (bytes.size() >= 16) std::memcpy(w.data(), bytes.data(), 16);
  return w;
}

// Each test gets its own temporary directory, made in SetUp and removed with its contents in
// TearDown. Output names can therefore repeat between tests, but inside one test a later run with
// the same name replaces the files of the earlier one.
class BesdRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_besd"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(std::vector<std::string> args) { return run_varn(args, dir_); }
  // --make-besd of input set `in` with the SNP list and the probe exclusion.
  RunResult make_selected(const std::string& in, const std::string& out,
                          std::vector<std::string> extra = {}) {
    // Every expected file compared after this call assumes exactly this SNP list and this probe
    // exclusion. The extra options are appended behind --out, so they add to the selection and the
    // output prefix rather than displace them.
    std::vector<std::string> args = {"--beqtl-summary", data(in),          "--extract-snp",
                                     data("snps.txt"),  "--exclude-probe", data("probes_rm.txt"),
                                     "--make-besd",     "--out",           at(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  // The .besd and the tables have separate expected names because the layout of the values depends
  // on the input format, while the .esi and .epi depend only on the selection: mk_f5.besd and
  // mk_f1.besd both go with selected.esi and selected.epi. EXPECT rather than ASSERT is used so
  // that one call reports all the files that differ.
  void expect_set(const std::string& out, const std::string& besd, const std::string& tables) {
    EXPECT_EQ(read_file(at(out + ".besd")), read_file(expected(besd))) << out;
    EXPECT_EQ(read_file(at(out + ".esi")), read_file(expected(tables + ".esi"))) << out;
    EXPECT_EQ(read_file(at(out + ".epi")), read_file(expected(tables + ".epi"))) << out;
  }
  // Copies the input set `in` to the work directory as `name`, with its
  // .besd bytes replaced by `besd`.
  std::string broken_copy(const std::string& in, const std::string& name, const std::string& besd) {
    // The tables are copied next to the new .besd because the three files are found through one
    // shared prefix, which is the return value and can go straight to --beqtl-summary. The
    // originals under the test data are never written to.
    write_file(at(name + ".epi"), read_file(data(in + ".epi")));
    write_file(at(name + ".esi"), read_file(data(in + ".esi")));
    write_file(at(name + ".besd"), besd);
    return at(name);
  }
  std::string dir_;
};

TEST_F(BesdRun, MakeBesdOfEveryFormatEqualsTheNumpySelection) {
  for (const char* in : {"f5", "f4", "f0", "f1", "f3", "fold"}) {
    SCOPED_TRACE(in);
    const RunResult r = make_selected(in, std::string("o_") + in);
    ASSERT_EQ(r.status, 0) << r.out;
    expect_set(std::string("o_") + in, std::string("mk_") + in + ".besd", "selected");
    EXPECT_TRUE(contains(r.out, "eQTL summary statistics have been saved in the file " +
                                    at(std::string("o_") + in) + ".besd ."));
  }
  // Only the sparse inputs have a separate expected file for --to-qpx; the dense case is checked
  // further down against the ordinary result.
  for (const char* in : {"f1", "f3", "fold"}) {
    SCOPED_TRACE(in);
    const RunResult r = make_selected(in, std::string("q_") + in, {"--to-qpx"});
    ASSERT_EQ(r.status, 0) << r.out;
    expect_set(std::string("q_") + in, std::string("mk_") + in + "_qpx.besd", "selected");
  }
  // --to-qpx has no effect on a dense input, nor --make-besd-dense on a
  // sparse one.
  ASSERT_EQ(make_selected("f4", "d", {"--to-qpx"}).status, 0);
  expect_set("d", "mk_f4.besd", "selected");
  ASSERT_EQ(make_selected("f1", "s", {"--make-besd-dense"}).status, 0);
  expect_set("s", "mk_f1.besd", "selected");
}

TEST_F(BesdRun, StandardisedProbesAreDividedByTheirDeviation) {
  for (const char* in : {"f5", "f1"}) {
    // Both rounds write to the prefix std, so the second overwrites the first. The status is
    // asserted before the comparison, which stops a failed second run from being judged on the
    // files left by the first.
    const RunResult r = make_selected(in, "std", {"--std-probe", "--var-file", data("var.txt")});
    ASSERT_EQ(r.status, 0) << r.out;
    expect_set("std", std::string("std_") + in + ".besd", "selected");
  }
}

TEST_F(BesdRun, ShrinkListsAndDropsNullProbesAndSnps) {
  const RunResult r =
      run({"--beqtl-summary", data("f1"), "--extract-snp", data("snps.txt"), "--exclude-probe",
           data("probes_rm.txt"), "--besd-shrink", "--out", at("sh")});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_set("sh", "shrink.besd", "shrink");
  EXPECT_EQ(read_file(at("sh.null.probe.list")), read_file(expected("shrink.null.probe.list")));
  EXPECT_EQ(read_file(at("sh.null.snp.list")), read_file(expected("shrink.null.snp.list")));
  EXPECT_TRUE(contains(r.out, "3 probes have no SNPs .\nThese probes are saved in file " +
                                  at("sh.null.probe.list") + ".\n"));
  EXPECT_TRUE(contains(r.out, "6 SNPs have no value across all the probes .\n"));

  // One probe and exactly its SNPs: nothing is null, nothing is listed, and
  // the output is the plain rewrite.
  std::string probe;
  std::string snps;
  // The input for the second half is taken from the expected query table: column 0 is the SNP and
  // column 6 the probe. The probe of the first data row is picked and all SNPs paired with it are
  // collected, so each SNP in the list is known to have a value for that probe. The header row is
  // recognised by its first field and skipped.
  for (const std::string& line : read_lines(expected("query_sparse_all.txt"))) {
    const std::vector<std::string> f = tab_fields(line);
    if (f[0] == "SNP") continue;
    if (probe.empty()) probe = f[6];
    if (f[6] == probe) snps += f[0] + "\n";
  }
  write_file(at("one.txt"), snps);
  const std::vector<std::string> args = {"--beqtl-summary", data("f1"),   "--probe", probe,
                                         "--extract-snp",   at("one.txt")};
  // Both runs start from the same arguments and differ only in the action and the output prefix,
  // so any difference between a.* and b.* comes from --besd-shrink itself.
  std::vector<std::string> shrink = args, plain = args;
  shrink.insert(shrink.end(), {"--besd-shrink", "--out", at("a")});
  plain.insert(plain.end(), {"--make-besd", "--out", at("b")});
  const RunResult s = run(shrink);
  ASSERT_EQ(s.status, 0) << s.out;
  ASSERT_EQ(run(plain).status, 0);
  EXPECT_TRUE(contains(s.out, "All probes have SNPs.\n"));
  EXPECT_TRUE(contains(s.out, "No null SNP found.\n"));
  EXPECT_FALSE(file_exists(at("a.null.probe.list")));
  EXPECT_FALSE(file_exists(at("a.null.snp.list")));
  EXPECT_EQ(read_file(at("a.besd")), read_file(at("b.besd")));
  EXPECT_EQ(read_file(at("a.esi")), read_file(at("b.esi")));
}

TEST_F(BesdRun, DenseInputsWithoutSelection) {
  // Format 5 as it stands would be copied: refused. With --std-probe it is
  // rewritten; formats 0 and 4 are always rewritten as format 5.
  RunResult r = run({"--beqtl-summary", data("f5"), "--make-besd", "--out", at("same")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(
      r.out,
      "The output would be identical with the input. You can make a copy with termial command.\n"));
  EXPECT_FALSE(file_exists(at("same.besd")));
  EXPECT_FALSE(file_exists(at("same.esi")));

  ASSERT_EQ(run({"--beqtl-summary", data("f0"), "--make-besd", "--out", at("from0")}).status, 0);
  ASSERT_EQ(run({"--beqtl-summary", data("f4"), "--besd-shrink", "--out", at("from4")}).status, 0);
  const std::string f5 = read_file(data("f5.besd"));
  const std::string from0 = read_file(at("from0.besd")), from4 = read_file(at("from4.besd"));
  // The words are the format, a word that is -9 for this input, 40 SNPs and 15 probes. They are
  // checked by value here, and the comparison with the format 5 file then begins at byte 16, just
  // behind them. The output made from format 4 has to match that file in full, header included.
  EXPECT_EQ(header_words(from0), (std::vector<int32_t>{5, -9, 40, 15}));
  EXPECT_EQ(from0.substr(16), f5.substr(16));
  EXPECT_EQ(from4, f5);
  EXPECT_EQ(read_file(at("from4.esi")), read_file(data("f5.esi")));

  r = run({"--beqtl-summary", data("f5"), "--make-besd", "--std-probe", "--var-file",
           data("var.txt"), "--out", at("std")});
  ASSERT_EQ(r.status, 0) << r.out;
  // Standardising changes the values but not the dense layout, so only the size can be compared
  // with the input. The values themselves are checked in
  // StandardisedProbesAreDividedByTheirDeviation.
  EXPECT_EQ(read_file(at("std.besd")).size(), f5.size());
}

TEST_F(BesdRun, StandardisingWithoutAVarianceFileEndsTheRun) {
  // The --freq-file option is given in place of --var-file on purpose: the run must not accept it
  // as a substitute, and the expected text requires the warning about it directly after the error.
  const RunResult r = run({"--beqtl-summary", data("f5"), "--make-besd", "--std-probe",
                           "--freq-file", data("var.txt"), "--out", at("x")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(
      r.out,
      "Error: please input the variance data for the standardisation by the flag --var-file .\n"
      "WARNING: The software tool doesn't support --freq-file for the time being.\n"));
  EXPECT_FALSE(file_exists(at("x.besd")));
}

// The table `got` against the expected one: every column as text except
// the p-value, which agrees with scipy to 6 significant digits.
void expect_query_table(const std::string& got, const std::string& want) {
  const std::vector<std::string> a = read_lines(got), b = read_lines(want);
  // A failed ASSERT leaves only this helper, not the test that called it. The equal line counts
  // are needed before the loop, which indexes both tables with the same k.
  ASSERT_EQ(a.size(), b.size()) << got;
  for (std::size_t k = 0; k < a.size(); ++k) {
    std::vector<std::string> x = tab_fields(a[k]), y = tab_fields(b[k]);
    ASSERT_EQ(x.size(), 14u) << a[k];
    // Row 0 is the header, so its last column is text and stays in the plain comparison. For the
    // data rows the p-value is compared as a number and then removed from both sides, leaving 13
    // columns to match as text. The tolerance is relative: an expected 0.01 allows a difference of
    // 1e-7, and an expected 0 allows none.
    if (k > 0) {
      const double p = std::atof(x[13].c_str()), q = std::atof(y[13].c_str());
      EXPECT_NEAR(p, q, 1e-5 * q) << a[k];
      x.pop_back();
      y.pop_back();
    }
    EXPECT_EQ(x, y) << k;
  }
}

TEST_F(BesdRun, QueryListsThePairsAtOrBelowTheThreshold) {
  for (const char* in : {"f5", "f4", "f0", "f1", "f3", "fold"}) {
    // The second character tells the layouts apart: 5, 4 and 0 are dense, while 1, 3 and the o of
    // fold are sparse. The flag selects the expected table and also decides whether the message on
    // missing values must appear or must be absent.
    const bool dense = in[1] != '1' && in[1] != '3' && in[1] != 'o';
    for (const char* threshold : {"1", "0.01"}) {
      SCOPED_TRACE(std::string(in) + " " + threshold);
      const RunResult r =
          run({"--beqtl-summary", data(in), "--extract-snp", data("snps.txt"), "--exclude-probe",
               data("probes_rm.txt"), "--query", threshold, "--out", at("q.txt")});
      ASSERT_EQ(r.status, 0) << r.out;
      const std::string tag =
          std::string(dense ? "dense_" : "sparse_") + (threshold[0] == '1' ? "all" : "p01");
      expect_query_table(at("q.txt"), expected("query_" + tag + ".txt"));
      EXPECT_EQ(contains(r.out, "missing values found."), dense);
      // The closing line counts the SNPs of the table, not its pairs (the
      // full tables list SNPs of several probes).
      const std::vector<std::string> pairs = read_lines(expected("query_" + tag + ".txt"));
      // The set keeps each SNP once, however many probes it is listed with; the loop starts at 1
      // to leave out the header.
      std::set<std::string> snps;
      for (std::size_t k = 1; k < pairs.size(); ++k) snps.insert(tab_fields(pairs[k])[0]);
      if (threshold[0] == '1') {
        // Makes sure the full table really repeats SNPs. Without a repeat the counts of SNPs and
        // of pairs would be equal, and the check of the closing line could not tell which one was
        // printed.
        EXPECT_LT(snps.size(), pairs.size() - 1);
      }
      EXPECT_TRUE(contains(r.out, "Extracted results of " + std::to_string(snps.size()) +
                                      " SNPs have been saved in the file " + at("q.txt") + ".\n"))
          << r.out;
    }
  }
}

TEST_F(BesdRun, QueryOfNothingStillWritesTheHeader) {
  const RunResult r =
      run({"--beqtl-summary", data("f3"), "--query", "0", "--out", at("none.txt")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(
      read_file(at("none.txt")),
      "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n");
  EXPECT_TRUE(contains(
      r.out, "Extracted results of 0 SNPs have been saved in the file " + at("none.txt") + ".\n"));
}

TEST_F(BesdRun, BrokenInputsEndTheRunWithAMessageAndNoOutput) {
  const std::string f1 = read_file(data("f1.besd"));
  const std::string f5 = read_file(data("f5.besd"));
  // Each string starts as a whole valid file and gets one altered field, so the expected message
  // can only come from that field.
  std::string offsets = f1, rows = f1, count = f5;
  const uint64_t big = 1u << 20;
  // The offsets are 8 bytes each and start at byte 72, so o[3] lies at 72 + 24 = 96. The value is
  // held in a uint64_t so that the copy overwrites all 8 bytes.
  std::memcpy(&offsets[72 + 8 * 3], &big, 8);  // o[3] far beyond V
  const uint32_t row = 1000;
  // With 15 probes there are 16 offsets, which fill 128 bytes from byte 72; the first SNP row
  // therefore starts at byte 200.
  std::memcpy(&rows[72 + 16 * 8], &row, 4);  // the first SNP row: 1000 of 40
  const int32_t probes = 14;
  // Byte 12 is word 3 of the header, the probe count. It now says 14 while the .epi copied from f5
  // still lists 15 probes.
  std::memcpy(&count[12], &probes, 4);
  const struct {
    const char* name;
    std::string besd;
    const char* message;
  } cases[] = {
      {"truncated", f1.substr(0, f1.size() - 5), "is broken!"},
      {"offsets", offsets, "The offsets of probe 3 do not describe pairs of betas and SEs."},
      {"rows", rows, "SNP row 1000 of probe 0 is not below the SNP count 40."},
      {"count", count,
       "The probes in your .epi file are not in consistency with the one in .besd file"},
      {"dense_truncated", f5.substr(0, 1000), "is broken!"},
      {"unknown", std::string("\x02\0\0\0", 4) + f5.substr(4), "The file is broken.\n"},
  };
  for (const auto& c : cases) {
    for (const char* action : {"--make-besd", "--query"}) {
      SCOPED_TRACE(std::string(c.name) + " " + action);
      // The first letter of the case name chooses the tables that go with the altered bytes: d, c
      // and u were built from f5, the others from f1. A new case must follow this, or it may be
      // refused for mismatched tables instead of the damage it is meant to show.
      const std::string in = broken_copy(
          c.name[0] == 'd' || c.name[0] == 'c' || c.name[0] == 'u' ? "f5" : "f1", c.name, c.besd);
      const RunResult r = run({"--beqtl-summary", in, "--extract-snp", data("snps.txt"), action,
                               "--out", at(std::string("out_") + c.name)});
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_TRUE(contains(r.out, c.message)) << r.out;
      // Fault mended: the refusal of an unknown format word did not say
      // which file it was about.
      if (c.name[0] == 'u') {
        EXPECT_TRUE(contains(r.out, "The file is broken.\nError: " + in +
                                        ".besd starts with the word 2 (0x00000002), which is no "
                                        "BESD format"))
            << r.out;
      }
      // Both actions use the same output name: --query would write the bare name, --make-besd the
      // name with its extensions. None may exist after either run, so a refusal must come before
      // any of these files is left behind.
      EXPECT_FALSE(file_exists(at(std::string("out_") + c.name)));
      EXPECT_FALSE(file_exists(at(std::string("out_") + c.name + ".besd")));
      EXPECT_FALSE(file_exists(at(std::string("out_") + c.name + ".esi")));
    }
  }
}

TEST_F(BesdRun, TablesThatDisagreeWithTheValuesAreRefused) {
  // One SNP fewer in the .esi than the header counts.
  std::vector<std::string> esi = read_lines(data("f1.esi"));
  // The header still counts 40 SNPs, so one dropped line leaves 39 in the table.
  esi.pop_back();
  std::string text;
  for (const std::string& line : esi) text += line + "\n";
  for (const char* in : {"f1", "f5"}) {
    const std::string prefix =
        broken_copy(in, std::string("short_") + in, read_file(data(std::string(in) + ".besd")));
    // This has to come after broken_copy, which writes the complete .esi under the same prefix.
    // The .besd is passed through unchanged, so the table is the only thing that disagrees.
    write_file(prefix + ".esi", text);
    const RunResult r = run({"--beqtl-summary", prefix, "--query", "1", "--out", at("q.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(
        r.out,
        "ERROR: The SNPs in your .esi file are not in consistency with the one in .besd file " +
            prefix + ".besd.\n"))
        << r.out;
  }
  // A list of probe names is passed as the SNP list, so it matches no SNP and the selection ends
  // up empty. That must end the run, unlike a query whose threshold lets no pair through, which
  // succeeds with a header-only table.
  const RunResult r = run({"--beqtl-summary", data("f1"), "--extract-snp", data("probes_rm.txt"),
                           "--query", "1", "--out", at("q.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: no SNP included.\n"));
}

}  // namespace
