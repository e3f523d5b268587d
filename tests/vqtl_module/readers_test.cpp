// The module's compact PLINK and BOD readers on small hand-made files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "vqtl_module/bod_reader.h"
#include "vqtl_module/chromosome_codes.h"
#include "vqtl_module/plink_reader.h"

using namespace testing_support;

namespace {

// Writes small genotype and omics sets into a fresh temporary directory, opens them by prefix and
// compares what comes back with values worked out by hand. The write helpers produce the files,
// the open helpers return the status together with the captured stderr, and the tests then pull
// table lines and value blocks through the handle. Broken sets are made by spoiling one member or
// one header field, and each must give its own status and message. Counts and file sizes are
// checked on opening, while a bad value inside a table line shows up only when that line is read.
class CompactReaders : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("vqtl_readers"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // A PLINK set of five individuals and two variants: variant 0 is the
  // bytes 0x1B 0xFF (codes 0 1 4 2 and a last byte whose padding is
  // dropped), variant 1 all 2 copies.
  void write_plink(const std::string& fam, const std::string& bim,
                   std::string bed = std::string("\x6c\x1b\x01\x1b\xff\x00\x00", 7)) {
    write_file(at("g.fam"), fam);
    write_file(at("g.bim"), bim);
    write_file(at("g.bed"), bed);
  }
  int open_plink(plinkfile* h, std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    int status = plinkopen(h, at("g").c_str());
    std::string text = ::testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return status;
  }

  // A BOD set of two individuals and two probes.
  void write_bod(const std::string& oii, const std::string& opi, uint8_t value_type = 2,
                 uint32_t indiv = 2, uint32_t probes = 2, int values = 4) {
    write_file(at("e.oii"), oii);
    write_file(at("e.opi"), opi);
    // The header is 12 bytes: the value type in byte 0, the number of individuals in bytes 4 to 7
    // and the number of probes in bytes 8 to 11. The values follow as 8-byte doubles, probe after
    // probe.
    std::string bod(12, '\0');
    bod[0] = static_cast<char>(value_type);
    std::memcpy(&bod[4], &indiv, 4);
    std::memcpy(&bod[8], &probes, 4);
    // The number of values is independent of the header counts, so a test can write a file that is
    // too short. By default they are 1.5, 2.5 for probe 0 and 3.5, 4.5 for probe 1.
    for (int k = 0; k < values; ++k) {
      double v = 1.5 + k;
      bod.append(reinterpret_cast<const char*>(&v), 8);
    }
    write_file(at("e.bod"), bod);
  }
  int open_bod(bodfile* h, std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    int status = bodfileopen(h, at("e").c_str());
    std::string text = ::testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return status;
  }

  std::string dir_;
};

// Sex and phenotype mix codes, NA, -9 and a decimal on purpose, and the last line has no line
// feed.
const char kFam[] = "f1 i1 0 0 1 1.734\nf2 i2 0 0 2 -9\nf3 i3 0 0 NA 2\nf4 i4 0 0 1 NA\nf5 i5 0 0 2 0";
// The first allele has 20 letters, more than the record holds itself, and the second line ends in
// a carriage return and a line feed.
const char kBim[] =
    "23\tv0\t0.5\t100\tACGTACGTACGTACGTACGT\tA\nX\tv1\t0\tNA\tC\tG\r\n";

TEST_F(CompactReaders, PlinkSetDecodesCodesAndKeepsWholeAlleles) {
  write_plink(kFam, kBim);
  plinkfile h;
  std::string err;
  ASSERT_EQ(open_plink(&h, &err), PLINK_OK);
  // The .fam's last line has no line feed: counted, with one warning.
  EXPECT_EQ(err, "Warning, file not end by new line character.\n");
  EXPECT_EQ(h.fam_count, 5u);
  EXPECT_EQ(h.bim_count, 2u);
  // Four individuals fit in a byte, so five need two bytes per variant.
  EXPECT_EQ(h.raw_len, 2u);
  EXPECT_EQ(h.long_allele_count, 1u);

  std::vector<famrec> fam(5);
  EXPECT_EQ(famreadlines(&h, fam.data(), 5), 5);  // a quantitative phenotype is fine
  EXPECT_STREQ(fam[4].iid, "i5");
  // A sex of NA is read as 0, not refused.
  EXPECT_EQ(fam[2].sex, 0);
  EXPECT_EQ(fam[2].pheno, 2);

  bimrec b0, b1;
  ASSERT_EQ(bimreadline(&h, &b0), PlinkRead::ok);
  ASSERT_EQ(bimreadline(&h, &b1), PlinkRead::ok);
  EXPECT_EQ(b0.chr, VQTL_CHR_X);  // 23 and X are one chromosome
  EXPECT_EQ(b1.chr, VQTL_CHR_X);
  // The record keeps the first 16 letters; the whole allele has to be fetched through
  // plink_allele_text with the variant's index, here 0.
  EXPECT_STREQ(b0.a1, "ACGTACGTACGTACGT");
  EXPECT_STREQ(plink_allele_text(&h, &b0, 0, 1), "ACGTACGTACGTACGTACGT");
  EXPECT_STREQ(plink_allele_text(&h, &b0, 0, 2), "A");
  // A position of NA becomes 0.
  EXPECT_EQ(b1.bp, 0);
  EXPECT_STREQ(b1.a2, "G\r");  // only the line feed is dropped
  EXPECT_EQ(bimreadline(&h, &b1), PlinkRead::end);

  std::vector<uint8_t> codes(10);
  ASSERT_EQ(bedloaddata_n(&h, codes.data(), 10, 0, 2), PlinkRead::ok);
  // Pairs of bits are taken from the low end. 0x1B is 00 01 10 11, read as 11, 10, 01, 00, which
  // gives 0, 1, 4, 2 with 4 for missing. The low pair of 0xFF gives the fifth individual's 0, and
  // the zero bytes of variant 1 give 2 throughout.
  EXPECT_EQ(codes, (std::vector<uint8_t>{0, 1, 4, 2, 0, 2, 2, 2, 2, 2}));
  // Only the listed individuals, in the listed order.
  const uint32_t rows[] = {3, 0, 4};
  std::vector<uint8_t> picked(6);
  ASSERT_EQ(bedloaddata_rows(&h, picked.data(), 0, 2, rows, 3), PlinkRead::ok);
  // Variant 0 decodes to 0 1 4 2 0, so individuals 3, 0 and 4 give 2, 0, 0.
  EXPECT_EQ(picked, (std::vector<uint8_t>{2, 0, 0, 2, 2, 2}));
  ::testing::internal::CaptureStderr();
  // The buffer length must be exactly individuals times variants, 5 x 2 = 10.
  EXPECT_EQ(bedloaddata_n(&h, codes.data(), 9, 0, 2), PlinkRead::failed);  // length mismatch
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "bed data length error.\n");
  EXPECT_EQ(plinkclose(&h), 0);
}

TEST_F(CompactReaders, PlinkSetsThatFailToOpen) {
  struct Case {
    std::string fam, bim, bed;
    int status;
    const char* message;
  };
  // The length is given because the bytes contain zeros, which would end a plain C string early.
  // The right size is 3 leading bytes plus 2 variants of 2 bytes, 7 in all; the size cases below
  // use 6 and 8.
  const std::string bed(std::string("\x6c\x1b\x01\x1b\xff\x00\x00", 7));
  // The .bim of the second row is separated by spaces, which the .fam allows but the .bim does
  // not.
  const Case cases[] = {
      {"", kBim, bed, PLINK_EMPTY, "fam file is empty.\n"},
      {kFam, "1 v0 0 100 A C\n", bed, PLINK_BIM_FIELDS, "split bim failed failed.\n"},
      {kFam, kBim, std::string("\x6c\x1b\x00\x1b\xff\x00\x00", 7), PLINK_BED_MAGIC,
       "bed file is not a variant-major plink 1 bed file.\n"},
      {kFam, kBim, bed.substr(0, 6), PLINK_BED_SIZE, "bed file size 6 does not match"},
      {kFam, kBim, bed + "x", PLINK_BED_SIZE, "bed file size 8 does not match"},
      {kFam, kBim, "\x6c", PLINK_SHORT, "read megic num failed.\n"},
  };
  for (const Case& c : cases) {
    write_plink(c.fam, c.bim, c.bed);
    plinkfile h;
    std::string err;
    EXPECT_EQ(open_plink(&h, &err), c.status) << c.message;
    // Searched for rather than compared whole, since kFam can add its line feed warning and the
    // size messages go on after the part given here.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Called after a failed open as well, so plinkopen has to leave the handle fit for closing
    // wherever it stops.
    plinkclose(&h);
  }
}

TEST_F(CompactReaders, BadTableLinesAreRefused) {
  write_plink("f1 i1 0 0 3x 1\nf2 i2 0 0 1 1\nf3 i3 0 0 1 1\nf4 i4 0 0 1 1\nf5 i5 0 0 1 1\n",
              "chr1\tv0\t0\t100\tA\tC\n1\tv1\t0\t1x\tA\tC\n");
  plinkfile h;
  // Opening succeeds because every line has the right number of fields; the bad sex, chromosome
  // and position are found on reading.
  ASSERT_EQ(open_plink(&h), PLINK_OK);
  famrec f;
  bimrec b;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(famreadline(&h, &f), PlinkRead::failed);
  EXPECT_EQ(bimreadline(&h, &b), PlinkRead::failed);
  // A refused line is still used up: this call reports the position of line two, not the
  // chromosome of line one again.
  EXPECT_EQ(bimreadline(&h, &b), PlinkRead::failed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sex field is not recognized.\nchrom not reganized.\nbim pos not recognized.\n");
  plinkclose(&h);
}

TEST_F(CompactReaders, ChromosomeCodes) {
  struct Case {
    const char* text;
    bool ok;
    int32_t code;
    const char* written;
  };
  // Numbers and letters for the same chromosome share one code and are written back as letters, so
  // "23" comes out as "X". NA is code 0, lower case and a "chr" prefix are refused, and 1234567890
  // is refused although it would fit in 32 bits.
  const Case cases[] = {{"1", true, 1, "1"},            {"23", true, VQTL_CHR_X, "X"},
                        {"X", true, VQTL_CHR_X, "X"},    {"24", true, VQTL_CHR_Y, "Y"},
                        {"MT", true, VQTL_CHR_MT, "MT"}, {"NA", true, 0, "0"},
                        {"300", true, 300, "300"},       {"x", false, 0, ""},
                        {"chr1", false, 0, ""},          {"1234567890", false, 0, ""}};
  for (const Case& c : cases) {
    // A start value that no case expects, so a parse that reports success without setting the code
    // is noticed.
    int32_t code = -99;
    EXPECT_EQ(vqtl_chrom_parse(c.text, &code), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(code, c.code) << c.text;
    char text[16];
    vqtl_chrom_text(code, text, sizeof text);
    EXPECT_STREQ(text, c.written);
  }
}

TEST_F(CompactReaders, BodSetReadsTablesAndValues) {
  write_bod("a 1 0 0 NA\nb 2 0 0 1\n", "X\tp1\t100\tG1\t+\n1\tp2\tNA\tNA\tNA\n");
  bodfile h;
  ASSERT_EQ(open_bod(&h), BOD_OK);
  std::vector<oiirec> oii(2);
  EXPECT_EQ(oiireadlines(&h, oii.data(), 2), 2);
  EXPECT_EQ(oii[0].sex, 0);
  EXPECT_STREQ(oii[1].fid, "b");
  opirec p;
  ASSERT_EQ(opireadline(&h, &p), BodRead::ok);
  EXPECT_EQ(p.chr, VQTL_CHR_X);
  // "+" is stored as 1 and, further down, NA as 0.
  EXPECT_EQ(p.orient, 1);
  ASSERT_EQ(opireadline(&h, &p), BodRead::ok);
  EXPECT_EQ(p.bp, 0);
  EXPECT_EQ(p.orient, 0);

  double v[4];
  // Both .opi lines have been read by now, so this puts the set back at its first probe.
  ASSERT_EQ(bodfileseek(&h, 0), BodValues::ok);
  // One read returns one probe, so the length is the number of individuals.
  ASSERT_EQ(bodreaddata(&h, v, 2), BodValues::ok);
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(v[1], 2.5);
  // The last probe alone, by direct seek: the position stays where it was.
  ASSERT_EQ(bodloaddata_n(&h, v, 2, 1, 1), BodValues::ok);
  EXPECT_EQ(v[0], 3.5);
  // Still 1, from the single bodreaddata above; the next sequential read therefore returns probe 1
  // and not the end.
  EXPECT_EQ(h.probe_pos, 1u);
  ASSERT_EQ(bodreaddata(&h, v, 2), BodValues::ok);
  EXPECT_EQ(v[1], 4.5);
  ASSERT_EQ(bodfileseek(&h, 1), BodValues::ok);
  ASSERT_EQ(bodreaddata(&h, v, 2), BodValues::ok);
  EXPECT_EQ(v[0], 3.5);
  EXPECT_EQ(opireadline(&h, &p), BodRead::ok);  // the .opi follows the seek
  EXPECT_STREQ(p.probe, "p2");
  EXPECT_EQ(opireadline(&h, &p), BodRead::end);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(bodreaddata(&h, v, 2), BodValues::short_read);  // past the last probe
  EXPECT_EQ(bodreaddata(&h, v, 3), BodValues::wrong_length);
  // This refusal prints nothing, which is why the captured text holds only the two lines of the
  // calls before it.
  EXPECT_EQ(bodfileseek(&h, 3), BodValues::failed);  // beyond the table
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "read bod file failed.\n"
            "alloced bod readline is not equal individual length.\n");
  // Loads 2 x 2 values from the start, whatever the failed calls did to the position.
  ASSERT_EQ(bodloaddata_all(&h, v, 4), BodValues::ok);
  EXPECT_EQ(v[3], 4.5);
  bodfileclose(&h);
}

TEST_F(CompactReaders, BodSetsThatFailAndBadLines) {
  const char* oii = "a 1 0 0 NA\nb 2 0 0 1\n";
  const char* opi = "1\tp1\t100\tG1\t+\n1\tp2\t5\tG2\t-\n";
  struct Case {
    uint8_t value_type;
    uint32_t indiv, probes;
    int values;
    int status;
    const char* message;
  };
  // The first two rows contradict the two-line tables in the header counts. In the last row the
  // header is right but only three values follow, 36 bytes where 12 + 4 x 8 = 44 are needed.
  const Case cases[] = {
      {2, 3, 2, 4, BOD_COUNTS, "individual number not consistent.\n"},
      {2, 2, 1, 4, BOD_COUNTS, "probe number not consistent.\n"},
      {3, 2, 2, 4, BOD_VALUE_TYPE, "value type unknow.\n"},
      {2, 2, 2, 3, BOD_SIZE, "bod file size does not match oii and opi"},
  };
  for (const Case& c : cases) {
    write_bod(oii, opi, c.value_type, c.indiv, c.probes, c.values);
    bodfile h;
    std::string err;
    EXPECT_EQ(open_bod(&h, &err), c.status) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    bodfileclose(&h);
  }
  // Unlike NA, a sex of -9 is an error in the .oii, and so is an orientation of "*".
  write_bod("a 1 0 0 -9\nb 2 0 0 1\n", "1\tp1\t100\tG1\t*\n1\tp2\t5\tG2\t-\n");
  bodfile h;
  ASSERT_EQ(open_bod(&h), BOD_OK);
  oiirec o;
  opirec p;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(oiireadline(&h, &o), BodRead::bad_value);
  EXPECT_EQ(opireadline(&h, &p), BodRead::bad_value);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sex field not recgnized.\noritation not recognized.\n");
  bodfileclose(&h);
}

// A member that cannot be read (a directory in its place) is a read error
// with its message, not an empty table; a member that is missing gets the
// reader's line and a line that names the file and the cause.
TEST_F(CompactReaders, MembersThatCannotBeOpenedOrReadAreNamed) {
  const std::string no_file = " to read (No such file or directory).\n";
  const struct {
    const char* table;
    bool plink;
    bool directory;  // a directory in the member's place; otherwise no member
    int status;
    std::string message;
  } cases[] = {
      {"g.fam", true, true, PLINK_READ, "read fam file failed.\n"},
      {"g.bim", true, true, PLINK_READ, "read bim file failed.\n"},
      {"e.oii", false, true, BOD_READ, "read oii file failed.\n"},
      {"e.opi", false, true, BOD_READ, "read opi file failed.\n"},
      {"g.fam", true, false, PLINK_OPEN,
       "open fam file failed.\nError: can not open the file " + at("g.fam") + no_file},
      {"g.bim", true, false, PLINK_OPEN,
       "open bim file failed.\nError: can not open the file " + at("g.bim") + no_file},
      {"g.bed", true, false, PLINK_OPEN,
       "open bed file failed.\nError: can not open the file " + at("g.bed") + no_file},
      {"e.oii", false, false, BOD_OPEN,
       "open oii file failed.\nError: can not open the file " + at("e.oii") + no_file},
      {"e.opi", false, false, BOD_OPEN,
       "open opi file failed.\nError: can not open the file " + at("e.opi") + no_file},
      {"e.bod", false, false, BOD_OPEN,
       "open bod file failed.\nError: can not open the file " + at("e.bod") + no_file},
  };
  for (const auto& c : cases) {
    // Both sets are written anew for each case, so only the member under test is broken.
    write_plink(kFam, kBim);
    write_bod("a 1 0 0 NA\nb 2 0 0 1\n", "1\tp1\t100\tG1\t+\n1\tp2\t5\tG2\t-\n");
    // The regular file has to go first, since mkdir fails when the name is taken.
    std::remove(at(c.table).c_str());
    if (c.directory) {
      ASSERT_EQ(mkdir(at(c.table).c_str(), 0700), 0);
    }
    std::string err;
    if (c.plink) {
      plinkfile h;
      EXPECT_EQ(open_plink(&h, &err), c.status) << c.table;
      plinkclose(&h);
    } else {
      bodfile h;
      EXPECT_EQ(open_bod(&h, &err), c.status) << c.table;
      bodfileclose(&h);
    }
    if (c.directory) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      // Removed so that the next round can write a regular file under this name.
      rmdir(at(c.table).c_str());
    } else {
      // The whole text must match. For a missing .bim or .bed this also means that no line feed
      // warning about kFam comes before the error.
      EXPECT_EQ(err, c.message);
    }
  }
}

}  // namespace
