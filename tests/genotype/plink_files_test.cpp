#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "genotype/bed_decode.h"
#include "genotype/binfo.h"
#include "genotype/plink_files.h"
#include "genotype/snp_filters.h"
#include "genotype_test_util.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using genotype_test::InTempDir;
using testing_support::write_file;

namespace {

class PlinkFiles : public GenotypeTest {};
using PlinkFilesDeathTest = PlinkFiles;

// bit1 and bit2 of included SNP k, individual i.
std::pair<int, int> bits(const bInfo& info, std::size_t k, std::size_t i) {
  return {info.geno_bit1[k][i] ? 1 : 0, info.geno_bit2[k][i] ? 1 : 0};
}

}  // namespace

TEST_F(PlinkFiles, FamLinesWithLeadingIntegerCodes) {
  InTempDir dir("fam_words");
  // Sex "F" has no leading integer (0), phenotype "2.7" keeps its integer
  // part, "NA" gives 0; a byte-order mark before the first line and a blank
  // line are skipped.
  write_file("a.fam", "\xEF\xBB\xBF" "f1 i1 0 0 1 2.7\n\nf2 i2 p m F -9\nf3\ti3\t0\t0\t2\tNA\n");
  bInfo info;
  testing::internal::CaptureStdout();
  read_famfile(&info, "a.fam");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "Reading PLINK FAM file from a.fam .\n");
  EXPECT_CONTAINS(out, "3 individuals to be included from a.fam .\n");
  ASSERT_EQ(info.indi_count, 3u);
  EXPECT_EQ(info.indi_iid, (std::vector<std::string>{"i1", "i2", "i3"}));
  EXPECT_EQ(info.indi_father[1], "p");
  EXPECT_EQ(info.indi_mother[1], "m");
  EXPECT_EQ(info.indi_sex, (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(info.indi_pheno, (std::vector<double>{2, -9, 0}));
  EXPECT_EQ(info.indi_keep, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(info.indi_index.at("f2:i2"), 1);
}

TEST_F(PlinkFiles, BimAllelesAreUpperCasedAndRefAllelesFollowAlleleOne) {
  InTempDir dir("bim_alleles");
  write_file("a.bim", "1 rs1 0.5 100 a g\n22 rs2 0 200 Tt <del>\n");
  bInfo info;
  testing::internal::CaptureStdout();
  read_bimfile(&info, "a.bim");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "2 SNPs to be included from a.bim .\n");
  EXPECT_EQ(info.snp_a1, (std::vector<std::string>{"A", "TT"}));
  EXPECT_EQ(info.snp_a2, (std::vector<std::string>{"G", "<DEL>"}));
  EXPECT_EQ(info.snp_ref_allele, info.snp_a1);
  EXPECT_EQ(info.snp_other_allele, info.snp_a2);
  EXPECT_EQ(info.snp_chr, (std::vector<int32_t>{1, 22}));
  EXPECT_EQ(info.snp_cm, (std::vector<double>{0.5, 0}));
  EXPECT_EQ(info.snp_bp, (std::vector<int32_t>{100, 200}));
}

// The reader takes the file in pieces: lines that cross from one piece to
// the next, a line longer than a piece, CR LF ends and a last line without
// a line feed are read whole; numbers outside plain digits go through the
// general parsers (a plus sign, exponent, negative zero, the 32-bit ends).
TEST_F(PlinkFiles, BimLinesAcrossReadPiecesAndNumberForms) {
  InTempDir dir("bim_pieces");
  std::string text;
  for (int k = 0; k < 6000; ++k)
    text += "1 rs" + std::to_string(k) + " 0 " + std::to_string(k + 1) + " A G\n";
  const std::string long_id(100000, 'q');
  text += "2 " + long_id + " 1e2 -2147483648 c t\r\n";
  text += "+3 rsplus -0 0012 A C\n";
  text += "4 rslast 0.25 2147483647 G T";
  write_file("a.bim", text);
  bInfo info;
  testing::internal::CaptureStdout();
  read_bimfile(&info, "a.bim");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "6003 SNPs to be included from a.bim .\n");
  ASSERT_EQ(info.snp_id.size(), 6003u);
  for (int k : {0, 2999, 3000, 5999}) {
    EXPECT_EQ(info.snp_id[k], "rs" + std::to_string(k));
    EXPECT_EQ(info.snp_bp[k], k + 1);
  }
  EXPECT_EQ(info.snp_id[6000], long_id);
  EXPECT_EQ(info.snp_chr[6000], 2);
  EXPECT_EQ(info.snp_cm[6000], 100.0);
  EXPECT_EQ(info.snp_bp[6000], -2147483647 - 1);
  EXPECT_EQ(info.snp_a2[6000], "T");
  EXPECT_EQ(info.snp_chr[6001], 3);
  EXPECT_TRUE(info.snp_cm[6001] == 0.0 && std::signbit(info.snp_cm[6001]));
  EXPECT_EQ(info.snp_bp[6001], 12);
  EXPECT_EQ(info.snp_id[6002], "rslast");
  EXPECT_EQ(info.snp_cm[6002], 0.25);
  EXPECT_EQ(info.snp_bp[6002], 2147483647);
  EXPECT_EQ(info.snp_a2[6002], "T");
  EXPECT_EQ(info.snp_index.at("rs3000"), 3000);
}

// Fault mended: a field that does not parse used to end the SNP list
// silently at that line (or, for a letter chromosome, report the previous
// SNP as a duplicate); it is now an error naming the line.
TEST_F(PlinkFilesDeathTest, RejectsBimFieldsThatAreNotNumbers) {
  InTempDir dir("bim_bad");
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 rs1 0 100 A G\n1 rs2 0 2x0 A G\n1 rs3 0 300 A G\n",
       "Error: invalid base-pair position \"2x0\" in line 2 of the file a.bim"},
      {"1 rs1 0 100 A G\n1 rs2 0 200 A G\n1 rs3 zero 300 A G\n",
       "Error: invalid genetic distance \"zero\" in line 3 of the file a.bim"},
      {"1 rs1 0 100 A G\nX rs2 0 200 A G\n",
       "Error: invalid chromosome code \\(an integer; X, Y, XY and MT are not accepted\\) \"X\" "
       "in line 2 of the file a.bim"},
      {"1 rs1 0 3000000000 A G\n", "invalid base-pair position \"3000000000\" in line 1"},
      {"1 rs1 0 100 A G\n1 rs2 0 200 A\n",
       "Error: line 2 of the file a.bim holds 5 columns; a line of one SNP holds 6"},
      {"1 rs1 0 100 A G\n1 rs2 0 200 A G 7\n",
       "Error: line 2 of the file a.bim holds 7 columns; a line of one SNP holds 6"},
      {"1 rs1 nan 100 A G\n", "Error: invalid genetic distance \"nan\" in line 1"},
  };
  for (const Case& c : cases) {
    write_file("a.bim", c.text);
    bInfo info;
    VARN_EXPECT_FATAL(read_bimfile(&info, "a.bim"), c.message);
  }
}

TEST_F(PlinkFilesDeathTest, DuplicatesAndMissingFilesEndTheRun) {
  InTempDir dir("dups");
  write_file("a.bim", "1 rs1 0 100 A G\n1 rs1 0 200 A G\n");
  write_file("a.fam", "f i 0 0 1 1\nf i 0 0 1 1\n");
  write_file("b.fam", "f i 0 0 1 1\ng j 0 0\n");
  // A ragged line no longer shifts every later record.
  write_file("c.fam", "f1 i1 0 0 1 1 f2 i2 0 0 1 1\n");
  bInfo info;
  VARN_EXPECT_FATAL(read_bimfile(&info, "a.bim"),
                    "Error: Duplicated SNP IDs found: rs1 \\.\\(Untill now, sex chromsomes is not "
                    "supported\\)");
  // The ID named is that of the first line, in file order, whose ID an
  // earlier line has (rs_b on line 3), not the first in sorted order.
  write_file("d.bim", "1 rs_b 0 100 A G\n1 rs_a 0 200 A G\n1 rs_b 0 300 A G\n1 rs_a 0 400 A G\n");
  VARN_EXPECT_FATAL(read_bimfile(&info, "d.bim"), "Error: Duplicated SNP IDs found: rs_b \\.");
  // IDs out of sorted order are each indexed to their own line.
  write_file("e.bim", "1 rs_c 0 100 A G\n1 rs_a 0 200 A G\n1 rs_b 0 300 A G\n");
  testing::internal::CaptureStdout();
  read_bimfile(&info, "e.bim");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(info.snp_index, (std::map<std::string, int32_t>{{"rs_a", 1}, {"rs_b", 2}, {"rs_c", 0}}));
  VARN_EXPECT_FATAL(read_famfile(&info, "a.fam"), "Error: Duplicate individual ID found: \" f \t i \"");
  VARN_EXPECT_FATAL(read_famfile(&info, "b.fam"),
                    "Error: line 2 of the file b.fam holds 4 columns; a line of one individual holds 6");
  VARN_EXPECT_FATAL(read_famfile(&info, "c.fam"),
                    "Error: line 1 of the file c.fam holds 12 columns; a line of one individual holds 6");
  VARN_EXPECT_FATAL(read_famfile(&info, "none.fam"), "Error: can not open the file none.fam to read");
}

TEST_F(PlinkFiles, ByteOx1BDecodesToTheFourGenotypeCodes) {
  // Codes 3, 2, 1, 0 for individuals 0..3: (bit1, bit2) = (0,0) (0,1) (1,0) (1,1).
  BitVector b1(4), b2(4);
  const unsigned char block[] = {0x1B};
  decode_bed_block(block, 4, nullptr, b1, b2);
  const int want1[] = {0, 0, 1, 1}, want2[] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b1[i], want1[i] == 1) << i;
    EXPECT_EQ(b2[i], want2[i] == 1) << i;
  }
}

TEST_F(PlinkFiles, WholeBlockAndSubsetDecodingAgreeAndLeaveUnusedBitsClear) {
  // Counts that end inside a byte, at a byte, inside a word and at a word,
  // over one, two and three 64-bit words (70 ends inside a byte of the second).
  for (const std::size_t n : {1, 3, 4, 63, 64, 65, 70, 128, 131}) {
    SCOPED_TRACE(n);
    std::vector<unsigned char> block(bed_block_bytes(n));
    for (std::size_t b = 0; b < block.size(); ++b) block[b] = static_cast<unsigned char>(b * 37 + 11);
    BitVector all1(n), all2(n);
    decode_bed_block(block.data(), n, nullptr, all1, all2);
    std::vector<int32_t> rows;
    for (int32_t r = 1; r < static_cast<int32_t>(n); r += 3) rows.push_back(r);
    BitVector sub1(rows.size()), sub2(rows.size());
    decode_bed_block(block.data(), n, &rows, sub1, sub2);
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned code = (block[i / 4] >> (2 * (i % 4))) & 3u;
      EXPECT_EQ(all1[i], !(code & 2u)) << i;
      EXPECT_EQ(all2[i], !(code & 1u)) << i;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(sub1[i], all1[rows[i]]);
      EXPECT_EQ(sub2[i], all2[rows[i]]);
    }
    // The bits beyond the last individual stay 0 (the frequency popcounts rely on it).
    if (n % 64 != 0) {
      EXPECT_EQ(all1.words()[n / 64] >> (n % 64), 0u);
      EXPECT_EQ(all2.words()[n / 64] >> (n % 64), 0u);
    }
  }
}

TEST_F(PlinkFiles, BedReaderDecodesIncludedRowsAndCompactsTheTables) {
  InTempDir dir("bed_subset");
  // Five individuals, three SNPs: blocks of two bytes.
  const genotype_test::Genotypes g = {
      {2, 0, 1}, {1, 1, -1}, {-1, 2, 0}, {0, 0, 2}, {2, -1, 1}};
  genotype_test::write_plink_set("s", genotype_test::people(5), genotype_test::snps(3), g);
  write_file("ex.txt", "s1\n");
  bInfo info;
  info.covar_count = 1;
  info.covar_values = {"a", "b", "c", "d", "e"};
  info.qcovar_count = 1;
  info.qcovar_values = {10, 11, 12, 13, 14};
  testing::internal::CaptureStdout();
  read_famfile(&info, "s.fam");
  read_bimfile(&info, "s.bim");
  exclude_snp(&info, "ex.txt");
  // Drop individual 1 as a phenotype reader would.
  info.indi_index.erase("F1:I1");
  info.indi_keep = {0, 2, 3, 4};
  read_bedfile(&info, "s.bed");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "Reading PLINK BED file from  s.bed in SNP-major format ...\n");
  EXPECT_CONTAINS(out, "Genotype data for 4  individuals and 2 SNPs to be included from s.bed .\n");

  ASSERT_EQ(info.snp_count, 2u);
  EXPECT_EQ(info.snp_id, (std::vector<std::string>{"s0", "s2"}));
  EXPECT_EQ(info.snp_keep, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(info.snp_index.at("s2"), 1);
  ASSERT_EQ(info.indi_count, 4u);
  EXPECT_EQ(info.indi_iid, (std::vector<std::string>{"I0", "I2", "I3", "I4"}));
  EXPECT_EQ(info.indi_index.at("F2:I2"), 1);
  EXPECT_EQ(info.covar_values, (std::vector<std::string>{"a", "c", "d", "e"}));
  EXPECT_EQ(info.qcovar_values, (std::vector<double>{10, 12, 13, 14}));
  ASSERT_EQ(info.geno_bit1.size(), 2u);
  ASSERT_EQ(info.geno_bit1[0].size(), 4u);
  // Table row k of the compacted SNPs, individual i: (bit1, bit2) of 2, 1, 0
  // copies of allele 1 and missing are (1,1), (0,1), (0,0), (1,0).
  const int source_rows[] = {0, 2, 3, 4};
  const int source_snps[] = {0, 2};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) {
      const int copies = g[source_rows[i]][source_snps[k]];
      const std::pair<int, int> want = copies == 2   ? std::make_pair(1, 1)
                                       : copies == 1 ? std::make_pair(0, 1)
                                       : copies == 0 ? std::make_pair(0, 0)
                                                     : std::make_pair(1, 0);
      EXPECT_EQ(bits(info, k, i), want) << "snp " << k << " individual " << i;
    }
}

// Every SNP, and exclusions that leave runs of neighbouring SNPs (each run
// is read at once) with gaps between them: each kept SNP has its own
// genotypes, and the tables and index name the kept rows.
TEST_F(PlinkFiles, BedReaderReadsRunsOfNeighbouringSnps) {
  InTempDir dir("bed_runs");
  // Nine individuals (blocks of three bytes, the last one partly used), six
  // SNPs.
  const genotype_test::Genotypes g = {{2, 0, 1, 1, 0, 2},  {1, 1, -1, 0, 2, 2}, {-1, 2, 0, 1, 1, 0},
                                      {0, 0, 2, 2, -1, 1}, {2, -1, 1, 0, 0, 0}, {1, 2, 2, -1, 1, 1},
                                      {0, 1, 0, 2, 2, -1}, {2, 2, 1, 1, 0, 0}, {1, 0, -1, 0, 1, 2}};
  genotype_test::write_plink_set("s", genotype_test::people(9), genotype_test::snps(6), g);
  const struct {
    const char* excluded;
    std::vector<int> kept;
  } cases[] = {{nullptr, {0, 1, 2, 3, 4, 5}}, {"s2\n", {0, 1, 3, 4, 5}}, {"s0\ns3\ns5\n", {1, 2, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.excluded ? c.excluded : "every SNP");
    bInfo info;
    testing::internal::CaptureStdout();
    read_famfile(&info, "s.fam");
    read_bimfile(&info, "s.bim");
    if (c.excluded) {
      write_file("ex.txt", c.excluded);
      exclude_snp(&info, "ex.txt");
    }
    read_bedfile(&info, "s.bed");
    testing::internal::GetCapturedStdout();
    const std::size_t m = c.kept.size();
    ASSERT_EQ(info.snp_count, m);
    ASSERT_EQ(info.geno_bit1.size(), m);
    ASSERT_EQ(info.snp_index.size(), m);
    for (std::size_t k = 0; k < m; ++k) {
      const std::string id = "s" + std::to_string(c.kept[k]);
      EXPECT_EQ(info.snp_id[k], id);
      EXPECT_EQ(info.snp_keep[k], static_cast<int32_t>(k));
      EXPECT_EQ(info.snp_index.at(id), static_cast<int32_t>(k));
      ASSERT_EQ(info.geno_bit1[k].size(), 9u);
      for (int i = 0; i < 9; ++i) {
        const int copies = g[i][c.kept[k]];
        const std::pair<int, int> want = copies == 2   ? std::make_pair(1, 1)
                                         : copies == 1 ? std::make_pair(0, 1)
                                         : copies == 0 ? std::make_pair(0, 0)
                                                       : std::make_pair(1, 0);
        EXPECT_EQ(bits(info, k, i), want) << "snp " << id << " individual " << i;
      }
    }
  }
}

// Faults mended: the header used to be skipped unchecked and a file of the
// wrong size was decoded as far as it went; each is now refused.
TEST_F(PlinkFilesDeathTest, RefusesBedFilesThatDoNotFitTheTables) {
  InTempDir dir("bed_bad");
  const genotype_test::Genotypes g = {{2, 0}, {1, 1}, {0, 2}, {-1, 1}, {2, 2}};
  genotype_test::write_plink_set("s", genotype_test::people(5), genotype_test::snps(2), g);
  const std::string good = testing_support::read_file("s.bed");
  ASSERT_EQ(good.size(), 3u + 2u * 2u);
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {std::string("\x00\x00\x00", 3) + good.substr(3),
       "Error: s.bed is not a PLINK BED file: it does not begin with the PLINK magic number 0x6C "
       "0x1B"},
      {std::string("\x6C\x1B\x00", 3) + good.substr(3),
       "Error: the BED file s.bed is not in SNP-major mode \\(mode byte 0x00 instead of 0x01\\)"},
      {good.substr(0, good.size() - 1),
       "Error: the BED file s.bed has 6 bytes, but the 5 individuals of the FAM file and the 2 "
       "SNPs of the BIM file need 7 bytes: has the FAM/BIM file been changed\\?"},
      {good + "\x01", "Error: the BED file s.bed has 8 bytes"},
      {"", "Error: s.bed is not a PLINK BED file"},
  };
  for (const Case& c : cases) {
    write_file("s.bed", c.bytes);
    bInfo info;
    VARN_EXPECT_FATAL(genotype_test::load_loud(&info, "s"), c.message);
  }
  // A short file is refused even when the missing bytes belong to an
  // excluded SNP.
  write_file("s.bed", good.substr(0, good.size() - 2));
  write_file("ex.txt", "s1\n");
  bInfo info;
  VARN_EXPECT_FATAL(genotype_test::load_loud(&info, "s", [](bInfo* b) { exclude_snp(b, "ex.txt"); }),
                    "has 5 bytes, but the 5 individuals");
}

TEST_F(PlinkFilesDeathTest, BedReaderNeedsIncludedSnpsAndIndividuals) {
  InTempDir dir("bed_empty");
  genotype_test::write_plink_set("s", genotype_test::people(2), genotype_test::snps(1), {{1}, {2}});
  write_file("none.txt", "other\n");
  bInfo info;
  VARN_EXPECT_FATAL(genotype_test::load_loud(&info, "s", [](bInfo* b) { extract_snp(b, "none.txt"); }),
                    "Error: No SNP is retained for analysis\\.");
  VARN_EXPECT_FATAL(genotype_test::load_loud(&info, "s",
                                        [](bInfo* b) {
                                          b->indi_index.clear();
                                          b->indi_keep.clear();
                                        }),
                    "Error: No individual is retained for analysis\\.");
}
