#include "qtl/qtl_besd_output.h"

#include <cinttypes>
#include <vector>

#include "base/log.h"
#include "base/text_utils.h"

namespace VQTL {

namespace {

constexpr OutputErrors kBesdErrors{"Error: Failed to open %s.\n",
                                   "ERROR: in writing binary file %s .\n"};
constexpr OutputErrors kTextErrors{"Error: Failed to open %s.\n", "ERROR: in writing file %s .\n"};

std::string chromosome_text(int32_t chr) {
  if (chr == 23) return "X";
  if (chr == 24) return "Y";
  if (chr == -9) return "NA";
  return std::to_string(chr);
}

std::string position_text(int32_t bp) { return bp == -9 ? "NA" : std::to_string(bp); }

void write_esi(OutputFile& f, const BFILE::bInfo& geno) {
  logprintf("Saving SNP information ...\n");
  const bool freq = !geno.snp_mu.empty();
  std::string line;
  for (int32_t row : geno.snp_keep) {
    line = chromosome_text(geno.snp_chr[row]) + "\t" + geno.snp_id[row] + "\t0\t" +
           position_text(geno.snp_bp[row]) + "\t" + geno.snp_a1[row] + "\t" + geno.snp_a2[row] +
           "\t" + (freq ? atos(geno.snp_mu[row] / 2.0) : std::string("NA")) + "\n";
    f.write(line);
  }
}

void write_epi(OutputFile& f, const EFILE::eInfo& omics) {
  logprintf("Saving probe information ...\n");
  std::string line;
  for (int32_t row : omics.probe_keep) {
    const char strand = omics.probe_strand[row];
    line = chromosome_text(omics.probe_chr[row]) + "\t" + omics.probe_id[row] + "\t0\t" +
           position_text(omics.probe_bp[row]) + "\t" + omics.probe_gene[row] + "\t" +
           (strand == '*' ? std::string("NA") : std::string(1, strand)) + "\n";
    f.write(line);
  }
}

}  // namespace

int32_t qtl_besd_format(bool cis, bool to_qpx) {
  if (cis) return to_qpx ? kSparseRows : kSparseCompact;
  return to_qpx ? kDenseProbeMajor : kDenseSnpMajor;
}

QtlBesdOutput::QtlBesdOutput(const std::string& prefix, const EFILE::eInfo& omics,
                             const BFILE::bInfo& geno, int32_t format)
    : format_(format),
      snps_(static_cast<long>(geno.snp_keep.size())),
      probes_(static_cast<long>(omics.probe_keep.size())) {
  esi_ = std::make_unique<OutputFile>(prefix + ".esi", kTextErrors);
  write_esi(*esi_, geno);
  epi_ = std::make_unique<OutputFile>(prefix + ".epi", kTextErrors);
  write_epi(*epi_, omics);
  besd_ = std::make_unique<OutputFile>(prefix + ".besd", kBesdErrors);
  int32_t header[16];
  header[0] = format;
  header[1] = static_cast<int32_t>(geno.indi_keep.size());
  header[2] = static_cast<int32_t>(snps_);
  header[3] = static_cast<int32_t>(probes_);
  for (int k = 4; k < 16; ++k) header[k] = -9;
  besd_->write(header, sizeof header);
}

void QtlBesdOutput::write_values(const float* values, std::size_t count) {
  besd_->write(values, count * sizeof(float));
}

void QtlBesdOutput::write_sparse(const SparsePairs& pairs) {
  const std::size_t P = pairs.probes();
  uint64_t stored = 0;
  for (std::size_t i = 0; i < P; ++i) stored += 2 * pairs.rows[i].size();
  besd_->write(&stored, sizeof stored);
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> rows;
  std::vector<float> values;
  rows.reserve(format_ == kSparseRows ? stored : stored / 2);
  values.reserve(stored);
  offsets.push_back(0);
  for (std::size_t i = 0; i < P; ++i) {
    const uint64_t m = pairs.rows[i].size();
    const uint64_t start = offsets.back();
    if (format_ == kSparseRows) offsets.push_back(start + m);
    offsets.push_back(start + 2 * m);
    rows.insert(rows.end(), pairs.rows[i].begin(), pairs.rows[i].end());
    // Layout 3 gives every value its row: the standard errors repeat them.
    if (format_ == kSparseRows) rows.insert(rows.end(), pairs.rows[i].begin(), pairs.rows[i].end());
    values.insert(values.end(), pairs.beta[i].begin(), pairs.beta[i].end());
    values.insert(values.end(), pairs.se[i].begin(), pairs.se[i].end());
  }
  besd_->write(offsets.data(), offsets.size() * sizeof(uint64_t));
  besd_->write(rows.data(), rows.size() * sizeof(uint32_t));
  besd_->write(values.data(), values.size() * sizeof(float));
}

void QtlBesdOutput::commit(std::initializer_list<OutputFile*> others) {
  std::vector<OutputFile*> files = {esi_.get(), epi_.get(), besd_.get()};
  files.insert(files.end(), others.begin(), others.end());
  for (OutputFile* f : files) f->close();
  for (OutputFile* f : files) f->commit();
  logprintf("%ld SNPs have been saved in the file %s .\n", snps_, esi_->path().c_str());
  logprintf("%ld probes have been saved in the file %s .\n", probes_, epi_->path().c_str());
}

}  // namespace VQTL
