/*
 * Checks the reading and writing of ORM file sets: the .orm.id list, the binary .orm.bin and
 * .orm.N.bin triangles, and the .orm.gz text form. The fixture holds a 3 x 3 matrix with its
 * counts; tests write it with output_grm and read it back with read_grm, or write damaged files by
 * hand and expect a fatal message. The ID list comes first in each read, because its length n
 * fixes the n(n+1)/2 entries that the matrix files must supply.
 */
#include "omics/data/orm_files.h"

#include <gtest/gtest.h>

#include <limits>
#include <unistd.h>

#include <string>
#include <vector>

#include "small_data_test.h"

using namespace EFILE;
using omics_test::float_bytes;
using omics_test::InTempDir;
using omics_test::make_tables;
using omics_test::SmallDataTest;
using omics_test::words;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// Each test starts from the same small matrix and has a directory of its own, so the short file
// prefixes cannot collide between tests.
class OrmFiles : public SmallDataTest {
 protected:
  // Three individuals F0 I0 .. F2 I2 with a small ORM and its N.
  void SetUp() override {
    SmallDataTest::SetUp();
    make_tables(&info, 3, 1);
    info.orm.resize(3, 3);
    // All entries but 0.1 are exact as 32-bit floats, so 0.1 is the one that shows the rounding of
    // the binary form.
    info.orm << 1.25, 0.5, -0.125, 0.5, 0.75, 0.1, -0.125, 0.1, 2;
    info.orm_n.resize(3, 3);
    // The pairs have the distinct counts 30, 20 and 10, so an entry written to the wrong place
    // shows up in the comparison.
    info.orm_n << 40, 30, 20, 30, 40, 10, 20, 10, 40;
  }
  // Reads prefix P into a fresh data set.
  eInfo read(const std::string& prefix, bool binary, bool skip_n = false) {
    // The target starts without individuals, so its table is built from the ID file instead of
    // being narrowed by it. The key check below makes each round trip cover the FID:IID keys as
    // well.
    eInfo back;
    std::vector<std::string> ids;
    quiet([&] { read_grm(&back, prefix, ids, true, false, skip_n, binary); });
    EXPECT_EQ(ids, words("F0:I0 F1:I1 F2:I2"));
    return back;
  }
  // Constructed with the fixture, hence before SetUp; it enters the directory, and its destructor
  // goes back and removes the tree.
  InTempDir dir{"ormfiles"};
};
using OrmFilesDeathTest = OrmFiles;

}  // namespace

TEST_F(OrmFiles, BinaryFormLayoutAndRoundTrip) {
  std::string out = quiet([&] { output_grm(&info, dir.file("x"), true); });
  // Lower triangle row by row: (0,0), (1,0), (1,1), (2,0), (2,1), (2,2).
  EXPECT_EQ(read_file(dir.file("x.orm.bin")), float_bytes({1.25f, 0.5f, 0.75f, -0.125f, 0.1f, 2.0f}));
  // The counts follow the same order as the values: 40 for (0,0), 30 and 40 for row 1, then 20, 10
  // and 40 for row 2.
  EXPECT_EQ(read_file(dir.file("x.orm.N.bin")), float_bytes({40, 30, 40, 20, 10, 40}));
  EXPECT_EQ(read_file(dir.file("x.orm.id")), "F0\tI0\nF1\tI1\nF2\tI2\n");
  EXPECT_CONTAINS(out, "ORM of 3 individuals has been saved in the file [" + dir.file("x.orm.bin") +
                           "] (in binary format).\n");
  EXPECT_CONTAINS(out, "IDs for the ORM file " + dir.file("x.orm.bin") + " have been saved in the file " +
                           dir.file("x.orm.id") + ".\n");

  eInfo back = read(dir.file("x"), true);
  // The file keeps floats, so the expected matrix takes the same trip through float; after that
  // the comparison can be exact.
  EXPECT_EQ(back.orm, info.orm.cast<float>().cast<double>());
  EXPECT_EQ(back.orm_n, info.orm_n);
  EXPECT_EQ(back.indi_keep, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(back.indi_iid, words("I0 I1 I2"));

  // Skipping N leaves orm_n empty rather than filled with zeros, which is how later code can tell
  // that the counts are absent.
  eInfo no_n = read(dir.file("x"), true, true);
  EXPECT_EQ(no_n.orm_n.rows(), 0);
}

// Rows are gathered in tiles of 16 individuals: 150 of them make nine whole
// tiles and a part one, each value in its row-by-row place; 3,000 are
// gathered and written in several runs of rows (some 2 MiB of floats each).
TEST_F(OrmFiles, BinaryLowerTriangleAcrossTiles) {
  // 150 is 9 * 16 + 6, so the last tile holds six rows. 3,000 individuals give 3000 * 3001 / 2 =
  // 4,501,500 floats, about 17 MiB, hence several runs.
  for (const int n : {150, 3000}) {
    SCOPED_TRACE(n);
    make_tables(&info, n, 1);
    info.orm.resize(n, n);
    info.orm_n.resize(n, n);
    std::vector<float> triangle, counts;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // The upper triangle holds -1, so a value taken from the wrong side is noticed. The
        // largest entry, 2999 * 1000 + 2999 = 3,001,999, lies below 2^24 and is therefore exact as
        // a float.
        info.orm(i, j) = i >= j ? i * 1000 + j : -1;
        // Row and column swap their weights here: entry (149, 3) is 149003 in the matrix but 3149
        // in the counts, so mixing up the two matrices cannot pass.
        info.orm_n(i, j) = static_cast<float>(i >= j ? j * 1000 + i : -1);
        if (j > i) continue;
        triangle.push_back(static_cast<float>(i * 1000 + j));
        counts.push_back(static_cast<float>(j * 1000 + i));
      }
    quiet([&] { output_grm(&info, dir.file("t"), true); });
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of raw bytes.
    EXPECT_TRUE(read_file(dir.file("t.orm.bin")) == float_bytes(triangle));
    EXPECT_TRUE(read_file(dir.file("t.orm.N.bin")) == float_bytes(counts));
  }
}

TEST_F(OrmFilesDeathTest, BinaryFormFailures) {
  write_file(dir.file("s.orm.id"), "F0 I0\nF1 I1\nF2 I2\n");
  // Three individuals need 3 * 4 / 2 = 6 values; the file has five. N is skipped in the call, so
  // no count file is required.
  write_file(dir.file("s.orm.bin"), float_bytes({1, 2, 3, 4, 5}));
  std::vector<std::string> ids;
  VARN_EXPECT_FATAL(read_grm(&info, dir.file("s"), ids, false, false, true, true),
                    "Error: the size of the .*s.orm.bin file is incomplete\\?");
  // The duplicate check needs an empty table: when individuals are already known, a repeated key
  // is accepted, as IdListNarrowsAnExistingTable shows.
  eInfo fresh;
  write_file(dir.file("d.orm.id"), "F0 I0\nF0 I0\n");
  VARN_EXPECT_FATAL(read_grm(&fresh, dir.file("d"), ids, false, true, true, true),
                    "Error: Duplicate individual ID found: F0\tI0");
  // saving_without_n_is_refused: an ORM read without its N is not written
  // back in binary form with an empty N file.
  info.orm_n.resize(0, 0);
  VARN_EXPECT_FATAL(output_grm(&info, dir.file("n"), true),
                    "Error: the ORM has no numbers of probes per pair of individuals");
  // The refusal has to come before the matrix file is opened, or a partial file set would be left
  // behind.
  EXPECT_FALSE(file_exists(dir.file("n.orm.bin")));
}

TEST_F(OrmFilesDeathTest, failed_writes_are_fatal) {
  // Every write of the ORM files is checked: /dev/full takes the bytes and
  // fails them.
  ASSERT_EQ(symlink("/dev/full", dir.file("full.orm.bin").c_str()), 0);
  VARN_EXPECT_FATAL(output_grm(&info, dir.file("full"), true), "Error: Fail to write file .*full.orm.bin");
  // Here the matrix file is an ordinary one and only the ID file fails, so the error must name the
  // ID file. So few bytes may sit in a buffer until the flush or close, which makes those results
  // matter too.
  ASSERT_EQ(symlink("/dev/full", dir.file("ids.orm.id").c_str()), 0);
  VARN_EXPECT_FATAL(output_grm(&info, dir.file("ids"), true), "Error: Fail to write file .*ids.orm.id");
  ASSERT_EQ(symlink("/dev/full", dir.file("text.orm.gz").c_str()), 0);
  VARN_EXPECT_FATAL(output_grm(&info, dir.file("text"), false), "Error: Fail to write file .*text.orm.gz");
}

TEST_F(OrmFiles, ReadersReportTheirFiles) {
  quiet([&] { output_grm(&info, dir.file("r"), true); });
  const std::string p = dir.file("r");
  eInfo back;
  std::vector<std::string> ids;
  std::string out = quiet([&] { read_grm(&back, p, ids, true, false, false, true); });
  // Comparing the whole output fixes the order of the steps as well as their wording: IDs, matrix,
  // counts, then the summary.
  EXPECT_EQ(out, "Reading IDs of the ORM from " + p + ".orm.id.\n3  IDs read from " + p +
                     ".orm.id.\nReading the ORM from " + p +
                     ".orm.bin.\nReading the number of SNPs for the ORM from " + p +
                     ".orm.N.bin.\nORM for 3 individuals are included from " + p + ".orm.bin.\n");
  // Without the report flag the ID reader says nothing.
  eInfo quiet_ids;
  // The result is empty altogether: with the fifth argument true, the lines about the matrix and
  // the counts are missing too.
  EXPECT_EQ(quiet([&] { read_grm(&quiet_ids, p, ids, false, true, false, true); }), "");
}

TEST_F(OrmFilesDeathTest, IdLineWithOneWordAndMissingFilesAreFatal) {
  // The second line has a family ID only; the message counts lines from 1.
  write_file(dir.file("one.orm.id"), "F0 I0\nF1\n");
  std::vector<std::string> ids;
  eInfo fresh;
  VARN_EXPECT_FATAL(read_grm_id(&fresh, dir.file("one"), ids, false),
                    "Error: line 2 of .*one.orm.id holds a family ID without an individual ID\\.");
  VARN_EXPECT_FATAL(read_grm_id(&fresh, dir.file("none"), ids, false),
                    "Error: can not open the file .*none.orm.id to read\\.");
  write_file(dir.file("nn.orm.id"), "F0 I0\n");
  // One value is the complete triangle of one individual, so the matrix file passes and the read
  // gets as far as the absent count file.
  write_file(dir.file("nn.orm.bin"), float_bytes({1}));
  VARN_EXPECT_FATAL(read_grm(&fresh, dir.file("nn"), ids, false, false, false, true),
                    "Error: can not open the file .*nn.orm.N.bin to read\\.");
}

TEST_F(OrmFiles, IdListNarrowsAnExistingTable) {
  // With individuals already known, the file keeps those it lists; a
  // repeated key keeps its individual.
  write_file(dir.file("k.orm.id"), "F2 I2 extra\n\nF0   I0\nF2\tI2\nFX IX\n");
  std::vector<std::string> ids;
  // The return value counts the lines that hold IDs, including the repeated F2 and the unknown FX,
  // but not the blank line. It is therefore not the number of individuals kept, which is two.
  EXPECT_EQ(read_grm_id(&info, dir.file("k"), ids, false), 4);
  // The keep list follows the table order, not the file order, which names F2 first. Narrowing
  // changes only this list; the table keeps its three rows.
  EXPECT_EQ(info.indi_keep, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(info.indi_count, 3u);
}

TEST_F(OrmFiles, TextFormLinesAndRoundTrip) {
  std::string out = quiet([&] { output_grm(&info, dir.file("t"), false); });
  EXPECT_CONTAINS(out, "Saving the omics relationship matrix to the file [" + dir.file("t.orm.gz") +
                           "] (in compressed text format).\n");
  eInfo back = read(dir.file("t"), false);
  // The text form prints seven significant digits, as in 5.000000e-01, so values are compared with
  // a tolerance while the small whole counts match exactly.
  EXPECT_TRUE(back.orm.isApprox(info.orm, 1e-7));
  EXPECT_EQ(back.orm_n, info.orm_n);

  // Without N the third column is "0": read back, every off-diagonal line
  // is then warned about, the warning quoting the line.
  info.orm_n.resize(0, 0);
  // Unlike the binary form, the text form may be saved without counts.
  quiet([&] { output_grm(&info, dir.file("z"), false); });
  eInfo zeros;
  std::vector<std::string> ids;
  out = quiet([&] { read_grm(&zeros, dir.file("z"), ids, false, false, false, false); });
  // The columns are row, column, N and value, with individuals numbered from 1, so this line is
  // the entry orm(1, 0).
  EXPECT_CONTAINS(out, "Warning: 2\t1\t0\t5.000000e-01.\n");
  EXPECT_EQ(zeros.orm_n, Eigen::MatrixXf::Zero(3, 3));
  EXPECT_DOUBLE_EQ(zeros.orm(1, 0), 0.5);
}

TEST_F(OrmFiles, TextLineWithZeroNIsWarnedAndStored) {
  write_file(dir.file("w.orm.id"), "F0 I0\nF1 I1\nF2 I2\n");
  write_file(dir.file("w.orm.gz"),
             "1\t1\t1\t1\n2\t1\t1\t0\n2\t2\t1\t1\n3\t1\t0\t0.5\n3\t2\t1\t0\n3\t3\t1\t1\n");
  eInfo back;
  std::vector<std::string> ids;
  std::string out = quiet([&] { read_grm(&back, dir.file("w"), ids, false, false, false, false); });
  EXPECT_CONTAINS(out, "Warning: 3\t1\t0\t0.5.\n");
  // The file gives the pair once, as row 3 and column 1; the reader must fill both triangles with
  // it.
  EXPECT_EQ(back.orm(0, 2), 0.5);
  EXPECT_EQ(back.orm(2, 0), 0.5);
  EXPECT_EQ(back.orm_n(0, 2), 0.0f);
}

// A text line loses one line feed and one carriage return; a further
// carriage return stays in the line (it still separates the columns).
TEST_F(OrmFiles, TextLinesLoseOneLineEnd) {
  write_file(dir.file("cr.orm.id"), "F0 I0\nF1 I1\n");
  // The second line ends in two carriage returns, of which one is removed and one reappears in the
  // warning. The last line has no line feed at all and must still be read.
  write_file(dir.file("cr.orm.gz"), "1\t1\t1\t1\r\n2\t1\t0\t0.5\r\r\n2\t2\t1\t2");
  eInfo back;
  std::vector<std::string> ids;
  std::string out = quiet([&] { read_grm(&back, dir.file("cr"), ids, false, false, false, false); });
  EXPECT_CONTAINS(out, "Warning: 2\t1\t0\t0.5\r.\n");
  EXPECT_EQ(back.orm(1, 0), 0.5);
  EXPECT_EQ(back.orm(1, 1), 2.0);
}

TEST_F(OrmFilesDeathTest, TextLineLongerThanTheBufferIsQuotedWhole) {
  write_file(dir.file("long.orm.id"), "F0 I0\n");
  // The first line is a single word of 400,000 characters without the four columns, so the read
  // must end there and never accept the valid line after it.
  write_file(dir.file("long.orm.gz"), std::string(400000, 'x') + "\n1\t1\t1\t1\n");
  eInfo back;
  std::vector<std::string> ids;
  VARN_EXPECT_FATAL(read_grm(&back, dir.file("long"), ids, false, false, false, false),
                    "Error occurs in line:\nx{1000}");
}

TEST_F(OrmFilesDeathTest, TextFormRejectsMalformedLines) {
  write_file(dir.file("b.orm.id"), "F0 I0\nF1 I1\nF2 I2\n");
  const char* prefix_message = "Error: failed to read \\[.*b.orm.gz\\]. The format of the ORM file has been changed\\?\n"
                               "Error occurs in line:\n";
  // In turn: a column beyond its row, a row beyond the three individuals, a column of 0, an empty
  // line, five columns, a column that is no number, and three columns. Each follows a valid first
  // line, so the quoted text must be that of the second.
  for (const char* line : {"1\t2\t1\t1", "4\t1\t1\t1", "1\t0\t1\t1", "", "2\t1\t1\t1\t1", "2\tx\t1\t1",
                           "2\t1\t1"}) {
    SCOPED_TRACE(line);
    write_file(dir.file("b.orm.gz"), std::string("1\t1\t1\t1\n") + line + "\n");
    eInfo back;
    std::vector<std::string> ids;
    VARN_EXPECT_FATAL(read_grm(&back, dir.file("b"), ids, false, false, false, false),
                      std::string(prefix_message) + line + "\n");
  }
  // Both lines are well formed, so only the count is wrong: three individuals need 3 * 4 / 2 = 6
  // lines.
  write_file(dir.file("b.orm.gz"), "1\t1\t1\t1\n2\t1\t1\t1\n");
  eInfo back;
  std::vector<std::string> ids;
  VARN_EXPECT_FATAL(read_grm(&back, dir.file("b"), ids, false, false, false, false),
                    "Error: there are 2 lines in the .*b.orm.gz file. The expected number of lines is 6");
}

// Fault mended: a matrix file whose size did not match its ID file was read
// as far as the IDs went (the extra values ignored), so an ID file that had
// lost a line paired every later entry with the wrong individuals. Each
// file of the set must hold exactly the triangle of the IDs.
TEST_F(OrmFilesDeathTest, MatrixFilesThatDoNotMatchTheirIdFileAreRefused) {
  // A triangle of three individuals has 6 values and one of four has 10; the cases below pair
  // these with an ID file of three lines.
  const std::vector<float> three = {1, 0.5, 1, 0.25, 0.5, 1};
  const std::vector<float> four = {1, 0.5, 1, 0.25, 0.5, 1, 0.1, 0.2, 0.3, 1};
  struct Case {
    const char* name;
    std::string ids, bin, n_bin;
    bool binary;
    std::string message;
  };
  const std::string id3 = "F0 I0\nF1 I1\nF2 I2\n";
  // This makes seven values, which is the triangle of no number of individuals: three need 6 and
  // four need 10. The message can therefore name no matching size, whereas for 10 values it can
  // say four.
  std::string extra = float_bytes(three);
  extra += float_bytes({9});
  const Case cases[] = {
      {"one value too many", id3, extra, float_bytes(three), true,
       "m.orm.bin holds 7 values \\(no whole lower triangle\\), but the 3 individuals of "
       ".*m.orm.id need 6: the ID file and the matrix do not belong together"},
      {"an ID line lost", id3, float_bytes(four), float_bytes(four), true,
       "m.orm.bin holds 10 values \\(the lower triangle of 4 individuals\\), but the 3 "
       "individuals of .*m.orm.id need 6"},
      {"one value short", id3, float_bytes({1, 0.5, 1, 0.25, 0.5}), float_bytes(three), true,
       "Error: the size of the .*m.orm.bin file is incomplete\\?\nError: .*m.orm.bin holds 5 "
       "values \\(no whole lower triangle\\), but the 3 individuals"},
      {"a count file of another size", id3, float_bytes(three), float_bytes(four), true,
       "m.orm.N.bin holds 10 values \\(the lower triangle of 4 individuals\\)"},
      {"bytes that are no whole value", id3, float_bytes(three) + "x", float_bytes(three), true,
       "m.orm.bin holds 25 bytes, not a whole number of 4-byte values"},
      {"a text line beyond the IDs", id3, "", "", false,
       "Error occurs in line:\n4\t1\t1\t1\nError: the line names individual 4, but .*m.orm.id "
       "lists 3 individuals"},
      {"an empty ID file", "", float_bytes(three), float_bytes(three), true,
       "Error: no individual found in gene expression / methylation data.\nError: the ID file "
       ".*m.orm.id lists no individual \\(it is empty\\)"},
  };
  // Every case rewrites the whole set under the same prefix, so nothing remains from the case
  // before; the binary flag decides whether the .gz or the .bin files are read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("m.orm.id"), c.ids);
    write_file(dir.file("m.orm.bin"), c.bin);
    write_file(dir.file("m.orm.N.bin"), c.n_bin);
    write_file(dir.file("m.orm.gz"), "1\t1\t1\t1\n4\t1\t1\t1\n");
    // A new table for each case keeps the ID file the sole source of the number of individuals.
    eInfo back;
    std::vector<std::string> ids;
    VARN_EXPECT_FATAL(read_grm(&back, dir.file("m"), ids, false, false, false, c.binary), c.message);
  }
}

// Fault mended: a NaN or an infinity in a relationship matrix was read as a
// value and ended a fit far from its cause, or was copied into a new file.
TEST_F(OrmFilesDeathTest, ValuesThatAreNotFiniteNameTheirPair) {
  write_file(dir.file("v.orm.id"), "F0 I0\nF1 I1\n");
  write_file(dir.file("v.orm.gz"), "1\t1\t5\t1\n2\t1\t5\tnan\n2\t2\t5\t1\n");
  std::vector<std::string> ids;
  eInfo text;
  VARN_EXPECT_FATAL(read_grm(&text, dir.file("v"), ids, false, false, false, false),
                    "Error: the entry of the individuals 2 and 1 \\(lines of the ID file\\) in .*v.orm.gz "
                    "is nan, not a finite number");
  // Here the value is finite and the count is not: the third column is checked as strictly as the
  // fourth.
  write_file(dir.file("v.orm.gz"), "1\t1\t5\t1\n2\t1\tinf\t0.5\n2\t2\t5\t1\n");
  VARN_EXPECT_FATAL(read_grm(&text, dir.file("v"), ids, false, false, false, false),
                    "individuals 2 and 1 .* is inf, not a finite number");
  const float inf = std::numeric_limits<float>::infinity();
  write_file(dir.file("v.orm.bin"), float_bytes({1, 0.5, 1}));
  // The third value in row order is the diagonal entry of individual 2, hence the pair 2 and 2.
  // The matrix file itself is finite, so the message has to name the N file.
  write_file(dir.file("v.orm.N.bin"), float_bytes({5, 5, -inf}));
  eInfo binary;
  VARN_EXPECT_FATAL(read_grm(&binary, dir.file("v"), ids, false, false, false, true),
                    "individuals 2 and 2 .* in .*v.orm.N.bin is -inf, not a finite number");
}

TEST_F(OrmFiles, WithinFamilyTextMayOmitPairs) {
  write_file(dir.file("f.orm.id"), "F0 I0\nF1 I1\nF2 I2\n");
  write_file(dir.file("f.orm.gz"), "1\t1\t5\t1\n3\t3\t5\t1\n");
  eInfo back;
  // This must be set before the read. It lifts the demand for a line per pair: two lines are
  // accepted here, though three individuals otherwise need six.
  back.within_family = true;
  std::vector<std::string> ids;
  quiet([&] { read_grm(&back, dir.file("f"), ids, false, false, false, false); });
  EXPECT_EQ(back.orm(2, 2), 1.0);
  // Individual 2 has no line, not even for its diagonal, and an omitted entry reads as 0.
  EXPECT_EQ(back.orm(1, 1), 0.0);
}
