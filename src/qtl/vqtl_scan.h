// The vQTL scan: for every pair of a kept probe and a kept SNP, a test of
// equal variance of the probe's values across the SNP's genotype groups
// (Bartlett, Levene on means, Levene on medians, Fligner-Killeen). The loops
// below evaluate pairs on the OpenMP team in fixed pieces and hand each
// finished piece to the caller in scan order; they do no I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "qtl/cis_windows.h"

namespace VQTL {

enum VqtlMethod { kBartlett = 0, kLeveneMean = 1, kLeveneMedian = 2, kFlignerKilleen = 3 };

enum class VqtlOutcome : unsigned char {
  result,        // the test ran
  no_variation,  // frequency 0 or 1, or one genotype group among the individuals used
  singleton,     // a genotype group of one individual (Bartlett)
  degenerate,    // no individual usable (as many groups as individuals)
  not_finite,    // the test gave no finite effect (no spread left to compare)
};

// One pair: its outcome and, for a result, the test's entries (beta, se, p,
// statistic, df [, df2]) and the number of individuals used.
struct VqtlPair {
  VqtlOutcome outcome = VqtlOutcome::degenerate;
  double test[6] = {0, 0, 0, 0, 0, 0};
  double n_used = 0;
};

// Per-thread work space of the pair evaluation.
struct VqtlScratch {
  std::vector<double> y, x, out;
};

// The pair of the probe at table row `row` and a genotype column of the kept
// individuals (GENO_MISSING where missing) of frequency `freq`: the
// individuals with a present value and genotype enter the test.
VqtlPair vqtl_pair(const EFILE::eInfo& omics, int32_t row, const double* geno, double freq,
                   int method, VqtlScratch& scratch);

// Frequency of the counted allele of the SNP at keep position j.
double snp_frequency(const BFILE::bInfo& geno, std::size_t j);

// SNP by SNP: sink(first SNP, SNP count, pairs[j * P + p]) for consecutive
// runs of SNPs; a SNP of frequency 0 or 1 has its pairs marked
// no_variation without testing.
void vqtl_snp_major(const EFILE::eInfo& omics, BFILE::bInfo& geno, int method,
                    const std::function<void(std::size_t, std::size_t, const std::vector<VqtlPair>&)>& sink);

// Probe by probe: sink(first probe, probe count, pairs[q * S + s]) for
// consecutive runs of probes (keep order).
void vqtl_probe_major(const EFILE::eInfo& omics, BFILE::bInfo& geno, int method,
                      const std::function<void(std::size_t, std::size_t, const std::vector<VqtlPair>&)>& sink);

// A window pair as the cis layout keeps it until the end of the scan: its
// outcome and, for a result, the effect and its SE as stored.
struct CisVqtlPair {
  VqtlOutcome outcome = VqtlOutcome::degenerate;
  float beta = 0, se = 0;
};

// The SNPs of every probe's window (rule Compact): pairs[i] holds the window
// pairs of kept probe i in ascending SNP order, as windows.positions(i).
std::vector<std::vector<CisVqtlPair>> vqtl_cis(const EFILE::eInfo& omics, BFILE::bInfo& geno,
                                               int method, const CisWindows& windows);

}  // namespace VQTL
