// The BESD set a QTL scan writes: <prefix>.esi (the kept SNPs), <prefix>.epi
// (the kept probes) and <prefix>.besd (a 64-byte header and the values of
// one layout). The three files are written under temporary names and
// appear together at commit(), so a failed run leaves none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/output_files.h"
#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "summary/besd_format.h"
#include "summary/besd_output.h"

namespace VQTL {

// Layout codes of the .besd file (the first word of its header).
constexpr int32_t kSparseCompact = QPX::BESD_SPARSE_COMPACT;  // cis, a row per beta
constexpr int32_t kSparseRows = QPX::BESD_SPARSE;               // cis, a row per value
constexpr int32_t kDenseSnpMajor = QPX::BESD_DENSE_SNP_MAJOR;   // all pairs, SNP by SNP
constexpr int32_t kDenseProbeMajor = QPX::BESD_DENSE;           // all pairs, probe by probe

// The layout of a run: with the cis switch 3 under --to-qpx, else 1;
// without it 5 under --to-qpx, else 4.
int32_t qtl_besd_format(bool cis, bool to_qpx);

// The stored pairs of the sparse layouts, probe by probe (keep order of the
// probes), in the in-memory arrangement of a sparse BESD set: probe i's
// values are values[offsets[i] .. offsets[i+1]), its m betas then the m SEs
// of the same SNPs; its rows (the .esi rows, ascending) are rows[offsets[i]
// / 2 ..) and belong to the betas.
struct SparsePairs {
  std::vector<uint64_t> offsets{0};
  std::vector<uint32_t> rows;
  std::vector<float> values;

  std::size_t probes() const { return offsets.size() - 1; }
  // Appends the next probe's m pairs.
  void add_probe(const uint32_t* probe_rows, const float* beta, const float* se, std::size_t m) {
    rows.insert(rows.end(), probe_rows, probe_rows + m);
    values.insert(values.end(), beta, beta + m);
    values.insert(values.end(), se, se + m);
    offsets.push_back(values.size());
  }
};

class QtlBesdOutput {
 public:
  // Writes the .esi table from the genotype set's kept SNPs (frequency: half
  // snp_mu), the .epi table from the omics set's kept probes and the
  // header (format, sample size = kept individuals, SNP and probe counts,
  // twelve words of -9).
  QtlBesdOutput(const std::string& prefix, const EFILE::eInfo& omics, const BFILE::bInfo& geno,
                int32_t format);
  // A set whose tables the caller writes: `write_tables` writes the .esi of
  // `snps` SNPs and the .epi of `probes` probes into the set (a scan whose
  // probes are genes, or whose SNPs come from a summary data set).
  QtlBesdOutput(const std::string& prefix, int32_t format, int32_t sample_size, uint64_t snps,
                uint64_t probes, const std::function<void(QPX::BesdSetWriter&)>& write_tables);

  int32_t format() const { return format_; }
  const std::string& besd_path() const { return besd_path_; }

  // Body of the dense layouts, in file order.
  void write_values(const float* values, std::size_t count);
  // The whole body of layout 1 or 3 from the stored pairs.
  void write_sparse(const SparsePairs& pairs);

  // Commits the three files (with `others`, which must be complete) and
  // logs the saved tables.
  void commit(std::initializer_list<OutputFile*> others = {});

 private:
  int32_t format_;
  int32_t sample_size_;
  uint64_t snps_;
  QPX::BesdSetWriter set_;
  std::string besd_path_;
};

}  // namespace VQTL
