// The steps the sQTL analyses share before their scans: the settled mode,
// and on individual-level data the load, SNP filters, gene check,
// covariate adjustment and SNP sets.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "qtl/gene_snp_sets.h"
#include "qtl/qtl_workspace.h"
#include "qtl/sqtl_gene_scan.h"
#include "summary/eqtl_info.h"

namespace VQTL {

enum class SqtlMode { Cis, Trans };

// Trans mode with --trans alone, cis mode otherwise; both end the run with
// "The cis_flag and trans_flag can not be true at same time." on standard
// error.
SqtlMode settle_sqtl_mode(bool cis, bool trans);

// The omics and genotype inputs of an individual-level sQTL analysis.
struct SqtlInputs {
  WorkspaceInputs workspace;  // analysis kind, zero-ratio limit and second set are set here
  double maf = 0, call = 0;   // SNP filters applied when above 0
  const char* covar_bod = nullptr;
  const char* covar_efile = nullptr;
  bool covar_tefile = false;
  double zero_ratio_probe = 0.2;
  SqtlMode mode = SqtlMode::Cis;
  int cis_wind = 2000, trans_wind = 5000;  // Kb
};

// The inputs of both individual-level drivers (the scan and the
// permutation) from their arguments, in the settled mode.
SqtlInputs sqtl_inputs(SqtlMode mode, const char* efile, const char* befile, const char* bfile,
                       bool tefile, int data_type, const ProbeSelection& probes,
                       const IndividualLists& indi, const DataTypeSwitches& types,
                       const ValueFilters& filters, const DetectionFilters& detection,
                       const GenotypeFilters& geno, const TaskSplit& task,
                       const CovariateArgs& covar, double zero_ratio_probe, double call,
                       const char* covar_bod, const char* covar_efile, bool covar_tefile,
                       int cis_wind, int trans_wind);

// Everything the scan of an individual-level sQTL analysis reads.
struct SqtlData {
  EFILE::eInfo omics, second;   // isoform values; the second set only matches individuals
  BFILE::bInfo geno;
  EFILE::eInfo genes;           // gene table
  std::vector<std::vector<int>> isoforms;
  GeneSnpSets sets;
};

// Loads the isoforms (probes of genes with more than one) and genotypes,
// filters SNPs by --maf and --call, runs the gene check with `anno`,
// regresses the covariates out of the isoform values and builds the SNP
// sets of the mode. A run without a retained gene ends with an error.
void load_sqtl_data(SqtlData& d, const SqtlInputs& in, const QPX::eqtlInfo& anno);

// The messages of the gene loop of the individual-level analyses, shared
// by the threads.
class GeneLoopMessages {
 public:
  explicit GeneLoopMessages(std::size_t genes) : genes_(static_cast<int>(genes)) {}
  // Opens a gene: its counter line, its isoform and SNP counts, and the
  // progress display.
  void start(const std::string& name, const std::string& id, int isoforms, int snps);
  // The once-per-run warning on SNPs of frequency 0 or 1.
  void monomorphic();

 private:
  std::mutex lock_;
  int genes_;
  int done_ = 0;
  double next_ = 0;
  std::atomic<bool> monomorphic_{false};
};

// The note on a gene that prepare_gene could not make ready: `rows` the
// gene's isoforms, `involved` the isoforms prepare_gene named.
void note_skipped_gene(const EFILE::eInfo& data, const std::string& gene, GenePreparation why,
                       const std::vector<int>& rows, std::pair<int, int> involved);

}  // namespace VQTL
