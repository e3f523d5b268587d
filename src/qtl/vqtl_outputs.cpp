/*
 * Writes the results of a vQTL scan, in a mode fixed at construction. In BESD mode results go
 * through the object behind besd(); in text mode each text_result call adds one line to the .vqtl
 * table and one to the .ma table. list() works in both modes. close() must come last, as it
 * commits what the mode opened together with the two lists.
 */
#include "qtl/vqtl_outputs.h"

#include "base/log.h"
#include "base/text_utils.h"

namespace VQTL {

namespace {

constexpr OutputErrors kListErrors{"Error: Failed to open %s.\n", "ERROR: in writing file %s .\n"};

// Chooses the column layout for both vqtl_header and text_result, so header and lines stay in
// step: these two methods have one df column, the others df1 and df2.
bool chi_square_method(int method) { return method == kBartlett || method == kFlignerKilleen; }

std::string vqtl_header(int method) {
  return std::string("Chr\tSNP\tA1\tA2\tfreq\tbp") +
         (chi_square_method(method) ? "\tstatistic\tdf\tbeta\tse\tP\tNMISS\n"
                                    : "\tF-statistic\tdf1\tdf2\tbeta\tse\tP\tNMISS\n");
}

}  // namespace

VqtlOutputs::VqtlOutputs(const std::string& prefix, const EFILE::eInfo& omics,
                         const BFILE::bInfo& geno, bool text_mode, int32_t format, int method)
    : text_mode_(text_mode),
      method_(method),
      novar_(prefix + ".novar.list", kListErrors),
      singleton_(prefix + ".singleton.list", kListErrors) {
  // One side alone is created: besd_ stays null in text mode, vqtl_ and ma_ stay null in BESD
  // mode. So besd() and text_result() must be used in their own mode.
  if (!text_mode_) {
    logprintf("\nThe results would be saved in BESD format ...\n");
    besd_ = std::make_unique<QtlBesdOutput>(prefix, omics, geno, format);
    return;
  }
  vqtl_ = std::make_unique<TableWriter>(prefix + ".vqtl", vqtl_header(method), kListErrors);
  ma_ = std::make_unique<TableWriter>(prefix + ".ma", "SNP\tA1\tA2\tfreq\tbeta\tse\tP\tNMISS\n",
                                      kListErrors);
}

void VqtlOutputs::list(VqtlOutcome outcome, const std::string& snp) {
  if (outcome == VqtlOutcome::no_variation)
    novar_.write(snp + "\n");
  else if (outcome == VqtlOutcome::singleton)
    singleton_.write(snp + "\n");
}

void VqtlOutputs::text_result(const BFILE::bInfo& geno, int32_t row, const VqtlPair& pair) {
  const double* t = pair.test;
  // snp_mu is the mean allele count per individual, 0 to 2, so 0.6 gives a frequency of 0.3.
  const double freq = geno.snp_mu[row] / 2.0;
  const std::string snp = geno.snp_id[row] + "\t" + geno.snp_a1[row] + "\t" + geno.snp_a2[row] +
                          "\t" + atos(freq);
  std::string line = std::to_string(geno.snp_chr[row]) + "\t" + snp + "\t" +
                     std::to_string(geno.snp_bp[row]) + "\t" + atos(t[3]) + "\t" + atos(t[4]);
  // t[5], the second df, belongs to the F tests; its column falls between df1 and beta.
  if (!chi_square_method(method_)) line += "\t" + atos(t[5]);
  line += "\t" + atos(t[0]) + "\t" + atos(t[1]) + "\t" +
          (chi_square_method(method_) ? dtos(t[2]) : atos(t[2])) + "\t" + atos(pair.n_used) + "\n";
  vqtl_->write_line(line);
  ma_->write_line(snp + "\t" + atos(t[0]) + "\t" + atos(t[1]) + "\t" + dtos(t[2]) + "\t" +
                  atos(pair.n_used) + "\n");
}

void VqtlOutputs::close(long P, long S) {
  if (text_mode_) {
    commit_together({&vqtl_->file(), &ma_->file(), &novar_, &singleton_});
    logprintf("vQTL results of %ld SNPs have been saved in file %s.\n", vqtl_->rows(),
              vqtl_->path().c_str());
    return;
  }
  besd_->commit({&novar_, &singleton_});
  const int32_t format = besd_->format();
  if (format == kSparseCompact || format == kSparseRows)
    logprintf("vQTL results in the cis-regions of %ld probes have been saved in sparse binary "
              "file %s.\n",
              P, besd_->besd_path().c_str());
  else
    logprintf("vQTL results of %ld probes and %ld SNPs have been saved in file %s.\n", P, S,
              besd_->besd_path().c_str());
}

}  // namespace VQTL
