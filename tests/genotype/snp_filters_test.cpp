/*
 * Runs the SNP and individual filters on small hand-built tables and checks which rows stay
 * included, what is printed and which conditions end the run. Filters narrow the list of included
 * row numbers and leave the tables whole, so successive calls on one bInfo intersect, and several
 * tests chain them on purpose. Standard output is captured around the calls whose messages are
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotype/binfo.h"
#include "genotype/snp_filters.h"
#include "genotype_test_util.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using genotype_test::InTempDir;
using testing_support::write_file;

namespace {

// The alias gives the fatal-error tests the same fixture under a suite name ending in DeathTest,
// which GoogleTest runs ahead of the other suites.
class SnpFilters : public GenotypeTest {};
using SnpFiltersDeathTest = SnpFilters;

// A SNP table of `chrs.size()` SNPs s0, s1, ... on the given chromosomes,
// all included (no genotypes).
bInfo snp_table(const std::vector<int>& chrs) {
  // snp_keep holds row numbers and snp_index maps id to row; both must name the same SNPs, so a
  // test that edits one by hand edits the other too.
  bInfo info;
  for (std::size_t j = 0; j < chrs.size(); ++j) {
    info.snp_chr.push_back(chrs[j]);
    info.snp_id.push_back("s" + std::to_string(j));
    info.snp_keep.push_back(static_cast<int32_t>(j));
    info.snp_index[info.snp_id.back()] = static_cast<int32_t>(j);
  }
  info.snp_count = chrs.size();
  return info;
}

// Goes through snp_keep, so the ids come out in the order of the included rows and excluded rows
// do not appear.
std::vector<std::string> kept_ids(const bInfo& info) {
  std::vector<std::string> ids;
  for (int32_t row : info.snp_keep) ids.push_back(info.snp_id[row]);
  return ids;
}

}  // namespace

TEST_F(SnpFilters, ListsAndChromosomeNarrowTheIncludedSnps) {
  InTempDir dir("snp_lists");
  bInfo info = snp_table({1, 1, 2, 2, 2, 3, 3, 3, 3, 1});
  // Only the first word of a line is the id, and an id absent from the table is not counted: three
  // of the four lines match, leaving 10 - 3 = 7.
  write_file("ex.txt", "s1 extra words\ns4\ns8\nnot_there\n");
  write_file("in.txt", "s0\ns2\ns3\ns4\ns9\nnot_there\n");
  testing::internal::CaptureStdout();
  exclude_snp(&info, "ex.txt");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "Reading a list of SNPs from ex.txt .\n");
  EXPECT_CONTAINS(out, "3 SNPs are excluded from  ex.txt MB  and there are 7 SNPs remaining.\n");
  testing::internal::CaptureStdout();
  extract_snp(&info, "in.txt");
  out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "4 SNPs are extracted from in.txt.\n");
  // s4 is on the extract list too, but the exclusion already removed it and extraction does not
  // bring it back.
  EXPECT_EQ(kept_ids(info), (std::vector<std::string>{"s0", "s2", "s3", "s9"}));
  testing::internal::CaptureStdout();
  extract_snp(&info, 2);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "2 SNPs are extracted from chromosome 2.\n");
  EXPECT_EQ(kept_ids(info), (std::vector<std::string>{"s2", "s3"}));
  EXPECT_EQ(info.snp_index.size(), 2u);
  EXPECT_EQ(info.snp_count, 10u);  // tables are not compacted
}

TEST_F(SnpFilters, CallRateAndMafThresholdsAtTheirBoundaries) {
  // snp_mu is twice the allele frequency: 0.02 stands for 0.01, and 1.99 for 0.995, a minor
  // frequency of 0.005.
  bInfo info = snp_table({1, 1, 1, 1, 1});
  // Frequencies given directly (as after calcu_mu).
  info.snp_mu = {1.0, 1.0, 0.02, 1.99, 0.0};
  // s0 lies exactly on the 0.95 threshold and stays; s1 at 0.94 goes.
  info.snp_call_rate = {0.95, 0.94, 1.0, 1.0, 1.0};
  testing::internal::CaptureStdout();
  filter_snp_call(&info, 0.95);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "1 SNPs are excluded due to call < 0.95. \n");
  EXPECT_EQ(kept_ids(info), (std::vector<std::string>{"s0", "s2", "s3", "s4"}));

  // Works on a copy so that info still holds all four SNPs for the 0.01 threshold further down.
  bInfo zero = info;
  testing::internal::CaptureStdout();
  filter_snp_maf(&zero, 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");  // nothing removed, nothing said
  EXPECT_EQ(kept_ids(zero), kept_ids(info));

  // p = 0.01 is kept at 0.01; 1 - p = 0.005 and the monomorphic SNP are not.
  testing::internal::CaptureStdout();
  filter_snp_maf(&info, 0.01);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "2 SNPs are excluded due to MAF < 0.01. \n");
  EXPECT_EQ(kept_ids(info), (std::vector<std::string>{"s0", "s2"}));
}

TEST_F(SnpFilters, IndividualKeepAndRemoveLists) {
  InTempDir dir("indi_lists");
  bInfo info;
  info.indi_fid = {"a", "b", "c", "d"};
  info.indi_iid = {"1", "2", "3", "4"};
  info.indi_count = 4;
  init_keep(&info);
  // The keys keep file order, and z:9 is read although nobody has it; matching happens later, in
  // keep_indi. That leaves rows 1 and 3, and removing b:2 leaves row 3.
  write_file("keep.txt", "d 4\nb 2 extra\nz 9\n");
  write_file("remove.txt", "\nb 2\n");
  std::vector<std::string> keys;
  read_indi_list("keep.txt", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"d:4", "b:2", "z:9"}));
  testing::internal::CaptureStdout();
  keep_indi(&info, "keep.txt");
  remove_indi(&info, "remove.txt");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "2 individuals are kept from keep.txt.\n");
  EXPECT_CONTAINS(out, "1 individuals are removed from remove.txt and there are 1 individuals remaining.\n");
  EXPECT_EQ(info.indi_keep, (std::vector<int32_t>{3}));
}

TEST_F(SnpFiltersDeathTest, EmptyResultsAndNonAutosomesEndTheRun) {
  InTempDir dir("snp_fatal");
  bInfo info = snp_table({1, 22, 23, 1});
  VARN_EXPECT_FATAL(extract_snp(&info, 5), "Error: on SNP found in this region\\.");
  VARN_EXPECT_FATAL(check_autosome(&info),
                    "Error: this option is for the autosomal SNPs only\\. Please check the option "
                    "--autosome\\.");
  bInfo autosomal = snp_table({1, 22, 23, 1});
  // Row 2 keeps its chromosome 23 in the table but is no longer included, so passing here shows
  // that only included SNPs are checked.
  autosomal.snp_index.erase("s2");
  autosomal.snp_keep = {0, 1, 3};
  check_autosome(&autosomal);  // passes chromosomes 1 to 22
  info.snp_mu = {0, 0, 0, 0};
  info.snp_call_rate = {1, 1, 1, 1};
  VARN_EXPECT_FATAL(filter_snp_maf(&info, 0.05), "Error: No SNP is retained for analysis\\.");
  // No call rate can exceed 1, so a threshold of 1.5 removes every SNP.
  VARN_EXPECT_FATAL(filter_snp_call(&info, 1.5), "Error: No SNP is retained for analysis\\.");
  std::vector<std::string> keys;
  VARN_EXPECT_FATAL(read_indi_list("none.txt", keys),
                    "Error: can not open the file none\\.txt to read\\.");
}
