// The SNPs an sQTL analysis tests for each gene of its gene table
// (gene_annotation.h): the cis set of SNPs near the gene or the trans set of
// SNPs away from it.
//
// With the gene's annotated chromosome c, start s and end e and a window of
// w Kb: lo = s - 1000 w raised to 0, hi = e + 1000 w. The cis set holds the
// SNPs of chromosome c with lo <= position <= hi; the trans set every other
// SNP but those of chromosome c with lo < position < hi, so a SNP exactly at
// lo or hi belongs to both.
//
// A set is made when a gene's scan asks for it, never for all genes at
// once: a trans set holds nearly every SNP. Its size is known from the
// start.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"

namespace VQTL {

class GeneSnpSets {
 public:
  using Maker = std::function<std::vector<uint32_t>(std::size_t)>;
  GeneSnpSets() = default;
  GeneSnpSets(std::vector<int> counts, Maker make)
      : counts_(std::move(counts)), make_(std::move(make)) {}

  std::size_t genes() const { return counts_.size(); }
  int count(std::size_t g) const { return counts_[g]; }
  const std::vector<int>& counts() const { return counts_; }
  // The largest set (0 without genes).
  int largest() const;
  // The set of gene g, ascending: keep positions of the genotype set's SNPs
  // (their .esi rows), or SNP rows of a summary data set.
  std::vector<uint32_t> snps(std::size_t g) const { return make_(g); }

 private:
  std::vector<int> counts_;
  Maker make_;
};

// The gene's window ends in base pairs.
struct GeneWindow {
  int32_t chr;
  int64_t lo, hi;
};
GeneWindow gene_window(const EFILE::eInfo& genes, std::size_t g, int window_kb);

// The cis and trans sets over the kept SNPs of `geno`, genes in the gene
// table's probe_keep order; `geno` must outlive `sets`. Return the largest
// count.
int cis_eQTL_num_2(EFILE::eInfo* genes, BFILE::bInfo* geno, int window_kb, GeneSnpSets& sets);
int trans_eQTL_num(EFILE::eInfo* genes, BFILE::bInfo* geno, int window_kb, GeneSnpSets& sets);

}  // namespace VQTL
