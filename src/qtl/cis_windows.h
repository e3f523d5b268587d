// Cis windows of probes over the kept SNPs, located by binary search on the
// SNPs sorted by chromosome and position.
//
// A SNP is in the window of a probe when both have the same chromosome and
// lo <= SNP position <= hi, with hi = probe position + w (w the window in
// base pairs) and lo = probe position - w raised to 0 (rule Compact, the
// compact sparse layout and the mixed-model scan) or to 1 (rule Sparse, the
// sparse layout with a row per value). A SNP of negative position is in no
// window. A probe whose chromosome or position is missing (-9, or any
// negative position) has no window: it is not anywhere on the genome.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"

namespace VQTL {

enum class WindowRule { Compact, Sparse };

// The kept SNPs ordered by chromosome, position and keep position.
struct SnpOrder {
  std::vector<uint32_t> position;  // keep positions (indices into snp_keep), sorted
  std::vector<int32_t> chr, bp;    // chromosome and position of each sorted entry
  bool identity = true;            // the keep order is already sorted
};
SnpOrder sort_snps(const BFILE::bInfo& geno);

// One window per kept probe (probe_keep order): the run [first, last) of the
// sorted SNPs. Because the sorted order groups a chromosome's SNPs by
// position, every window is such a run.
struct CisWindows {
  SnpOrder order;
  std::vector<uint32_t> first, last;
  std::vector<int64_t> lo, hi;  // the window's bounds in base pairs (for messages)

  std::size_t count(std::size_t probe) const { return last[probe] - first[probe]; }
  // The window's SNPs as keep positions, ascending.
  std::vector<uint32_t> positions(std::size_t probe) const;
};
CisWindows cis_windows(const EFILE::eInfo& omics, const BFILE::bInfo& geno, int window_kb,
                       WindowRule rule);

// Ends the run when no window holds a SNP: a cis scan would test nothing
// (probes without positions, as from a text table, or a window or SNP
// selection that leaves none near any probe).
void require_cis_snps(const CisWindows& windows, int window_kb);

// Sets counts[i] to the number of kept SNPs in the window (rule Compact) of
// the i-th kept probe and returns the largest count (0 without probes).
int cis_eQTL_num(EFILE::eInfo* omics, BFILE::bInfo* geno, int window_kb,
                 std::vector<int>& counts);

// The largest window count among min(10, P) probes drawn at random with
// replacement (a quick estimate for sizing buffers; 0 without probes).
int est_cis_eQTL_num(EFILE::eInfo* omics, BFILE::bInfo* geno, int window_kb);

// ranks[k] = 1 + #(values below values[k]) + (t - 1) / 2, t the number of
// values equal to values[k]: ties share their average rank.
void rankr(const Eigen::VectorXd& values, Eigen::VectorXd& ranks);

// A tile of the cis scan: the sorted SNPs [snp_begin, snp_end) of one
// chromosome and the run [probe_begin, probe_end) of `probe_order` whose
// windows meet them.
struct CisTile {
  uint32_t snp_begin, snp_end;
  uint32_t probe_begin, probe_end;
};

// The tiles that cover every window SNP: probes ordered by window, SNPs in
// runs of at most `width` that lie in at least one window. `probe_order`
// receives the probes with a non-empty window, ordered so that both window
// ends ascend (the probes meeting a tile are then one run).
std::vector<CisTile> cis_tiles(const CisWindows& windows, uint32_t width,
                               std::vector<uint32_t>& probe_order);

}  // namespace VQTL
