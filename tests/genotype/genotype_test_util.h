// Shared helpers of the genotype data-layer tests: small PLINK file sets
// written byte by byte here (not through the readers) and loading a set the
// way the drivers do; the temporary working directory and the memory budget
// come from the omics tests' helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "genotype/binfo.h"
#include "genotype/plink_files.h"
#include "omics/data/omics_test_util.h"
#include "support/test_support.h"

namespace genotype_test {

// The readers and builders run OpenMP regions, after which a forked
// death-test child would hang: death tests re-execute the test binary instead
// (every test here rebuilds its state from files, so the re-run reaches the
// same point). The memory budget is the omics tests' ample one.
class GenotypeTest : public omics_test::OmicsTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    omics_test::OmicsTest::SetUp();
  }
};

using omics_test::InTempDir;

// Copies of allele 1 per individual (rows) and SNP (columns); -1 is missing.
using Genotypes = std::vector<std::vector<int>>;

// The .bed code of a count of allele-1 copies (-1 missing).
inline unsigned bed_code(int copies) {
  switch (copies) {
    case 2: return 0;
    case 1: return 2;
    case 0: return 3;
    default: return 1;
  }
}

// The bytes of a SNP-major .bed file for `g` (individual i of SNP j at bits
// 2(i % 4), 2(i % 4) + 1 of byte i / 4 of block j; unused pairs 0).
inline std::string bed_bytes(const Genotypes& g, std::size_t snps) {
  std::string out = "\x6C\x1B\x01";
  const std::size_t n = g.size();
  const std::size_t block = (n + 3) / 4;
  for (std::size_t j = 0; j < snps; ++j) {
    std::string bytes(block, '\0');
    for (std::size_t i = 0; i < n; ++i)
      bytes[i / 4] = static_cast<char>(static_cast<unsigned char>(bytes[i / 4]) |
                                       (bed_code(g[i][j]) << (2 * (i % 4))));
    out += bytes;
  }
  return out;
}

struct Snp {
  int chr;
  std::string id;
  std::string a1 = "A";
  std::string a2 = "G";
};

struct Person {
  std::string fid;
  std::string iid;
  int sex = 0;
};

// Writes prefix.fam/.bim/.bed for the people, SNPs and genotypes given.
inline void write_plink_set(const std::string& prefix, const std::vector<Person>& people,
                            const std::vector<Snp>& snps, const Genotypes& g) {
  std::string fam, bim;
  for (const Person& p : people)
    fam += p.fid + " " + p.iid + " 0 0 " + std::to_string(p.sex) + " -9\n";
  for (std::size_t j = 0; j < snps.size(); ++j)
    bim += std::to_string(snps[j].chr) + "\t" + snps[j].id + "\t0\t" + std::to_string(100 * (j + 1)) +
           "\t" + snps[j].a1 + "\t" + snps[j].a2 + "\n";
  testing_support::write_file(prefix + ".fam", fam);
  testing_support::write_file(prefix + ".bim", bim);
  testing_support::write_file(prefix + ".bed", bed_bytes(g, snps.size()));
}

// People F<i> / I<i>, SNPs s<j> on chromosome `chr`.
inline std::vector<Person> people(std::size_t n) {
  std::vector<Person> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({"F" + std::to_string(i), "I" + std::to_string(i), 0});
  return out;
}
inline std::vector<Snp> snps(std::size_t m, int chr = 1) {
  std::vector<Snp> out;
  for (std::size_t j = 0; j < m; ++j) out.push_back({chr, "s" + std::to_string(j)});
  return out;
}

// Reads .fam and .bim, applies `select`, then reads .bed. The messages go
// to standard output (as death tests need them).
inline void load_loud(BFILE::bInfo* info, const std::string& prefix,
                      const std::function<void(BFILE::bInfo*)>& select = nullptr) {
  BFILE::read_famfile(info, prefix + ".fam");
  BFILE::read_bimfile(info, prefix + ".bim");
  if (select) select(info);
  BFILE::read_bedfile(info, prefix + ".bed");
}

// The same with the messages captured and dropped.
inline void load(BFILE::bInfo* info, const std::string& prefix,
                 const std::function<void(BFILE::bInfo*)>& select = nullptr) {
  testing::internal::CaptureStdout();
  load_loud(info, prefix, select);
  testing::internal::GetCapturedStdout();
}

// The committed fixture made by tests/tools/make_genotype_fixtures.py.
inline std::string fixture(const std::string& suffix) {
  return testing_support::test_data("genotype/geno" + suffix);
}

// Whitespace-split rows of a text table (PLINK's reports), header included.
inline std::vector<std::vector<std::string>> table(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : testing_support::read_lines(path))
    rows.push_back(testing_support::split_ws(line));
  return rows;
}

}  // namespace genotype_test
