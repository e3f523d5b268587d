// What the vQTL scan writes: the two lists of skipped SNPs in every run,
// then a BESD set (omics data) or the .vqtl and .ma tables (a trait from a
// phenotype file). Every file appears only when the run completes.
#pragma once

#include <memory>
#include <string>

#include "base/output_files.h"
#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "qtl/qtl_besd_output.h"
#include "qtl/vqtl_scan.h"

namespace VQTL {

class VqtlOutputs {
 public:
  // BESD mode writes the .esi and .epi tables and the header of `format`;
  // text mode the header lines of the two tables for `method`.
  VqtlOutputs(const std::string& prefix, const EFILE::eInfo& omics, const BFILE::bInfo& geno,
              bool text_mode, int32_t format, int method);

  // The SNP of a pair in the list of its outcome (no-variation, singleton);
  // other outcomes list nothing.
  void list(VqtlOutcome outcome, const std::string& snp);
  // A result line of each table (text mode), for the SNP at table row `row`.
  void text_result(const BFILE::bInfo& geno, int32_t row, const VqtlPair& pair);

  QtlBesdOutput& besd() { return *besd_; }

  // Commits every file and logs the closing message; P and S are the
  // probe and SNP counts of the run.
  void close(long P, long S);

 private:
  bool text_mode_;
  int method_;
  OutputFile novar_, singleton_;
  std::unique_ptr<QtlBesdOutput> besd_;
  std::unique_ptr<TableWriter> vqtl_, ma_;
};

}  // namespace VQTL
