// Making data sets end to end: --make-bod, --make-efile, --make-tefile and
// --update-opi on the fixtures of tests/data/omics (written by
// tests/tools/make_omics_fixtures.py, independently of the program).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Each test gets its own directory, which is also the program's working directory. Arguments and
// expected messages can therefore use bare names such as "x.bod", while the test itself reaches
// the same file through at().
class OmicsDataRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_omics"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(std::vector<std::string> args) { return run_varn(args, dir_); }
  std::string dir_;
};

std::string omics(const std::string& name) { return test_data("omics/" + name); }

// The .bod bytes of a probe-major matrix of doubles.
std::string bod_bytes(uint32_t type_word, uint32_t n, uint32_t m, const std::vector<double>& cells) {
  // 12 bytes of header (three 32-bit words) and 8 bytes per cell. The words and doubles are copied
  // in the machine's own byte order. The caller must pass n * m cells, since nothing here compares
  // the counts with cells.size().
  std::string out(12 + cells.size() * 8, '\0');
  uint32_t header[3] = {type_word, n, m};
  std::memcpy(&out[0], header, 12);
  std::memcpy(&out[12], cells.data(), cells.size() * 8);
  return out;
}

// The annotated fixture: probe p, individual i hold p * 100 + i + 0.25, two
// cells are missing.
double annot_cell(int p, int i) {
  // 1e10 is the value that marks a missing cell in a .bod file. Other cells end in .25, which a
  // double holds exactly: annot_cell(3, 1) is 301.25.
  if ((p == 3 && i == 2) || (p == 7 && i == 5)) return 1e10;
  return p * 100 + i + 0.25;
}

// Builds the whole .bod expected after a selection. Probes form the outer loop because the format
// is probe-major; probes {7, 8} with eight individuals give 16 cells and 12 + 128 = 140 bytes. The
// order of both index lists is the order in the file.
std::string annot_subset(const std::vector<int>& probes, const std::vector<int>& indis) {
  std::vector<double> cells;
  for (int p : probes)
    for (int i : indis) cells.push_back(annot_cell(p, i));
  return bod_bytes(0x000, static_cast<uint32_t>(indis.size()), static_cast<uint32_t>(probes.size()), cells);
}

// The .opi table has no header line, so line p describes probe p. The index is unchecked: p must
// be a row of annot.opi.
std::string annot_opi_lines(const std::vector<int>& probes) {
  std::vector<std::string> all = read_lines(omics("annot.opi"));
  std::string out;
  for (int p : probes) out += all[p] + "\n";
  return out;
}

// `column` counts from 0, and column 1 is the ID of the probe in an .opi file and of the
// individual in an .oii file. A line with too few words makes at() throw, which fails the test.
std::vector<std::string> first_words(const std::string& path, std::size_t column) {
  std::vector<std::string> out;
  for (const std::string& line : read_lines(path)) out.push_back(split_ws(line).at(column));
  return out;
}

}  // namespace

// The two layouts of the same table must lead to one set, so both passes are compared byte for
// byte with the same three expected files.
TEST_F(OmicsDataRun, EfileAndTefileBecomeTheExpectedBodSet) {
  for (const char* input : {"--efile", "--tefile"}) {
    SCOPED_TRACE(input);
    const std::string file = std::string(input) == "--efile" ? "small.efile.txt" : "small.tefile.txt";
    RunResult r = run({input, omics(file), "--make-bod", "--out", "x"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(at("x.bod")), read_file(omics("small.expected.bod")));
    EXPECT_EQ(read_file(at("x.oii")), read_file(omics("small.expected.oii")));
    EXPECT_EQ(read_file(at("x.opi")), read_file(omics("small.expected.opi")));
    const std::string log = read_file(at("x_1_1.log"));
    EXPECT_TRUE(contains(log, "Saving Gene expression data ...\n"));
    EXPECT_TRUE(contains(log, "Expression values of Gene expression data for 4 probes of 5 individuals "
                              "have been saved in the file x.bod.\n"));
  }
}

TEST_F(OmicsDataRun, SelectionsOnBothReadPaths) {
  // `probes` and `indis` are the fixture indices that must survive, in file order; the expected
  // .bod, .opi and .oii are all derived from them.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> probes, indis;
  };
  const std::vector<int> all8{0, 1, 2, 3, 4, 5, 6, 7};
  Case cases[] = {
      // Fewer than half of the probes: read probe by probe.
      {"keep, remove, probe list",
       {"--keep", omics("annot.keep.txt"), "--remove", omics("annot.remove.txt"), "--extract-probe",
        omics("annot.probes.txt")},
       {0, 5, 8, 10},
       {1, 2, 5, 7}},
      {"chromosome", {"--chr", "5"}, {6, 7, 8, 11}, all8},
      {"window", {"--probe", "p07", "--probe-wind", "2"}, {7, 8}, all8},
      {"range between probes", {"--from-probe", "p01", "--to-probe", "p03"}, {1, 2, 3}, all8},
      {"gene", {"--gene", "B"}, {0, 1, 4}, all8},
      {"gene list", {"--genes", omics("annot.genes.txt")}, {0, 1, 4, 7, 8}, all8},
      // Half or more of the probes: through the I/O buffer.
      {"exclusion and remove", {"--exclude-probe", omics("annot.exclude.txt"), "--remove", omics("annot.remove.txt")},
       {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11},
       {1, 2, 4, 5, 6, 7}},
      {"position range", {"--chr", "1", "--from-probe-kb", "0", "--to-probe-kb", "3000"}, {0, 1, 2, 3}, all8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--befile", omics("annot"), "--make-bod", "--out", "s"};
    // The selection flags follow the common arguments, so each case states only what sets it
    // apart.
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    // Comparing all bytes checks the counts in the header as well as the cells. The first case
    // must give n = 4, m = 4 and 16 doubles in exactly this order.
    EXPECT_EQ(read_file(at("s.bod")), annot_subset(c.probes, c.indis));
    EXPECT_EQ(read_file(at("s.opi")), annot_opi_lines(c.probes));
    std::vector<std::string> iids;
    // Individual i of the annotated fixture has the ID "I" followed by i, so index 5 is expected
    // as I5.
    for (int i : c.indis) iids.push_back("I" + std::to_string(i));
    EXPECT_EQ(first_words(at("s.oii"), 1), iids);
  }
}

// Surviving sets computed with numpy: `/usr/bin/python3 tests/tools/qc_expected.py`.
TEST_F(OmicsDataRun, FilterChainMatchesNumpyAndListsTheRemovals) {
  RunResult r = run({"--befile", omics("qc"), "--make-bod", "--out", "f", "--detection-pval-file",
                     omics("qc.dpval.txt"), "--dpval-mth", "1", "--ratio-probe", "0.1", "--ratio-sample",
                     "0.1", "--sd-min", "0.02", "--upper-beta", "0.9", "--lower-beta", "0.1",
                     "--missing-ratio-probe", "0.1", "--missing-ratio-indi", "0.2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(first_words(at("f.opi"), 1), (std::vector<std::string>{"q03", "q06", "q07", "q19"}));
  EXPECT_EQ(first_words(at("f.oii"), 1),
            (std::vector<std::string>{"S0", "S2", "S4", "S6", "S7", "S8", "S9", "S11"}));
  // The missing-ratio filters list what they removed in the working directory.
  ASSERT_TRUE(file_exists(at("rm.indi.list")));
  // S1 and S10 are absent from f.oii too but are not listed here: the list covers the
  // missing-ratio filter alone, not every individual dropped in the chain.
  EXPECT_EQ(read_lines(at("rm.indi.list")), (std::vector<std::string>{"Q3\tS3", "Q5\tS5"}));
  EXPECT_TRUE(file_exists(at("rm.probe.list")));
  const std::string bod = read_file(at("f.bod"));
  // Four probes by eight individuals at 8 bytes a cell, after the header: 268 bytes. It is an
  // ASSERT so that the copy of the type word below cannot read past a short file.
  ASSERT_EQ(bod.size(), 12u + 4 * 8 * 8);
  uint32_t word;
  std::memcpy(&word, bod.data(), 4);
  EXPECT_EQ(word, 0x100u);  // methylation, beta values
}

TEST_F(OmicsDataRun, RoundTripThroughTextIsLossless) {
  // Each run reads what the one before it wrote, so a failed step has to stop the test.
  ASSERT_EQ(run({"--efile", omics("small.efile.txt"), "--make-bod", "--out", "a"}).status, 0);
  ASSERT_EQ(run({"--befile", "a", "--make-efile", "--out", "a.txt"}).status, 0);
  ASSERT_EQ(run({"--efile", "a.txt", "--make-bod", "--out", "b"}).status, 0);
  EXPECT_EQ(read_file(at("b.bod")), read_file(at("a.bod")));
  EXPECT_EQ(read_file(at("b.oii")), read_file(at("a.oii")));
  // The text form has eight decimals and writes a missing cell as NA. The trip is lossless because
  // the fixture's values fit in those decimals; a value with more digits would come back rounded.
  EXPECT_EQ(read_lines(at("a.txt")).at(0), "FID IID cg01 cg02 cg03 cg04");
  EXPECT_EQ(read_lines(at("a.txt")).at(1), "F1 I1 0.12500000 1.50000000 NA 3.00000000");

  // The tefile form, read back with --no-fid.
  ASSERT_EQ(run({"--befile", "a", "--make-tefile", "--out", "a.t.txt"}).status, 0);
  // This layout has one ID per individual and no family ID, hence --no-fid on the way back. The
  // individual ID then serves as both, which is why the line checked below starts with "I3 I3".
  EXPECT_EQ(read_lines(at("a.t.txt")).at(0), "ID\tI1\tI2\tI3\tI4\tI5");
  ASSERT_EQ(run({"--tefile", "a.t.txt", "--no-fid", "--make-efile", "--impute-mean", "--out", "i.txt"}).status, 0);
  // I3 misses cg01 and cg04: each is imputed by the mean of the other four
  // values, (0.125 + 2.75 + 7.25 + 8.5) / 4 and (3 + 0.001 + 250 + 6.1) / 4.
  EXPECT_EQ(read_lines(at("i.txt")).at(3), "I3 I3 4.65625000 4.06250000 5.50000000 64.77525000");
}

TEST_F(OmicsDataRun, MakeEfileAppliesOnlyItsOwnFilters) {
  RunResult r = run({"--befile", omics("qc"), "--make-efile", "--out", "q.txt", "--missing-ratio-probe",
                     "0.1", "--sd-min", "0.02"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> header = split_ws(read_lines(at("q.txt")).at(0));
  // The first two words of the header are FID and IID; the probe IDs start at the third.
  EXPECT_EQ(std::vector<std::string>(header.begin() + 2, header.end()),
            (std::vector<std::string>{"q00", "q03", "q05", "q06", "q07", "q09", "q11", "q13", "q16", "q19",
                                      "q21"}));
  // With --make-bod the missing-ratio filter of probes leaves this list in the working directory;
  // with --make-efile it must not.
  EXPECT_FALSE(file_exists(at("rm.probe.list")));
}

TEST_F(OmicsDataRun, MethylationConversionsAreRecordedInTheHeader) {
  RunResult r = run({"--befile", omics("qc"), "--make-bod", "--beta2m", "--out", "m"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string bod = read_file(at("m.bod"));
  uint32_t word;
  std::memcpy(&word, bod.data(), 4);
  // The type word goes from 0x100 (beta values) to 0x101 (m-values). A later run reads the scale
  // from it, as the --m2beta step below needs.
  EXPECT_EQ(word, 0x101u);
  EXPECT_TRUE(contains(r.out, "Transformation of 288 beta-values to m-values has finished.\n"));
  ASSERT_EQ(run({"--befile", "m", "--make-bod", "--m2beta", "--out", "b"}).status, 0);
  // The string returned by read_file lives until the end of this statement, so its data is still
  // valid during the copy.
  std::memcpy(&word, read_file(at("b.bod")).data(), 4);
  EXPECT_EQ(word, 0x100u);

  // Expression data: --beta2m changes nothing and says nothing.
  r = run({"--efile", omics("small.efile.txt"), "--tpm", "--make-bod", "--beta2m", "--out", "e"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Transform"));
  // The two conversions exclude each other, so asking for both ends the run with status 1.
  r = run({"--befile", omics("qc"), "--make-bod", "--beta2m", "--m2beta", "--out", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: --m2beta should not be with --beta2m.\n"));
}

TEST_F(OmicsDataRun, BrokenInputsEndWithTheirMessage) {
  const std::string bod = read_file(omics("grid.bod"));
  write_file(at("t.oii"), read_file(omics("grid.oii")));
  write_file(at("t.opi"), read_file(omics("grid.opi")));
  // One double is cut off the end while the header still states the full counts, so the size of
  // the file contradicts its own header.
  write_file(at("t.bod"), bod.substr(0, bod.size() - 8));
  RunResult r = run({"--befile", "t", "--make-bod", "--out", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR: File t.bod is broken!\n"));

  std::string wider = bod;
  // Byte 4 is the low byte of the second header word, the number of individuals. The .oii and .opi
  // written above stay as they were, so now the header disagrees with them.
  wider[4] = 8;
  write_file(at("t.bod"), wider);
  r = run({"--befile", "t", "--make-bod", "--out", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR: .oii or .opi file is not consistent with .bod file t.bod!\n"));

  write_file(at("bad.txt"), "FID IID a b\nF1 I1 1 2\nF2 I2 3 O.5\n");
  r = run({"--efile", "bad.txt", "--make-bod", "--out", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR: Invalid value \"O.5\" found in line 3 of bad.txt.\n"));
  // A run that fails while reading its input must not leave an output file behind.
  EXPECT_FALSE(file_exists(at("o.bod")));

  r = run({"--make-bod", "--out", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: please input the Gene expression / Methylation data by the option "
                              "--efile or --befile.\n"));
}

TEST_F(OmicsDataRun, AFullDiskIsReportedNotSaved) {
  // /dev/full can be opened like a file, but writes to it fail with "no space left on device". The
  // link gives it the name of the output, so the error comes only once data is written.
  ASSERT_EQ(symlink("/dev/full", at("full.bod").c_str()), 0);
  RunResult r = run({"--efile", omics("small.efile.txt"), "--make-bod", "--out", "full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR: in writing binary file full.bod .\n"));
  // The error alone is not enough: the run must not also claim success for the same file.
  EXPECT_FALSE(contains(r.out, "have been saved in the file full.bod"));
}

TEST_F(OmicsDataRun, UpdateOpiKeepsAByteCopyOfTheOriginalTableOverRepeatedUpdates) {
  // An unusual but valid spelling in the original table ("x", "na") must
  // survive in the backup exactly as it was.
  const std::string original = "x\tc1\t100\tG1\t+\n1 c2 NA na -\n2\tc3\t300\tG3\t+\n";
  write_file(at("u.opi"), original);
  // The rows are matched by probe ID, not by position: c2 comes first here but second in the
  // table. The probe "nowhere" is not in the table and must not be added to it.
  write_file(at("annot.txt"),
             "5 c2 2000 NEW2 +\n"
             "NA c1 NA na NA\n"
             "7 nowhere 1 Z +\n");
  RunResult r = run({"--befile", "u", "--update-opi", "annot.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(at("u.bak.opi")), original);
  // c1 keeps its chromosome and position because the update gives NA for them, yet takes over the
  // missing gene and strand. c3 has no update and keeps its row. The rewritten table spells x as X
  // and separates by tabs throughout.
  EXPECT_EQ(read_file(at("u.opi")), "X\tc1\t100\tna\tNA\n5\tc2\t2000\tNEW2\t+\n2\tc3\t300\tG3\t+\n");
  EXPECT_TRUE(contains(r.out, "WARNING: Gene id is missing:\nNA c1 NA na NA\n"));

  const std::string once = read_file(at("u.opi"));

  // Chromosome 0 is refused, and the comparison with `once` shows that a refused update leaves the
  // table as the previous one made it.
  write_file(at("zero.txt"), "0 c3 1 G +\n");
  r = run({"--befile", "u", "--update-opi", "zero.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR: unrecongized chromomose found:\n0 c3 1 G +\n"
                              "ERROR: please use a different number to keep this probe:\n"));
  EXPECT_EQ(read_file(at("u.opi")), once);

  // A second update rewrites the table; the backup still holds the original.
  write_file(at("again.txt"), "3 c3 333 G33 -\n");
  r = run({"--befile", "u", "--update-opi", "again.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  // c1 and c2 still show the first update, so updates build on the current table and not on the
  // backup.
  EXPECT_EQ(read_file(at("u.opi")), "X\tc1\t100\tna\tNA\n5\tc2\t2000\tNEW2\t+\n3\tc3\t333\tG33\t-\n");
  EXPECT_EQ(read_file(at("u.bak.opi")), original);
}

TEST_F(OmicsDataRun, AdjProbeWithoutCovariatesEndsTheRunBeforeReading) {
  RunResult r = run({"--befile", omics("annot"), "--make-bod", "--adj-probe", "--out", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: due to --adj-probe is specified. please input the discrete / "
                              "Continuous covariates by the option --covar or --qcovar.\n"));
  // This message would appear once the reading of the data set had begun; its absence shows that
  // the options are checked first.
  EXPECT_FALSE(contains(r.out, "Reading individual information"));
  EXPECT_FALSE(file_exists(at("o.bod")));
}

// Fault mended: the shared cross-product of the covariate adjustment was
// threaded by the matrix library, so every adjusted value changed with the
// thread count. A design of 4000 individuals is large enough for the
// library to thread its products.
TEST_F(OmicsDataRun, AdjProbeGivesTheSameBitsAtAnyThreadCount) {
  const uint32_t n = 4000, m = 24;
  std::string oii, opi, qcovar;
  // A fixed seed gives the same data on each run of the test. The unsigned product wraps modulo
  // 2^64, which is well defined and which the generator relies on.
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53: the
    // quotient lies in [0, 1) and the result in [-0.5, 0.5).
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  for (uint32_t i = 0; i < n; ++i) {
    oii += "F" + std::to_string(i) + "\tI" + std::to_string(i) + "\t0\t0\t1\n";
    // The first covariate lies in [40, 60), the second in [-0.5, 0.5). The order of the two calls
    // of next() is left to the compiler, which does no harm: outputs are compared only with each
    // other, from the same input files.
    qcovar += "F" + std::to_string(i) + " I" + std::to_string(i) + " " + std::to_string(50 + 20 * next()) +
              " " + std::to_string(next()) + "\n";
  }
  for (uint32_t j = 0; j < m; ++j) opi += "1\tp" + std::to_string(j) + "\t" + std::to_string(100 * j) + "\tG\t+\n";
  std::vector<double> cells(static_cast<std::size_t>(n) * m);
  for (double& v : cells) v = next();
  // Cells are stored probe by probe, so index 5 is individual 5 of probe 0; the other 23 probes
  // stay complete.
  cells[5] = 1e10;  // one probe with a missing value takes the per-probe path
  write_file(at("big.oii"), oii);
  write_file(at("big.opi"), opi);
  write_file(at("big.bod"), bod_bytes(0, n, m, cells));
  write_file(at("big.qcovar"), qcovar);

  std::string first;
  for (const char* threads : {"1", "2", "3", "15"}) {
    SCOPED_TRACE(threads);
    const std::string out = std::string("adj") + threads;
    // run() cannot pass environment variables, hence the direct call. The passive policy lets
    // waiting OpenMP threads sleep instead of spin, which matters when 15 threads share fewer
    // cores.
    RunResult r = run_varn({"--befile", "big", "--qcovar", "big.qcovar", "--adj-probe", "--make-bod",
                            "--thread-num", threads, "--out", out},
                           dir_, {"OMP_WAIT_POLICY=passive"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string bod = read_file(at(out + ".bod"));
    ASSERT_EQ(bod.size(), 12 + cells.size() * 8);
    // The run with one thread sets the reference, and the size check above ensures it is not
    // empty, so it is set once. Comparing inside EXPECT_TRUE keeps a failure from printing two
    // binary strings of 768012 bytes.
    if (first.empty())
      first = bod;
    else
      EXPECT_TRUE(bod == first);
  }
}
