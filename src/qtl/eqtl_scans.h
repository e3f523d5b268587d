// The loops of the eQTL scan over an EqtlEngine: the cis pairs of every
// probe's window, and all pairs SNP by SNP or probe by probe. They do no
// I/O; the dense loops hand each finished piece of the layout to a sink in
// file order.
//
// Work is split into fixed tiles or blocks whatever the thread count, each
// computed on one thread with single-threaded matrix products, so the
// numbers do not depend on the number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "qtl/cis_windows.h"
#include "qtl/eqtl_engine.h"
#include "qtl/qtl_besd_output.h"

namespace VQTL {

// Bytes the scans may hold in working buffers (half the memory budget,
// between 64 MiB and 1 GiB).
std::size_t scan_memory_bytes();

// The probes of a cis scan: windows, tiles and the engine's column order.
struct CisPlan {
  CisWindows windows;
  std::vector<uint32_t> probe_order;  // engine column k is kept probe probe_order[k]
  std::vector<CisTile> tiles;
};
CisPlan cis_plan(const EFILE::eInfo& omics, const BFILE::bInfo& geno, int window_kb,
                 WindowRule rule);

// The results of every probe's window pairs while tiles fill them: each
// window has its own stretch of entries, so tiles that meet one probe on
// different threads fill disjoint entries.
class WindowResults {
 public:
  explicit WindowResults(const CisWindows& windows);
  // The pair of kept probe i and sorted SNP s (first[i] <= s < last[i]).
  void set(uint32_t i, uint32_t s, const PairStat& stat) {
    const std::size_t at = start_[i] + (s - windows_.first[i]);
    tested_[at] = stat.tested;
    beta_[at] = static_cast<float>(stat.beta);
    se_[at] = static_cast<float>(stat.se);
  }
  // The tested pairs, probes in keep order, rows ascending.
  SparsePairs stored() const;

 private:
  const CisWindows& windows_;
  std::vector<std::size_t> start_;
  std::vector<char> tested_;
  std::vector<float> beta_, se_;
};

// The tested pairs of every probe's window (probes in keep order, rows
// ascending). The engine's columns follow plan.probe_order.
SparsePairs cis_pairs(const EqtlEngine& engine, const CisPlan& plan);

// All pairs SNP by SNP: for every kept SNP the 2P floats (beta, se) of the
// probes in engine column order, -9 and -9 for an untested pair (0 and -9
// for a monomorphic SNP in fast mode, SnpBlock::monomorphic). `sink`
// receives consecutive SNPs' rows: (values, number of SNPs).
void dense_snp_major(const EqtlEngine& engine, std::size_t snps,
                     const std::function<void(const float*, std::size_t)>& sink);

// All pairs probe by probe: for every probe (engine column order) its S
// betas and then its S standard errors, -9 for an untested pair (beta 0 for
// a monomorphic SNP in fast mode). `sink`
// receives consecutive probes' records: (values, number of probes).
void dense_probe_major(const EqtlEngine& engine, std::size_t snps,
                       const std::function<void(const float*, std::size_t)>& sink);

// Runs fn(i) for i in [0, count) on the OpenMP team, `grain` items at a
// time, with single-threaded matrix products; the first error thrown ends
// the run after the loop.
void parallel_blocks(std::size_t count, const std::function<void(std::size_t)>& fn,
                     int grain = 1);

}  // namespace VQTL
