/*
 * Checks a loaded workspace before a scan and builds the regression engine for it. The checks end
 * the run when no test could give a result, or only warn about SNPs without variation. Probes are
 * addressed by keep position throughout, and make_engine turns such positions into rows of the
 * omics set.
 */
#include "qtl/qtl_scan_setup.h"

#include <numeric>

#include "base/log.h"
#include "base/threads.h"

namespace VQTL {

// The count is made signed first, since an unsigned difference would wrap instead of going below
// zero. With 10 individuals, c = 8 leaves 1 and passes; c = 9 leaves 0 and ends the run.
void check_degrees_of_freedom(const EFILE::eInfo& omics, int c) {
  const long n = static_cast<long>(omics.indi_keep.size());
  if (n - c - 1 <= 0)
    fatal("Error: %ld individuals are too few for a regression on %d covariate column(s) and a "
          "SNP.\n",
          n, c);
}

namespace {

// Whether kept probe i varies over the kept individuals; `y` (one value a
// kept individual) receives its values.
bool kept_probe_varies(const EFILE::eInfo& omics, std::size_t i, std::vector<double>& y) {
  // Rows are indi_count values apart, the width of the stored matrix and not the number of kept
  // individuals, so the kept ones are picked out by index.
  const double* row =
      omics.values.data() + static_cast<std::size_t>(omics.probe_keep[i]) * omics.indi_count;
  for (std::size_t k = 0; k < y.size(); ++k) y[k] = row[omics.indi_keep[k]];
  return probe_varies(y.data(), y.size());
}

}  // namespace

void require_a_varying_probe(const EFILE::eInfo& omics, const char* scan) {
  // The first probe that varies ends the search.
  std::vector<double> y(omics.indi_keep.size());
  for (std::size_t i = 0; i < omics.probe_keep.size(); ++i)
    if (kept_probe_varies(omics, i, y)) return;
  const long n = static_cast<long>(omics.indi_keep.size());
  const long m = static_cast<long>(omics.probe_keep.size());
  // Reached only when no probe varies; this second pass just decides which of the two messages
  // fits.
  bool any_present = false;
  for (std::size_t p = 0; p < omics.probe_keep.size() && !any_present; ++p) {
    const double* row =
        omics.values.data() + static_cast<std::size_t>(omics.probe_keep[p]) * omics.indi_count;
    for (int32_t i : omics.indi_keep)
      if (EFILE::is_present(row[i])) {
        any_present = true;
        break;
      }
  }
  if (!any_present)
    fatal("Error: no probe can be tested in the %s: every value of the %ld probes is missing for "
          "the %ld individuals.\n",
          scan, m, n);
  fatal("Error: no probe can be tested in the %s: none of the %ld probes varies over the %ld "
        "individuals (the values of each are all equal, or missing).\n",
        scan, m, n);
}

void warn_monomorphic_snps(const BFILE::bInfo& geno) {
  for (int32_t row : geno.snp_keep) {
    // snp_mu is twice the allele frequency, so 2 stands for frequency 1. It is indexed by SNP row,
    // not by keep position.
    const double mu = geno.snp_mu[row];
    if (mu == 0.0 || mu == 2.0) {
      logprintf("WARNING: MAF found 0 or 1 with SNP(s). These results would be labeled as "
                "missing.\n");
      return;
    }
  }
}

std::vector<uint32_t> keep_order(const EFILE::eInfo& omics) {
  std::vector<uint32_t> order(omics.probe_keep.size());
  std::iota(order.begin(), order.end(), 0u);
  return order;
}

std::vector<char> kept_probes_that_vary(const EFILE::eInfo& omics) {
  std::vector<double> y(omics.indi_keep.size());
  std::vector<char> varies(omics.probe_keep.size());
  for (std::size_t i = 0; i < varies.size(); ++i) varies[i] = kept_probe_varies(omics, i, y);
  return varies;
}

EqtlEngine make_engine(const EFILE::eInfo& omics, BFILE::bInfo& geno, const Eigen::MatrixXd& C,
                       const Eigen::MatrixXd& CtC_inv, RegressionMode mode,
                       const std::vector<uint32_t>& order, const std::vector<char>& varies) {
  // With probe_keep {4, 7, 9} and order {2, 0}, rows becomes {9, 4}.
  std::vector<int32_t> rows(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) rows[k] = omics.probe_keep[order[k]];
  SerialAlgebra serial;
  EqtlEngine engine(omics, geno, C, CtC_inv, mode, rows);
  if (!varies.empty()) {
    // varies follows the keep order while the engine's columns follow `order`, so the flags are
    // rearranged the same way as the rows.
    std::vector<char> columns(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) columns[k] = varies[order[k]];
    engine.set_probe_variation(std::move(columns));
  }
  return engine;
}

}  // namespace VQTL
