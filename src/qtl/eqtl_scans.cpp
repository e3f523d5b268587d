#include "qtl/eqtl_scans.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <numeric>

#include "base/log.h"
#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/threads.h"

namespace VQTL {

using Eigen::Index;
using Eigen::MatrixXd;

namespace {

constexpr float kMissing = -9.0f;
constexpr std::size_t kMaxBlock = 10000;

// SNPs per block when each of `threads` blocks holds `bytes_per_snp`.
std::size_t block_width(std::size_t bytes_per_snp, std::size_t snps) {
  const std::size_t threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  std::size_t width = scan_memory_bytes() / (threads * std::max<std::size_t>(bytes_per_snp, 1));
  width = std::min(std::max<std::size_t>(width, 16), kMaxBlock);
  return std::min(width, std::max<std::size_t>(snps, 1));
}

void show_progress(std::size_t done, std::size_t total) {
  progress_printf("%3.0f%%\r",
                  total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0);
}

// The block of the `count` SNPs from position `first` of the engine's SNP
// order on, and G, the products of probes [p_begin, p_end) with its columns.
void consecutive_block(const EqtlEngine& engine, std::size_t first, std::size_t count,
                       Index p_begin, Index p_end, SnpBlock& block, MatrixXd& G) {
  std::vector<uint32_t> positions(count);
  std::iota(positions.begin(), positions.end(), static_cast<uint32_t>(first));
  engine.build_block(positions.data(), count, block);
  engine.products(block, p_begin, p_end, 0, static_cast<Index>(count), G);
}

// The slope and standard error of one pair of a dense layout into slots
// that hold the missing code: an untested pair keeps it, except that a SNP
// without variation gets the slope of a constant regressor, 0.
void store_pair(const PairStat& r, bool monomorphic, float& beta, float& se) {
  if (!r.tested) {
    if (monomorphic) beta = 0.0f;
    return;
  }
  beta = static_cast<float>(r.beta);
  se = static_cast<float>(r.se);
}

}  // namespace

std::size_t scan_memory_bytes() {
  const int64_t half_mib = mem_left / 2;
  const int64_t mib = std::min<int64_t>(std::max<int64_t>(half_mib, 64), 1024);
  return static_cast<std::size_t>(mib) << 20;
}

void parallel_blocks(std::size_t count, const std::function<void(std::size_t)>& fn, int grain) {
  ParallelErrors errors;
  {
    SingleThreadedAlgebra single;
    const long long m = static_cast<long long>(count);
#pragma omp parallel for schedule(dynamic, grain)
    for (long long i = 0; i < m; ++i) {
      if (errors.failed()) continue;
      try {
        fn(static_cast<std::size_t>(i));
      } catch (const std::exception& e) {
        errors.record(e.what());
      }
    }
  }
  errors.terminate_if_failed();
}

CisPlan cis_plan(const EFILE::eInfo& omics, const BFILE::bInfo& geno, int window_kb,
                 WindowRule rule) {
  CisPlan plan;
  plan.windows = cis_windows(omics, geno, window_kb, rule);
  // Tiles about a quarter as wide as a typical window: wide enough for efficient
  // products, narrow enough that most products computed are window pairs.
  std::size_t total = 0, used = 0;
  for (std::size_t i = 0; i < plan.windows.first.size(); ++i)
    if (plan.windows.count(i) > 0) {
      total += plan.windows.count(i);
      ++used;
    }
  const std::size_t typical = used ? total / used : 1;
  const uint32_t width = static_cast<uint32_t>(std::min<std::size_t>(std::max<std::size_t>(typical / 4, 64), 4096));
  plan.tiles = cis_tiles(plan.windows, width, plan.probe_order);
  return plan;
}

WindowResults::WindowResults(const CisWindows& windows) : windows_(windows) {
  const std::size_t P = windows.first.size();
  start_.assign(P + 1, 0);
  for (std::size_t i = 0; i < P; ++i) start_[i + 1] = start_[i] + windows.count(i);
  tested_.assign(start_[P], 0);
  beta_.assign(start_[P], 0.0f);
  se_.assign(start_[P], 0.0f);
}

SparsePairs WindowResults::stored() const {
  const CisWindows& w = windows_;
  const std::size_t P = w.first.size();
  SparsePairs pairs;
  std::size_t tested = 0;
  for (char t : tested_) tested += t != 0;
  pairs.rows.reserve(tested);
  pairs.values.reserve(2 * tested);
  pairs.offsets.reserve(P + 1);
  std::vector<std::size_t> order;
  std::vector<uint32_t> rows;
  std::vector<float> beta, se;
  for (std::size_t i = 0; i < P; ++i) {
    order.resize(w.count(i));
    std::iota(order.begin(), order.end(), std::size_t(0));
    // The sorted SNP order is the keep order but for an unsorted SNP table.
    if (!w.order.identity)
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return w.order.position[w.first[i] + a] < w.order.position[w.first[i] + b];
      });
    rows.clear();
    beta.clear();
    se.clear();
    for (std::size_t t : order) {
      const std::size_t at = start_[i] + t;
      if (!tested_[at]) continue;
      rows.push_back(w.order.position[w.first[i] + t]);
      beta.push_back(beta_[at]);
      se.push_back(se_[at]);
    }
    pairs.add_probe(rows.data(), beta.data(), se.data(), rows.size());
  }
  return pairs;
}

SparsePairs cis_pairs(const EqtlEngine& engine, const CisPlan& plan) {
  const CisWindows& w = plan.windows;
  WindowResults results(w);
  parallel_blocks(plan.tiles.size(), [&](std::size_t t) {
    const CisTile& tile = plan.tiles[t];
    // Kept by each thread from tile to tile: most tiles have one width, so
    // their buffers are allocated once.
    SnpBlock block;
    MatrixXd G;
    PairScratch scratch;
    engine.build_block(w.order.position.data() + tile.snp_begin, tile.snp_end - tile.snp_begin, block);
    engine.products(block, tile.probe_begin, tile.probe_end, 0, block.X.cols(), G);
    for (uint32_t k = tile.probe_begin; k < tile.probe_end; ++k) {
      const uint32_t i = plan.probe_order[k];
      const uint32_t s1 = std::min(w.last[i], tile.snp_end);
      for (uint32_t s = std::max(w.first[i], tile.snp_begin); s < s1; ++s) {
        const Index j = s - tile.snp_begin;
        results.set(i, s, engine.stat(k, block, j, G(k - tile.probe_begin, j), scratch));
      }
    }
  });
  return results.stored();
}

void dense_snp_major(const EqtlEngine& engine, std::size_t snps,
                     const std::function<void(const float*, std::size_t)>& sink) {
  const std::size_t P = static_cast<std::size_t>(engine.probes());
  const std::size_t n = static_cast<std::size_t>(engine.individuals());
  // Per SNP: its residual column (twice in exact mode), a column of G and
  // its 2P floats.
  const std::size_t width = block_width(8 * 2 * n + 8 * P + 8 * P, snps);
  const std::size_t blocks = (snps + width - 1) / width;
  const std::size_t threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  std::vector<std::vector<float>> rows(threads);
  for (std::size_t b0 = 0; b0 < blocks; b0 += threads) {
    const std::size_t batch = std::min(threads, blocks - b0);
    parallel_blocks(batch, [&](std::size_t t) {
      const std::size_t first = (b0 + t) * width;
      const std::size_t count = std::min(width, snps - first);
      SnpBlock block;
      MatrixXd G;
      consecutive_block(engine, first, count, 0, static_cast<Index>(P), block, G);
      PairScratch scratch;
      std::vector<float>& out = rows[t];
      out.assign(count * 2 * P, kMissing);
      for (std::size_t j = 0; j < count; ++j)
        for (std::size_t p = 0; p < P; ++p) {
          const PairStat r = engine.stat(static_cast<Index>(p), block, static_cast<Index>(j),
                                         G(static_cast<Index>(p), static_cast<Index>(j)), scratch);
          store_pair(r, block.monomorphic[j], out[(j * P + p) * 2], out[(j * P + p) * 2 + 1]);
        }
    });
    for (std::size_t t = 0; t < batch; ++t) {
      const std::size_t first = (b0 + t) * width;
      sink(rows[t].data(), std::min(width, snps - first));
    }
    show_progress(std::min(snps, (b0 + batch) * width), snps);
  }
}

void dense_probe_major(const EqtlEngine& engine, std::size_t snps,
                       const std::function<void(const float*, std::size_t)>& sink) {
  const std::size_t P = static_cast<std::size_t>(engine.probes());
  const std::size_t n = static_cast<std::size_t>(engine.individuals());
  // Probes whose records fit in half the working memory are done together,
  // so that each block of SNPs is built and residualised once per chunk of
  // probes rather than once per probe.
  const std::size_t record = 8 * std::max<std::size_t>(snps, 1);
  const std::size_t chunk = std::min(P, std::max<std::size_t>(1, scan_memory_bytes() / 2 / record));
  const std::size_t width = block_width(8 * 2 * n + 8 * chunk, snps);
  const std::size_t blocks = (snps + width - 1) / width;
  std::vector<float> values;
  for (std::size_t p0 = 0; p0 < P; p0 += chunk) {
    const std::size_t cp = std::min(chunk, P - p0);
    values.assign(cp * 2 * snps, kMissing);
    parallel_blocks(blocks, [&](std::size_t b) {
      const std::size_t first = b * width;
      const std::size_t count = std::min(width, snps - first);
      SnpBlock block;
      MatrixXd G;
      consecutive_block(engine, first, count, static_cast<Index>(p0), static_cast<Index>(p0 + cp),
                        block, G);
      PairScratch scratch;
      for (std::size_t q = 0; q < cp; ++q)
        for (std::size_t j = 0; j < count; ++j) {
          const PairStat r =
              engine.stat(static_cast<Index>(p0 + q), block, static_cast<Index>(j),
                          G(static_cast<Index>(q), static_cast<Index>(j)), scratch);
          store_pair(r, block.monomorphic[j], values[q * 2 * snps + first + j],
                     values[q * 2 * snps + snps + first + j]);
        }
    });
    sink(values.data(), cp);
    show_progress(p0 + cp, P);
  }
}

}  // namespace VQTL
