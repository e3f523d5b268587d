// The in-memory genotype data set of a PLINK file set: SNP and individual
// tables, the genotypes of the included rows as two packed bit vectors per
// SNP, traits and covariates, allele frequencies and call rates, a dense
// dosage matrix, the genetic relationship matrix (GRM) and the state of the
// last REML fit.
//
// Selection never deletes table rows: it narrows the keep lists and the name
// maps. Only the .bed reader compacts the tables, after it has decoded the
// genotypes of the included rows alone.
//
// Genotype coding: a .bed code c (low bit, high bit) is 0 homozygous for
// allele 1, 1 missing, 2 heterozygous, 3 homozygous for allele 2. The record
// keeps both bits inverted (geno_bit1 = NOT high bit, geno_bit2 = NOT low
// bit), so that bit1 + bit2 counts copies of allele 1, and a genotype is
// missing exactly when bit1 is 1 and bit2 is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include "tables/reml_block.h"

namespace BFILE {

// A packed vector of bits, 64 to a word, bit i in word i / 64 at position
// i % 64. Bits past size() in the last word are always 0.
class BitVector {
 public:
  BitVector() = default;
  explicit BitVector(std::size_t bits) { resize(bits); }

  // Sets the length; every bit becomes 0.
  void resize(std::size_t bits) {
    bits_ = bits;
    words_.assign((bits + 63) / 64, 0);
  }
  std::size_t size() const { return bits_; }
  std::size_t word_count() const { return words_.size(); }

  bool operator[](std::size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1u; }
  void set(std::size_t i, bool value) {
    const uint64_t mask = uint64_t(1) << (i & 63);
    if (value)
      words_[i >> 6] |= mask;
    else
      words_[i >> 6] &= ~mask;
  }

  const uint64_t* words() const { return words_.data(); }
  uint64_t* words() { return words_.data(); }

 private:
  std::size_t bits_ = 0;
  std::vector<uint64_t> words_;
};

// Missing-genotype sentinel of raw dosage matrices; an entry of
// GENO_MISSING_THRESHOLD or more is missing.
constexpr double GENO_MISSING = 1e6;
constexpr double GENO_MISSING_THRESHOLD = 1e5;

inline bool geno_present(double x) { return x < GENO_MISSING_THRESHOLD; }

// Derives the REML block (reml_settings .. binary_trait2) from the omics data
// set's RemlBlock.
struct bInfo : EFILE::RemlBlock {
  int32_t autosome_num = 22;  // chromosome autosome_num + 1 is X

  // SNP table.
  std::vector<int32_t> snp_chr;
  std::vector<std::string> snp_id;
  std::map<std::string, int32_t> snp_index;  // included SNP ID -> row
  std::vector<double> snp_cm;
  std::vector<int32_t> snp_bp;
  std::vector<std::string> snp_a1;            // upper case
  std::vector<std::string> snp_a2;            // upper case
  std::vector<std::string> snp_ref_allele;    // the counted allele
  std::vector<std::string> snp_other_allele;
  uint64_t snp_count = 0;
  std::vector<int32_t> snp_keep;              // included rows, ascending

  // Individual table.
  std::vector<std::string> indi_fid;
  std::vector<std::string> indi_iid;
  std::map<std::string, int32_t> indi_index;  // "FID:IID" of included rows -> row
  std::vector<std::string> indi_father;
  std::vector<std::string> indi_mother;
  std::vector<int32_t> indi_sex;              // 1 male, 2 female, other unknown
  std::vector<double> indi_pheno;             // trait-major: t * indi_count + r
  int32_t pheno_count = 0;
  std::vector<std::string> covar_values;      // covariate-major; "-9" missing
  int32_t covar_count = 0;
  std::string covar_file;                     // the --covar file they come from
  std::vector<double> qcovar_values;          // covariate-major; -9 missing
  int32_t qcovar_count = 0;
  uint64_t indi_count = 0;
  std::vector<int32_t> indi_keep;             // included rows, ascending

  // Genotypes: one bit vector per SNP row, one bit per individual row.
  std::vector<BitVector> geno_bit1;
  std::vector<BitVector> geno_bit2;

  std::vector<double> snp_mu;         // by SNP row: twice the counted allele's frequency
  std::vector<double> snp_call_rate;  // by SNP row
  Eigen::MatrixXf grm_n;
  Eigen::MatrixXd grm;
};

// Resets a record for reuse. The genetic distances, counted and other
// alleles, genotype bits, dosage matrix, call rates, GRM and the dense REML
// matrices keep their contents (the readers replace what they need).
void init_binfo(bInfo* info);

// Makes every row of the individual table included again and rebuilds
// indi_index; a key met twice ends the run.
void init_keep(bInfo* info);

// Every row of the individual (SNP) table included, in order, and the name
// map rebuilt from the table. With `duplicate_message` (a format taking the
// FID and IID, or the SNP ID) a name met twice ends the run with it;
// without, the first row of a repeated name keeps it.
void index_all_individuals(bInfo* info, const char* duplicate_message);
void index_all_snps(bInfo* info, const char* duplicate_message);

// Individual key used by indi_index.
inline std::string indi_key(const std::string& fid, const std::string& iid) {
  return fid + ":" + iid;
}

// Whether indi_keep is exactly 0, 1, ..., indi_count - 1 (the state the .bed
// reader leaves), which lets the genotype readers walk whole words.
bool all_individuals_in_order(const bInfo& info);

}  // namespace BFILE
