// The gene annotation reader, the gene checks and the chromosome text of the
// sQTL analyses, on small files written here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtl/gene_annotation.h"
#include "support/test_support.h"

using namespace VQTL;
using testing_support::make_temp_dir;
using testing_support::remove_tree;
using testing_support::write_file;

namespace {

// Gives each test a directory that is removed afterwards; file() writes its text under a new
// numbered name on each call, so several inputs can exist side by side in one test.
class Annotation : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("gene_annotation"); }
  void TearDown() override { remove_tree(dir_); }
  std::string file(const std::string& text) {
    const std::string path = dir_ + "/anno" + std::to_string(count_++) + ".txt";
    write_file(path, text);
    return path;
  }
  std::string dir_;
  int count_ = 0;
};

TEST_F(Annotation, FieldsAsStored) {
  QPX::eqtlInfo a;
  // The columns are chromosome, start, end, probe ID, strand and gene; the seventh field of the
  // first line is ignored. Tabs and blanks both separate fields, and leading blanks are skipped.
  read_annofile(&a, file("chr7\t100\t200\tabc1\t+\tAbc\textra\n"
                         "x 300 400 Def2 na DEF\n"
                         "NA 500 600 ghi3 NA na\n"
                         "  12 700 800 JKL4 - JKL\n").c_str());
  ASSERT_EQ(a._probeNum, 4u);
  // Lower-case x is read as 23 and NA as the missing code -9, while chr7 is stored as 0.
  EXPECT_EQ(a.probe_chr, (std::vector<int32_t>{0, 23, -9, 12}));
  // IDs are stored in upper case, whereas the gene names below keep their spelling.
  EXPECT_EQ(a.probe_id, (std::vector<std::string>{"ABC1", "DEF2", "GHI3", "JKL4"}));
  EXPECT_EQ(a.probe_bp, (std::vector<int32_t>{100, 300, 500, 700}));
  // The end position is held in probe_gd here, but gene_check hands it on in probe_end.
  EXPECT_EQ(a.probe_gd, (std::vector<int32_t>{200, 400, 600, 800}));
  EXPECT_EQ(a.probe_gene, (std::vector<std::string>{"Abc", "DEF", "na", "JKL"}));
  // The first character is kept, so na gives n, but NA becomes *.
  EXPECT_EQ(a.probe_strand, (std::vector<char>{'+', 'n', '*', '-'}));
  EXPECT_EQ(a.probe_keep, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(a.probe_index.at("GHI3"), 2);
  EXPECT_EQ(a._snpNum, 0u);
  EXPECT_EQ(a._sampleSize, 0);

  QPX::eqtlInfo empty;
  // An empty file is valid input: it gives no probes and does not end the run.
  read_annofile(&empty, file("").c_str());
  EXPECT_EQ(empty._probeNum, 0u);
}

TEST_F(Annotation, FaultyLinesEndTheRun) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 1 2 A + a\n1 3 4 a + b\n", "ERROR: Duplicate probe : A\\."},
      {"1 1 2 A + a\n\n1 3 4 B + b\n", "ERROR: Line 1 is blank\\."},
      {"1 1 2 A +\n", "ERROR: Line 0 has less than 6 items\\."},
      {"1 NA 2 A + a\n", "ERROR: NA start / end position found:\n1 NA 2 A \\+ a"},
      {"1 1 na A + a\n", "ERROR: NA start / end position found"},
      {"1 1 2 A + a\n1 1.5e6 2000000 B + b\n",
       "ERROR: \"1\\.5e6\" in column 2 of line 2 of .*anno[0-9]*\\.txt is not an integer \\(or does "
       "not fit 32 bits\\)\\.\n"},
      {"1 100 99999999999 A + a\n", "ERROR: \"99999999999\" in column 3 of line 1 of"},
  };
  for (const auto& c : cases) {
    const std::string path = file(c.text);
    VARN_EXPECT_FATAL(
        {
          QPX::eqtlInfo a;
          read_annofile(&a, path.c_str());
        },
        c.message);
  }
  VARN_EXPECT_FATAL(
      {
        QPX::eqtlInfo a;
        read_annofile(&a, (dir_ + "/none.txt").c_str());
      },
      "Error: Failed to open");
}

// An isoform data set of probes (row, gene name) and a genotype set with
// SNPs on the given chromosomes.
EFILE::eInfo isoforms(const std::vector<std::string>& genes) {
  EFILE::eInfo d;
  for (std::size_t i = 0; i < genes.size(); ++i) {
    // Genes are found through probe_gene; these IDs match no annotation entry.
    d.probe_id.push_back("p" + std::to_string(i));
    d.probe_gene.push_back(genes[i]);
    d.probe_keep.push_back(static_cast<int32_t>(i));
  }
  return d;
}
BFILE::bInfo snps_on(const std::vector<int32_t>& chromosomes) {
  BFILE::bInfo g;
  for (std::size_t i = 0; i < chromosomes.size(); ++i) {
    // SNP positions stay empty, so the gene check has only the chromosomes to go by.
    g.snp_chr.push_back(chromosomes[i]);
    g.snp_keep.push_back(static_cast<int32_t>(i));
  }
  return g;
}

TEST_F(Annotation, GeneCheckOnIndividualData) {
  const std::string anno = file("1 100 200 ABC1 + Abc\n"
                                "2 300 400 geneb - B\n"
                                "4 500 600 GENEC + C\n"
                                "1 700 800 SOLO + S\n");
  // Probe 5 is not kept; SOLO has one isoform; NOPE is not annotated.
  EFILE::eInfo data = isoforms({"Abc1", "GENEB", "abc1", "GeneC", "GENEC", "GeneB", "SOLO",
                                "NOPE", "nope"});
  data.probe_keep = {0, 1, 2, 3, 4, 6, 7, 8};
  data.probe_keep.push_back(5);  // the keep order decides the isoform order
  BFILE::bInfo geno = snps_on({1, 2, 2});

  EFILE::eInfo cis_genes;
  std::vector<std::vector<int>> cis_iso;
  // The last two arguments select cis and trans mode.
  gene_check(&cis_genes, cis_iso, anno.c_str(), &geno, &data, true, false);
  // GENEC is on chromosome 4, where no SNP is: dropped in cis mode.
  EXPECT_EQ(cis_genes.probe_id, (std::vector<std::string>{"ABC1", "GENEB"}));
  // The lists hold table rows, not keep positions: GeneB in row 5 is at keep position 8 and is
  // listed as 5. Names match regardless of case, so rows 0 and 2 form ABC1. SOLO, with a single
  // isoform, and NOPE, without an annotation line, are left out.
  EXPECT_EQ(cis_iso, (std::vector<std::vector<int>>{{0, 2}, {1, 5}}));
  EXPECT_EQ(cis_genes.probe_bp, (std::vector<int32_t>{100, 300}));
  EXPECT_EQ(cis_genes.probe_end, (std::vector<int32_t>{200, 400}));
  EXPECT_EQ(cis_genes.probe_gene, (std::vector<std::string>{"Abc", "B"}));
  EXPECT_EQ(cis_genes.probe_strand, (std::vector<char>{'+', '-'}));
  EXPECT_EQ(cis_genes.probe_keep, (std::vector<int32_t>{0, 1}));

  EFILE::eInfo trans_genes;
  std::vector<std::vector<int>> trans_iso;
  gene_check(&trans_genes, trans_iso, anno.c_str(), &geno, &data, false, true);
  EXPECT_EQ(trans_genes.probe_id, (std::vector<std::string>{"ABC1", "GENEB", "GENEC"}));
  // Trans mode does not drop genes on chromosomes without SNPs, so GENEC stays, with rows 3 and 4.
  EXPECT_EQ(trans_iso.back(), (std::vector<int>{3, 4}));

  EFILE::eInfo none;
  std::vector<std::vector<int>> none_iso;
  // A null annotation path yields no genes instead of ending the run.
  gene_check(&none, none_iso, nullptr, &geno, &data, true, false);
  EXPECT_TRUE(none_iso.empty());
}

TEST_F(Annotation, GeneCheckOnSummaryData) {
  const std::string anno = file("1 100 200 ABC1 + Abc\n3 300 400 GENEB - B\n");
  QPX::eqtlInfo besd;
  besd.probe_gene = {"abc1", "ABC1", "GeneB", "geneb", "x"};
  besd.probe_chr = {1, 1, 2, 2, 1};
  besd.probe_keep = {0, 1, 2, 3, 4};
  EFILE::eInfo genes;
  std::vector<std::vector<int>> iso;
  // GENEB is annotated on chromosome 3, where no included probe is.
  gene_check(&genes, iso, anno.c_str(), &besd);
  // Both genes have two isoforms, so the chromosome decides: ABC1 is on 1 in both sources, while
  // the GENEB isoforms are on 2.
  EXPECT_EQ(genes.probe_id, (std::vector<std::string>{"ABC1"}));
  EXPECT_EQ(iso, (std::vector<std::vector<int>>{{0, 1}}));
}

TEST(ChromosomeText, Codes) {
  const struct {
    int chr;
    const char* text;
  } cases[] = {{1, "1"}, {22, "22"}, {23, "X"}, {24, "Y"}, {25, "Mt"}, {26, "NA"}, {0, "NA"},
               {-9, "NA"}};
  for (const auto& c : cases) {
    // Room for the longest text here, two characters and the terminating null, with one to spare.
    char buf[4];
    convert_chrom_num_to_string(c.chr, buf);
    EXPECT_STREQ(buf, c.text) << c.chr;
  }
}

}  // namespace
