/*
 * Chooses the layout code of a scan's .besd file and writes its results into a three-file set.
 * Construction writes the two tables and, for a dense layout, the header; the body then follows
 * through write_values in file order, or through one write_sparse call. Nothing may be written
 * after commit.
 */
#include "qtl/qtl_besd_output.h"

#include <vector>

#include "summary/besd_writers.h"
#include "summary/esi_epi_files.h"

namespace VQTL {

int32_t qtl_besd_format(bool cis, bool to_qpx) {
  if (cis) return to_qpx ? kSparseRows : kSparseCompact;
  return to_qpx ? kDenseProbeMajor : kDenseSnpMajor;
}

QtlBesdOutput::QtlBesdOutput(const std::string& prefix, const EFILE::eInfo& omics,
                             const BFILE::bInfo& geno, int32_t format)
    : QtlBesdOutput(prefix, format, static_cast<int32_t>(geno.indi_keep.size()),
                    geno.snp_keep.size(), omics.probe_keep.size(),
                    [&](QPX::BesdSetWriter& set) {
                      QPX::write_qpx_esi(set, &geno);
                      QPX::write_qpx_epi(set, &omics, false);
                    }) {}

QtlBesdOutput::QtlBesdOutput(const std::string& prefix, int32_t format, int32_t sample_size,
                             uint64_t snps, uint64_t probes,
                             const std::function<void(QPX::BesdSetWriter&)>& write_tables)
    : format_(format),
      sample_size_(sample_size),
      snps_(snps),
      set_(prefix),
      besd_path_(prefix + ".besd") {
  // The tables come first, and the dense header must precede any write_values call, which only
  // appends raw floats.
  write_tables(set_);
  // The sparse layouts are written whole, header included, by write_sparse.
  if (format_ == kDenseSnpMajor || format_ == kDenseProbeMajor)
    QPX::write_besd_header(set_.besd(), format_, sample_size_, snps_, probes);
}

void QtlBesdOutput::write_values(const float* values, std::size_t count) {
  set_.besd().write(values, count * sizeof(float));
}

// A probe without pairs still needs its add_probe call: m = 0 repeats the last offset and keeps
// later probes on their own .epi rows.
void QtlBesdOutput::write_sparse(const SparsePairs& pairs) {
  QPX::write_sparse_besd(set_.besd(), format_ == kSparseRows, sample_size_, snps_, pairs.offsets,
                         pairs.rows, pairs.values);
}

void QtlBesdOutput::commit(std::initializer_list<OutputFile*> others) { set_.commit(others); }

}  // namespace VQTL
