/*
 * Evaluates variance tests over pairs of probes and SNPs and leaves output to the caller.
 * vqtl_pair does the work for one pair; the three loops differ in the order of pairs and in what
 * they hold in memory. vqtl_snp_major and vqtl_probe_major fill a vector in parallel and pass it
 * to the sink piece by piece, while vqtl_cis returns the pairs of all windows at once. The loops
 * address SNPs by keep position, not by table row.
 */
#include "qtl/vqtl_scan.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "genotype/genotype_matrices.h"
#include "qtl/eqtl_scans.h"
#include "stats/variance_tests.h"

namespace VQTL {

namespace {

constexpr std::size_t kMaxBlock = 10000;
// Pairs handed to a thread at a time.
constexpr int kPairGrain = 64;

VarianceTestOutcome run_test(int method, std::vector<double>& y, const std::vector<double>& x,
                             std::vector<double>& out, double freq) {
  switch (method) {
    case kBartlett:
      return bartlett(y, x, out, freq);
    case kLeveneMean:
      return leveneTest_mean(y, x, out, freq);
    case kLeveneMedian:
      return leveneTest_median(y, x, out, freq);
    default:
      return flignerTest(y, x, out, freq);
  }
}

// Items per piece when each of the team's pieces holds `bytes_per_item`.
std::size_t piece_size(std::size_t bytes_per_item, std::size_t items) {
  // With 80,000,000 bytes, 4 threads and 10,000 bytes per item the width is 2000, cut to 500 if
  // there are 500 items. The lower bound of 1 is needed because the caller steps by this width and
  // would loop forever on 0.
  const std::size_t threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  std::size_t width = scan_memory_bytes() / (threads * std::max<std::size_t>(bytes_per_item, 1));
  width = std::min(std::max<std::size_t>(width, 1), kMaxBlock);
  return std::min(width, std::max<std::size_t>(items, 1));
}

void block_of(BFILE::bInfo& geno, std::size_t first, std::size_t count, Eigen::MatrixXd& X) {
  BFILE::make_XMat(&geno, static_cast<int>(first), static_cast<int>(count), X, false);
}

}  // namespace

double snp_frequency(const BFILE::bInfo& geno, std::size_t j) {
  return geno.snp_mu[geno.snp_keep[j]] / 2.0;
}

VqtlPair vqtl_pair(const EFILE::eInfo& omics, int32_t row, const double* geno, double freq,
                   int method, VqtlScratch& s) {
  VqtlPair pair;
  if (freq == 0.0 || freq == 1.0) {
    pair.outcome = VqtlOutcome::no_variation;
    return pair;
  }
  const double* values = omics.values.data() + static_cast<std::size_t>(row) * omics.indi_count;
  const std::size_t n = omics.indi_keep.size();
  s.y.clear();
  s.x.clear();
  for (std::size_t i = 0; i < n; ++i) {
    // The two arrays are indexed differently: values spans all individuals of the table and goes
    // through indi_keep, geno holds the kept ones alone.
    const double v = values[omics.indi_keep[i]];
    if (EFILE::is_present(v) && BFILE::geno_present(geno[i])) {
      s.y.push_back(v);
      s.x.push_back(geno[i]);
    }
  }
  // Set before the test, so the untested outcomes below also carry their count; a pair stopped by
  // its frequency keeps 0.
  pair.n_used = static_cast<double>(s.y.size());
  switch (run_test(method, s.y, s.x, s.out, freq)) {
    case VarianceTestOutcome::single_class:
      pair.outcome = VqtlOutcome::no_variation;
      break;
    case VarianceTestOutcome::singleton_class:
      pair.outcome = VqtlOutcome::singleton;
      break;
    case VarianceTestOutcome::no_individuals:
      pair.outcome = VqtlOutcome::degenerate;
      break;
    case VarianceTestOutcome::tested:
      // A non-finite beta, se or p leaves pair.test at zeros, so a consumer must look at the
      // outcome before the numbers.
      if (!std::isfinite(s.out[0]) || !std::isfinite(s.out[1]) || !std::isfinite(s.out[2])) {
        pair.outcome = VqtlOutcome::not_finite;
      } else {
        pair.outcome = VqtlOutcome::result;
        std::copy(s.out.begin(), s.out.end(), pair.test);
      }
      break;
  }
  return pair;
}

void vqtl_snp_major(const EFILE::eInfo& omics, BFILE::bInfo& geno, int method,
                    const std::function<void(std::size_t, std::size_t, const std::vector<VqtlPair>&)>& sink) {
  const std::size_t S = geno.snp_keep.size(), P = omics.probe_keep.size();
  const std::size_t n = omics.indi_keep.size();
  const std::size_t width = piece_size(8 * n + sizeof(VqtlPair) * P, S);
  Eigen::MatrixXd X;
  std::vector<VqtlPair> pairs;
  for (std::size_t first = 0; first < S; first += width) {
    const std::size_t count = std::min(width, S - first);
    block_of(geno, first, count, X);
    pairs.assign(count * P, VqtlPair());
    parallel_blocks(count * P, [&](std::size_t k) {
      thread_local VqtlScratch scratch;
      // Undoes k = j * P + p: with P = 3, k = 7 is SNP 2 of the block and probe 1.
      const std::size_t j = k / P, p = k % P;
      pairs[k] = vqtl_pair(omics, omics.probe_keep[p], X.col(static_cast<Eigen::Index>(j)).data(),
                           snp_frequency(geno, first + j), method, scratch);
    }, kPairGrain);
    // The vector is refilled for the next block, so a sink must copy what it wants to keep.
    sink(first, count, pairs);
  }
}

void vqtl_probe_major(const EFILE::eInfo& omics, BFILE::bInfo& geno, int method,
                      const std::function<void(std::size_t, std::size_t, const std::vector<VqtlPair>&)>& sink) {
  const std::size_t S = geno.snp_keep.size(), P = omics.probe_keep.size();
  // A run of probes whose pairs fit in half the working memory shares every
  // block of SNPs, built once for the run.
  const std::size_t chunk = std::min(
      P, std::max<std::size_t>(1, scan_memory_bytes() / 2 / (sizeof(VqtlPair) * std::max<std::size_t>(S, 1))));
  const std::size_t width = std::min(kMaxBlock, std::max<std::size_t>(S, 1));
  Eigen::MatrixXd X;
  std::vector<VqtlPair> pairs;
  for (std::size_t p0 = 0; p0 < P; p0 += chunk) {
    const std::size_t cp = std::min(chunk, P - p0);
    pairs.assign(cp * S, VqtlPair());
    for (std::size_t first = 0; first < S; first += width) {
      const std::size_t count = std::min(width, S - first);
      block_of(geno, first, count, X);
      parallel_blocks(cp * count, [&](std::size_t k) {
        thread_local VqtlScratch scratch;
        const std::size_t q = k / count, j = k % count;
        // Rows have the full length S although k counts within the block: with S = 25000, first =
        // 10000 and count = 10000, k = 10003 is q = 1, j = 3 and lands at 35003.
        pairs[q * S + first + j] =
            vqtl_pair(omics, omics.probe_keep[p0 + q], X.col(static_cast<Eigen::Index>(j)).data(),
                      snp_frequency(geno, first + j), method, scratch);
      }, kPairGrain);
    }
    sink(p0, cp, pairs);
  }
}

std::vector<std::vector<CisVqtlPair>> vqtl_cis(const EFILE::eInfo& omics, BFILE::bInfo& geno,
                                               int method, const CisWindows& windows) {
  const std::size_t P = omics.probe_keep.size();
  std::vector<std::vector<CisVqtlPair>> pairs(P);
  parallel_blocks(P, [&](std::size_t i) {
    std::vector<uint32_t> positions = windows.positions(i);
    // A probe with an empty window keeps an empty entry, so pairs stays aligned with probe_keep.
    if (positions.empty()) return;
    Eigen::MatrixXd X;
    BFILE::make_XMat(&geno, positions, X, false);
    VqtlScratch scratch;
    pairs[i].resize(positions.size());
    for (std::size_t j = 0; j < positions.size(); ++j) {
      const VqtlPair pair =
          vqtl_pair(omics, omics.probe_keep[i], X.col(static_cast<Eigen::Index>(j)).data(),
                    snp_frequency(geno, positions[j]), method, scratch);
      // The outcome is stored beside the numbers because an untested pair has beta 0 and se 0 as
      // well.
      pairs[i][j] = {pair.outcome, static_cast<float>(pair.test[0]),
                     static_cast<float>(pair.test[1])};
    }
  });
  return pairs;
}

}  // namespace VQTL
