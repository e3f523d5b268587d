// The combined probe and SNP tables of several BESD sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "besd_test_util.h"
#include "summary/combined_tables.h"

namespace {

using besd_test::SummaryTest;
using testing_support::write_file;

// Checks how the tables of several sets become one list, with each entry recording its row in each
// set. set() writes just the two text tables, and a test passes "" for the one it does not use.
// The combining functions take the prefixes in order, and that order fixes the positions in
// file_rows, flipped and counts, where -9 stands for a set without the entry.
class CombinedTables : public SummaryTest {
 protected:
  std::string set(const std::string& name, const std::string& epi, const std::string& esi) {
    write_file(at(name + ".epi"), epi);
    write_file(at(name + ".esi"), esi);
    return at(name);
  }
};

TEST_F(CombinedTables, SnpsAreMergedFlippedOrFailed) {
  // rs1 merged as it stands, rs2 swapped in s2, rs3 A/G against A/C: it
  // fails in s3 after being merged from s1 and s2 and goes with both rows.
  // rs4 first appears in s2 and takes its alleles there.
  const std::string s1 = set("s1", "", "1 rs1 0 100 A G 0.1\n1 rs2 0 200 A T 0.2\n1 rs3 0 300 A G 0.3\n");
  const std::string s2 = set("s2", "", "1 rs4 0 400 c t 0.4\n1 rs3 0 300 A G 0.3\n1 rs2 0 200 T A 0.8\n");
  const std::string s3 = set("s3", "", "1 rs3 0 300 A C 0.3\n1 rs1 0 100 A G 0.1\n");
  std::vector<QPX::qpx_snpinfo> snps;
  std::vector<uint64_t> counts;
  std::vector<std::string> failed;
  testing::internal::CaptureStdout();
  QPX::combine_esi(snps, {s1, s2, s3}, counts, SummaryQuery(), failed);
  const std::string log = testing::internal::GetCapturedStdout();
  // Counts are the SNPs taken from each set before the allele check, so rs3 is still counted in
  // all three.
  EXPECT_EQ(counts, std::vector<uint64_t>({3, 3, 2}));
  EXPECT_EQ(failed, std::vector<std::string>({"rs3"}));
  ASSERT_EQ(snps.size(), 3u);
  EXPECT_EQ(snps[0].snp_id, "rs1");
  // rs1 is row 0 of s1, absent from s2 and row 1 of s3.
  EXPECT_EQ(snps[0].file_rows, std::vector<int32_t>({0, -9, 1}));
  EXPECT_EQ(snps[1].snp_id, "rs2");
  EXPECT_EQ(snps[1].file_rows, std::vector<int32_t>({1, 2, -9}));
  // s2 lists rs2 as T/A where s1 has A/T, so its effects there need the opposite sign. The
  // frequency 0.8 of T in s2 agrees with the 0.2 of A kept from s1.
  EXPECT_EQ(snps[1].flipped, std::vector<uint8_t>({0, 1, 0}));
  EXPECT_FLOAT_EQ(snps[1].freq, 0.2f);
  EXPECT_EQ(snps[2].snp_id, "rs4");
  // The file has a lower-case c. Alleles are stored in upper case, so case cannot cause a
  // mismatch.
  EXPECT_EQ(snps[2].a1, "C");
  EXPECT_EQ(snps[2].file_rows, std::vector<int32_t>({-9, 0, -9}));
  EXPECT_CONTAINS(log, "Total 4 SNPs to be included from 3 esi files. 1 SNPs failed in allele "
                       "check. 3 SNPs included in analysis.\n");

  // With a selection, each SNP keeps its own row of the set's table.
  write_file(at("keep.txt"), "rs2\n");
  SummaryQuery q;
  // The query holds a bare pointer, so the string it points into must outlive the call.
  const std::string list = at("keep.txt");
  q.extract_snp = list.c_str();
  testing::internal::CaptureStdout();
  // snps still holds the three entries of the first call. The size of 1 below shows that they are
  // replaced, not added to.
  QPX::combine_esi(snps, {s1, s2}, counts, q, failed);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(snps.size(), 1u);
  EXPECT_EQ(snps[0].file_rows, std::vector<int32_t>({1, 2}));
}

// cg1 has another gene and orientation in p2, and that is no error: the chromosome and position
// agree, and the descriptive fields come from p1.
TEST_F(CombinedTables, ProbesAreMergedByIdentifier) {
  const std::string p1 = set("p1", "1 cg1 0 100 G1 +\n1 cg2 0 200 G2 -\n", "");
  const std::string p2 = set("p2", "2 cg3 0 50 G3 NA\n1 cg1 0 100 OTHER -\n", "");
  std::vector<QPX::qpx_probeinfo> probes;
  std::vector<uint64_t> counts;
  testing::internal::CaptureStdout();
  QPX::combine_epi(probes, {p1, p2}, counts, SummaryQuery());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(probes.size(), 3u);
  EXPECT_EQ(probes[0].file_rows, std::vector<int32_t>({0, 1}));
  EXPECT_EQ(probes[0].gene, "G1");  // from the first set holding it
  EXPECT_EQ(probes[2].probe_id, "cg3");
  // An orientation of NA in the table is stored as '*'.
  EXPECT_EQ(probes[2].orientation, '*');
  EXPECT_EQ(counts, std::vector<uint64_t>({2, 2}));
}

// A difference of one base is enough for the probe, and for the SNP a different chromosome at the
// same position. Merging such entries by name would join two different places.
TEST_F(CombinedTables, InconsistentPlacesEndTheRun) {
  const std::string a = set("a", "1 cg1 0 100 G1 +\n", "1 rs1 0 100 A G 0.1\n");
  const std::string b = set("b", "1 cg1 0 101 G1 +\n", "2 rs1 0 100 A G 0.1\n");
  std::vector<QPX::qpx_probeinfo> probes;
  std::vector<QPX::qpx_snpinfo> snps;
  std::vector<uint64_t> counts;
  std::vector<std::string> failed;
  VARN_EXPECT_FATAL(QPX::combine_epi(probes, {a, b}, counts, SummaryQuery()),
                    "inconsistent position for the probe cg1  in different");
  VARN_EXPECT_FATAL(QPX::combine_esi(snps, {a, b}, counts, SummaryQuery(), failed),
                    "inconsistent chromosome or position for the SNP rs1");
}

}  // namespace
