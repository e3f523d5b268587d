/*
 * Checks the readers of a GRM stored as an ID file plus either binary floats, with the SNP counts
 * in a second file, or gzipped text. The order of the ID file numbers the rows, and its length n
 * sets the size of the lower triangle, n(n + 1)/2 entries, which the readers mirror into full
 * symmetric matrices. Files made by PLINK are compared with a GRM built here from the same
 * genotypes. Small files written by the tests then fix the handling of extra columns, line ends
 * and zero counts, and the message for each kind of damaged input.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "genotype/binfo.h"
#include "genotype/grm.h"
#include "genotype/grm_files.h"
#include "genotype_test_util.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using omics_test::float_bytes;
using genotype_test::InTempDir;
using genotype_test::fixture;
using testing_support::write_file;

namespace {

class GrmFiles : public GenotypeTest {};
using GrmFilesDeathTest = GrmFiles;

// ASSERT_ macros need a void function and return from this helper only: a failure is recorded, but
// the calling test goes on.
void write_gz(const std::string& path, const std::string& text) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // gzwrite returns the number of uncompressed bytes taken, hence the comparison with the text's
  // own size.
  ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  // gzclose writes out what is still buffered and the end of the stream, so the file is complete
  // only after it succeeds.
  ASSERT_EQ(gzclose(f), Z_OK);
}

// The GRM lines of a 3 x 3 matrix, all six pairs.
const char kThreeByThree[] =
    "1\t1\t10\t1.0\n2\t1\t9\t0.25\n2\t2\t10\t0.9\n3\t1\t8\t-0.1\n3\t2\t9\t0.05\n3\t3\t10\t1.1\n";

// Cuts the eight characters of ".grm.bin" off the path, since the readers append their own
// suffixes to a prefix.
std::string fixture_prefix() {
  const std::string bin = fixture(".grm.bin");
  return bin.substr(0, bin.size() - 8);
}

}  // namespace

// Reference: plink1.9 --bfile geno --make-grm-bin and --make-grm-gz (see
// tests/tools/make_genotype_fixtures.py). Both forms read back as the GRM
// built here from the same genotypes, within PLINK's float (binary) and
// seven-digit (text) precision, with the counts exactly.
TEST_F(GrmFiles, PlinkBinaryAndTextFilesReproduceTheGrm) {
  bInfo built;
  genotype_test::load(&built, fixture(""));
  testing::internal::CaptureStdout();
  make_grm(&built, 0, false);

  bInfo bin, gz;
  std::vector<std::string> bin_ids, gz_ids;
  // The second argument picks the form: true reads the binary files, false the gzipped text.
  read_grm(&bin, true, fixture_prefix(), bin_ids, false, false);
  read_grm(&gz, false, fixture_prefix(), gz_ids, false, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "Reading the GRM from [" + fixture(".grm.bin") + "].\n");
  EXPECT_CONTAINS(out, "Reading the number of SNPs for the GRM from [" + fixture(".grm.N.bin") + "].\n");
  EXPECT_CONTAINS(out, "GRM for 45 individuals are included from [" + fixture(".grm.bin") + "].\n");
  EXPECT_CONTAINS(out, "GRM for 45 individuals are included from [" + fixture(".grm.gz") + "].\n");

  ASSERT_EQ(bin_ids.size(), 45u);
  EXPECT_EQ(bin_ids, gz_ids);
  EXPECT_EQ(bin_ids[4], "fam1:ind4");
  EXPECT_EQ(bin.indi_count, 45u);
  EXPECT_EQ(bin.indi_keep.size(), 45u);
  EXPECT_EQ(bin.indi_index.at("fam1:ind4"), 4);
  // The GRM files hold no sex, so every individual gets 0.
  EXPECT_EQ(bin.indi_sex, std::vector<int32_t>(45, 0));
  // The binary form holds PLINK's floats exactly, in both triangles.
  const std::string grm_bytes = testing_support::read_file(fixture(".grm.bin"));
  const std::string n_bytes = testing_support::read_file(fixture(".grm.N.bin"));
  // Four bytes for each of the 45 * 46 / 2 = 1035 entries of the lower triangle, diagonal
  // included.
  ASSERT_EQ(grm_bytes.size(), 4u * 45 * 46 / 2);
  ASSERT_EQ(n_bytes.size(), grm_bytes.size());
  std::size_t at = 0;
  // Walks the triangle row by row, as the file stores it: entry (i, k) is number i(i + 1)/2 + k,
  // so (2, 1) is number 4, counted from 0.
  for (int i = 0; i < 45; ++i)
    for (int k = 0; k <= i; ++k, ++at) {
      float a, c;
      std::memcpy(&a, grm_bytes.data() + 4 * at, 4);
      std::memcpy(&c, n_bytes.data() + 4 * at, 4);
      EXPECT_EQ(bin.grm(i, k), static_cast<double>(a));
      EXPECT_EQ(bin.grm(k, i), static_cast<double>(a));
      EXPECT_EQ(bin.grm_n(i, k), c);
      EXPECT_EQ(bin.grm_n(k, i), c);
    }
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(bin_ids[i], built.indi_fid[i] + ":" + built.indi_iid[i]);
    for (int k = 0; k < 45; ++k) {
      SCOPED_TRACE(testing::Message() << i << "," << k);
      const double g = built.grm(i, k);
      // The relative part covers rounding to float or to seven digits; the fixed 1e-7 keeps the
      // bound above zero for entries close to 0.
      EXPECT_NEAR(bin.grm(i, k), g, 1e-6 * std::fabs(g) + 1e-7);
      EXPECT_NEAR(gz.grm(i, k), g, 1e-6 * std::fabs(g) + 1e-7);
      EXPECT_EQ(bin.grm_n(i, k), built.grm_n(i, k));
      EXPECT_EQ(gz.grm_n(i, k), built.grm_n(i, k));
    }
  }
}

TEST_F(GrmFiles, BinaryReaderSkipsCounts) {
  InTempDir dir("grm_bin");
  // IDs may be parted by a space or a tab, and a third column is ignored.
  write_file("a.grm.id", "f1 i1\nf2\ti2 extra\nf3 i3\n");
  // In file order these are (0,0), (1,0), (1,1), (2,0), (2,1) and (2,2). All are exact in binary,
  // so the matrix can be compared for equality.
  write_file("a.grm.bin", float_bytes({1, 0.5f, 2, 0.25f, -0.125f, 3}));
  bInfo info;
  std::vector<std::string> ids;
  testing::internal::CaptureStdout();
  // The last argument leaves out the counts. No a.grm.N.bin exists here, so asking for them would
  // end the run.
  read_grm(&info, true, "a", ids, false, true);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ids, (std::vector<std::string>{"f1:i1", "f2:i2", "f3:i3"}));
  Eigen::Matrix3d want;
  want << 1, 0.5, 0.25, 0.5, 2, -0.125, 0.25, -0.125, 3;
  EXPECT_EQ(info.grm, want);
  EXPECT_EQ(info.grm_n.size(), 0);

  // An ID file read into a data set that has individuals narrows them.
  bInfo has;
  has.indi_fid = {"f0", "f1", "f3"};
  has.indi_iid = {"i0", "i1", "i3"};
  has.indi_count = 3;
  init_keep(&has);
  EXPECT_EQ(read_grm_id(&has, "a", ids), 3);
  // Of the file's IDs, f1 and f3 are known, at rows 1 and 2. Only indi_keep and the index shrink;
  // the ID columns keep all three rows.
  EXPECT_EQ(has.indi_keep, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(has.indi_fid.size(), 3u);
  EXPECT_EQ(has.indi_index.count("f0:i0"), 0u);
}

TEST_F(GrmFiles, TextReaderWarnsOnZeroCounts) {
  InTempDir dir("grm_gz_zero");
  write_file("a.grm.id", "f1 i1\nf2 i2\nf3 i3\n");
  std::string lines = kThreeByThree;
  // The fields are row, column, SNP count and value, with rows and columns counted from 1. The
  // pair (3, 1) now has a count of 0: its line is quoted in a warning, yet the value is stored.
  lines.replace(lines.find("3\t1\t8\t-0.1"), 10, "3\t1\t0\t0.5");
  write_gz("a.grm.gz", lines);
  bInfo info;
  std::vector<std::string> ids;
  testing::internal::CaptureStdout();
  read_grm_gz(&info, "a", ids, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "Warning: 3\t1\t0\t0.5\n");
  EXPECT_EQ(info.grm(0, 2), 0.5);
  EXPECT_EQ(info.grm(2, 0), 0.5);
  EXPECT_EQ(info.grm_n(2, 0), 0.0f);
  EXPECT_EQ(info.grm_n(1, 0), 9.0f);
  EXPECT_DOUBLE_EQ(info.grm(2, 2), 1.1);
}

// A text line loses every trailing carriage return and line feed.
TEST_F(GrmFiles, TextLinesLoseEveryLineEnd) {
  InTempDir dir("grm_gz_cr");
  write_file("a.grm.id", "f1 i1\nf2 i2\n");
  // The zero count in the second line makes the reader quote it, which shows what is left once
  // both carriage returns are gone. The last line ends in a carriage return with no line feed.
  write_gz("a.grm.gz", "1\t1\t1\t1\r\n2\t1\t0\t0.5\r\r\n2\t2\t1\t2\r");
  bInfo info;
  std::vector<std::string> ids;
  testing::internal::CaptureStdout();
  read_grm_gz(&info, "a", ids, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "Warning: 2\t1\t0\t0.5\n");
  EXPECT_EQ(info.grm(1, 0), 0.5);
  EXPECT_EQ(info.grm(1, 1), 2.0);
}

// Faults mended: a truncated .grm.gz used to be read with the missing pairs
// as 0 (now refused unless the data set works within families), and an ID
// listed twice is refused by the rule of init_keep also when the data set
// already has individuals.
TEST_F(GrmFilesDeathTest, RefusesTruncatedTextAndRepeatedIds) {
  InTempDir dir("grm_gz_short");
  write_file("a.grm.id", "f1 i1\nf2 i2\nf3 i3\n");
  const std::string all = kThreeByThree;
  // Cuts the text before the last pair, leaving five of the six lines.
  write_gz("a.grm.gz", all.substr(0, all.rfind("3\t3")));
  bInfo info;
  std::vector<std::string> ids;
  VARN_EXPECT_FATAL(read_grm_gz(&info, "a", ids, false),
                    "Error: there are 5 lines in the a\\.grm\\.gz file\\. The expected number of "
                    "lines is 6\\.");
  bInfo family;
  // Working within families, absent pairs are accepted and stay 0, while those present are read as
  // usual.
  family.within_family = true;
  testing::internal::CaptureStdout();
  read_grm_gz(&family, "a", ids, false);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(family.grm(2, 2), 0.0);
  EXPECT_DOUBLE_EQ(family.grm(2, 1), 0.05);

  write_file("b.grm.id", "f1 i1\nf2 i2\nf1 i1\n");
  VARN_EXPECT_FATAL(read_grm_id(&info, "b", ids), "Error: Duplicate individual ID found: \"f1\ti1\"\\.");
  bInfo has;
  has.indi_fid = {"f1"};
  has.indi_iid = {"i1"};
  has.indi_count = 1;
  init_keep(&has);
  // The repeat is refused even though f1 i1 is a known individual and f2 i2 is not.
  VARN_EXPECT_FATAL(read_grm_id(&has, "b", ids), "Error: Duplicate individual ID found: \"f1\ti1\"\\.");
}

TEST_F(GrmFilesDeathTest, RefusesBadLinesAndMissingOrShortFiles) {
  InTempDir dir("grm_bad");
  write_file("a.grm.id", "f1 i1\nf2 i2\nf3 i3\n");
  const std::string prefix =
      "Error: failed to read \\[a\\.grm\\.gz\\]\\. The format of the GRM file has been changed\\?\n"
      "Error occurs in line:\n";
  // In turn: a column above the diagonal, a row beyond the three IDs, a column below 1, a fifth
  // field, a count that is not a number, a missing value and an empty line.
  const char* bad[] = {"2\t3\t9\t0.25", "4\t1\t9\t0.25", "2\t0\t9\t0.25", "2\t1\t9\t0.25\t7",
                       "2\t1\tnine\t0.25", "2\t1\t9", ""};
  for (const char* line : bad) {
    std::string text = kThreeByThree;
    text.replace(text.find("2\t1\t9\t0.25"), 10, line);
    write_gz("a.grm.gz", text);
    bInfo info;
    std::vector<std::string> ids;
    // The line becomes part of a regular expression as it stands, so a new case with brackets or
    // other special characters would need escaping.
    VARN_EXPECT_FATAL(read_grm_gz(&info, "a", ids, false), prefix + line + "\n");
  }
  bInfo info;
  std::vector<std::string> ids;
  VARN_EXPECT_FATAL(read_grm_gz(&info, "none", ids, false),
                    "Error: can not open the file \\[none\\.grm\\.id\\] to read\\.");
  write_file("c.grm.id", "f1 i1\nf2\n");
  VARN_EXPECT_FATAL(read_grm_id(&info, "c", ids),
                    "Error: line 2 of the file \\[c\\.grm\\.id\\] holds only one ID; each line "
                    "needs the family ID and the individual ID\\.");
  // A line longer than the buffer is quoted by its first 200 bytes; a
  // damaged stream ends the run with zlib's account of it.
  write_gz("a.grm.gz", std::string(400000, 'x') + "\n1\t1\t1\t1\n");
  VARN_EXPECT_FATAL(read_grm_gz(&info, "a", ids, false), "Error occurs in line:\nx{200}\\.\\.\\.\n");
  write_gz("a.grm.gz", kThreeByThree);
  const std::string whole = testing_support::read_file("a.grm.gz");
  // A gzip stream ends with eight bytes of checksum and length. Without them the text itself can
  // still be unpacked, and the damage shows only at the end.
  write_file("a.grm.gz", whole.substr(0, whole.size() - 8));
  VARN_EXPECT_FATAL(read_grm_gz(&info, "a", ids, false), "Error occurs in line:\n\\(read error: ");
  std::remove("a.grm.gz");
  VARN_EXPECT_FATAL(read_grm_gz(&info, "a", ids, false), "ERROR: Couldn't open file a\\.grm\\.gz");
  // Five values, where three IDs need six.
  write_file("a.grm.bin", float_bytes({1, 0.5f, 2, 0.25f, -0.125f}));
  VARN_EXPECT_FATAL(read_grm_bin(&info, "a", ids, false, true),
                    "Error: the size of the \\[a\\.grm\\.bin\\] file is incomplete\\?");
  // Fault mended: values after the triangle of the IDs were ignored, so
  // an ID file that had lost a line was read against the wrong entries.
  write_file("a.grm.bin", float_bytes({1, 0.5f, 2, 0.25f, -0.125f, 3, 99}));
  // Whole triangles hold 1, 3, 6 or 10 values, so 7 fits no number of individuals, and the message
  // says so.
  VARN_EXPECT_FATAL(read_grm_bin(&info, "a", ids, false, true),
                    "Error: a\\.grm\\.bin holds 7 values \\(no whole lower triangle\\), but the 3 "
                    "individuals of a\\.grm\\.id need 6");
  // The matrix file now has the right size, so the run gets as far as the absent counts file.
  write_file("a.grm.bin", float_bytes({1, 0.5f, 2, 0.25f, -0.125f, 3}));
  VARN_EXPECT_FATAL(read_grm_bin(&info, "a", ids, false, false),
                    "Error: can not open the file \\[a\\.grm\\.N\\.bin\\] to read\\.");
}
