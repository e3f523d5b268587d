// The one loader of the individual-level QTL analyses: omics data (or a
// single trait from a phenotype file) and PLINK genotypes, narrowed by the
// run's selections and filters and matched individual by individual.
//
// On return:
//  - the omics set and the genotype set keep the same individuals in the
//    same order: the i-th entries of the two indi_keep lists are the same
//    person (the genotype set's order, which is the .fam order);
//  - the omics set keeps the probes that passed the probe selection, the
//    task split and the quality-control filters, with their values;
//  - the genotype set keeps the SNPs of the SNP lists with their genotypes
//    for the kept individuals, and snp_mu is computed;
//  - an optional second omics set keeps the same individuals too.
// Every failure ends the run. The minor-allele-frequency filter is not part
// of the loader: each scan applies it after the load.
#pragma once

#include "base/analysis_args.h"
#include "genotype/binfo.h"
#include "omics/data/einfo.h"

namespace VQTL {

// Analysis kind of the sQTL scans, whose probes are the transcripts of genes
// with more than one of them.
constexpr int kSqtlAnalysis = 3;

// What the loader reads and how it narrows it; texts are null when absent.
struct WorkspaceInputs {
  const char* efile = nullptr;   // omics text table (--efile, or --tefile with tefile set)
  const char* befile = nullptr;  // BOD prefix (--befile)
  const char* pheno = nullptr;   // phenotype file read in place of omics data (--pheno)
  const char* bfile = nullptr;   // PLINK prefix (--bfile)
  bool tefile = false;           // the text table has probes in rows
  int data_type = 0;             // 0 gene expression, 1 methylation
  ProbeSelection probes;
  IndividualLists indi;
  DataTypeSwitches types;
  ValueFilters filters;
  DetectionFilters detection;
  GenotypeFilters geno;  // autosome number and SNP lists (maf is applied by the scans)
  TaskSplit task;
  CovariateArgs covar;
  const char* grm = nullptr;     // a GRM prefix whose .grm.id list restricts the individuals
  int analysis_kind = 0;         // kSqtlAnalysis for the sQTL scans
  double zero_ratio_probe = 0.2;  // zero-value filter of the sQTL scans on TPM data
  // The second omics set of the sQTL scans and its inputs.
  EFILE::eInfo* second = nullptr;
  const char* second_befile = nullptr;
  const char* second_efile = nullptr;
  bool second_tefile = false;
};

// The inputs of a QTL driver, from the argument blocks the dispatch passes.
WorkspaceInputs workspace_inputs(const char* efile, const char* befile, const char* pheno,
                                 const char* bfile, bool tefile, int data_type,
                                 const ProbeSelection& probes, const IndividualLists& indi,
                                 const DataTypeSwitches& types, const ValueFilters& filters,
                                 const DetectionFilters& detection, const GenotypeFilters& geno,
                                 const TaskSplit& task, const CovariateArgs& covar);

// Loads `omics` (reset by EFILE::init_einfo) and `geno` as described above.
void load_vqtl_workspace(EFILE::eInfo* omics, BFILE::bInfo* geno, const WorkspaceInputs& in);

// Keeps the individuals of the genotype set found in the omics set(s), in
// the genotype set's keep order; both keep lists and maps are replaced.
// "No individual in common.\n" ends the run.
void indi_check(BFILE::bInfo* geno, EFILE::eInfo* omics);
void indi_check(BFILE::bInfo* geno, EFILE::eInfo* omics, EFILE::eInfo* second);
// The same with an omics set in the genotype set's place (its keep order
// leads).
void indi_check(EFILE::eInfo* lead, EFILE::eInfo* other);
void indi_check(EFILE::eInfo* lead, EFILE::eInfo* other, EFILE::eInfo* third);
// The common individuals in the omics set's keep order.
void indi_check2(BFILE::bInfo* geno, EFILE::eInfo* omics);

// Ends the run unless the two sets keep equally many individuals with equal
// family IDs position by position.
void check_alignment(const EFILE::eInfo& omics, const BFILE::bInfo& geno);

}  // namespace VQTL
