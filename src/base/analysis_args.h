// The argument blocks that the analysis drivers receive: runs of command-line
// settings that many drivers share, in the order the drivers take them. The
// settings record of the option parser (app/settings.h) holds each plain
// block once, as one of its bases, so the defaults written here are the
// options' defaults; GenotypeFilters and SummaryQuery are built from it. A
// driver copies whatever it keeps. Texts point into the command line (or into
// buffers of the option parser that outlive the driver call) and are null
// when the option is absent.
#pragma once

#include "base/reml_settings.h"

// Which probes of an omics or summary data set take part.
struct ProbeSelection {
  const char* extract_probe = nullptr;  // --extract-probe: list of probes to keep
  const char* exclude_probe = nullptr;  // --exclude-probe: list of probes to remove
  const char* genes = nullptr;          // --genes: list of genes whose probes are kept
  int chr = -9;                         // --chr (23 for X, 24 for Y, -9 none)
  const char* probe = nullptr;          // --probe
  const char* from_probe = nullptr;     // --from-probe
  const char* to_probe = nullptr;       // --to-probe
  int probe_wind = 1000;                // --probe-wind, Kb
  int from_probe_kb = -9;               // --from-probe-kb
  int to_probe_kb = -9;                 // --to-probe-kb
  bool probe_wind_switch = false;       // set by --probe-wind
  const char* gene = nullptr;           // --gene
  const char* probe_rm = nullptr;       // --probe-rm: one probe to leave out
};

// Individuals to keep and to remove.
struct IndividualLists {
  const char* keep = nullptr;    // --keep
  const char* remove = nullptr;  // --remove
};

// The trait: phenotype file and the selector of its column.
struct PhenotypeArgs {
  const char* pheno = nullptr;   // --pheno
  const char* mpheno = nullptr;  // --mpheno, passed on as written
};

// Discrete and quantitative covariate files.
struct CovariateArgs {
  const char* covar = nullptr;   // --covar
  const char* qcovar = nullptr;  // --qcovar
};

// How the values of an omics text layout are read and converted.
struct DataTypeSwitches {
  bool no_fid = false;  // --no-fid: text layouts carry no family IDs
  int value_type = 2;   // 0 TPM / beta values, 1 M values, 2 not given
  bool beta2m = false;  // --beta2m
  bool m2beta = false;  // --m2beta
};

// Probe filters on the values themselves.
struct ValueFilters {
  double sd_min = 0;        // --sd-min
  double upper_beta = 1.0;  // --upper-beta
  double lower_beta = 0;    // --lower-beta
};

// Filters by detection p-values and missingness.
struct DetectionFilters {
  const char* dpval_file = nullptr;  // --detection-pval-file
  double dpval_thresh = 0.05;        // --dpval-thresh
  double ratio_probe = 0.01;         // --ratio-probe
  double ratio_sample = 0.01;        // --ratio-sample
  int dpval_mth = 0;                 // --dpval-mth
  double missing_ratio_probe = 1.0;  // --missing-ratio-probe
};

// Which SNPs of a genotype or summary data set take part.
struct SnpSelection {
  const char* extract_snp = nullptr;  // --extract-snp
  const char* exclude_snp = nullptr;  // --exclude-snp
  int snp_chr = -9;                   // --snp-chr
  const char* snp = nullptr;          // --snp
  const char* from_snp = nullptr;     // --from-snp
  const char* to_snp = nullptr;       // --to-snp
  int snp_wind = 50;                  // --snp-wind, Kb
  int from_snp_kb = -9;               // --from-snp-kb
  int to_snp_kb = -9;                 // --to-snp-kb
  bool snp_wind_switch = false;       // set by --snp-wind
};

// Where the omics data come from.
struct OmicsInput {
  const char* efile = nullptr;   // --efile or --tefile text file
  const char* befile = nullptr;  // the first --befile prefix
  bool tefile = false;           // the text file has probes in rows (--tefile)
  int data_type = 0;             // 0 gene expression, 1 DNA methylation
};

// SNP quality and list filters of the QTL scans.
struct GenotypeFilters {
  int autosome_num = 22;              // --autosome-num
  double maf = 0;                     // --maf
  const char* extract_snp = nullptr;  // --extract-snp
  const char* exclude_snp = nullptr;  // --exclude-snp
};

// The k-th of N consecutive slices of the work (--task-id k of --task-num N).
struct TaskSplit {
  int task_num = 1;
  int task_id = 1;
};

// The selection of SNP-probe pairs from a BESD set that the summary-data
// drivers (query, rewrite, meta-analysis, summary sQTL) receive: the probe
// and SNP selections, and the settings that only summary data take.
struct SummaryQuery : ProbeSelection, SnpSelection {
  const char* out = nullptr;            // output prefix
  const char* beqtl_summary = nullptr;  // --beqtl-summary: BESD prefix
  double pthresh = 5e-8;                // --query p-value threshold
  int probe_chr = -9;                   // --probe-chr
  bool cis = false;                     // cis switch (--cis or --cis-wind)
  int cis_wind = 2000;                  // --cis-wind, Kb
  const char* snp_rm = nullptr;         // --snp-rm: one SNP to leave out
};
