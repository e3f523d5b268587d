/*
 * Turns probe and SNP positions into runs of a sorted SNP list and cuts those runs into tiles.
 * sort_snps orders the kept SNPs, cis_windows finds both ends of a probe's run by binary search,
 * and the counting functions subtract those ends. first and last index the sorted order, so
 * positions maps them back to keep positions. cis_tiles takes finished windows and turns them into
 * blocks of SNPs with the probes that need them. rankr works apart from the windows.
 */
#include "qtl/cis_windows.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <numeric>

#include "base/log.h"

namespace VQTL {

SnpOrder sort_snps(const BFILE::bInfo& geno) {
  const std::size_t S = geno.snp_keep.size();
  SnpOrder order;
  order.position.resize(S);
  std::iota(order.position.begin(), order.position.end(), 0u);
  auto chr = [&](uint32_t j) { return geno.snp_chr[geno.snp_keep[j]]; };
  auto bp = [&](uint32_t j) { return geno.snp_bp[geno.snp_keep[j]]; };
  auto before = [&](uint32_t a, uint32_t b) {
    if (chr(a) != chr(b)) return chr(a) < chr(b);
    if (bp(a) != bp(b)) return bp(a) < bp(b);
    // The keep position breaks ties, so no two entries compare equal and the unstable std::sort
    // still gives one fixed order.
    return a < b;
  };
  order.identity = std::is_sorted(order.position.begin(), order.position.end(), before);
  if (!order.identity) std::sort(order.position.begin(), order.position.end(), before);
  order.chr.resize(S);
  order.bp.resize(S);
  for (std::size_t k = 0; k < S; ++k) {
    order.chr[k] = chr(order.position[k]);
    order.bp[k] = bp(order.position[k]);
  }
  return order;
}

std::vector<uint32_t> CisWindows::positions(std::size_t probe) const {
  std::vector<uint32_t> out(order.position.begin() + first[probe],
                            order.position.begin() + last[probe]);
  // Under identity, sorted entry k is keep position k and the run ascends already; otherwise it
  // follows the genome and must be sorted again.
  if (!order.identity) std::sort(out.begin(), out.end());
  return out;
}

CisWindows cis_windows(const EFILE::eInfo& omics, const BFILE::bInfo& geno, int window_kb,
                       WindowRule rule) {
  CisWindows w;
  w.order = sort_snps(geno);
  const std::size_t P = omics.probe_keep.size();
  w.first.assign(P, 0);
  w.last.assign(P, 0);
  w.lo.assign(P, 0);
  w.hi.assign(P, 0);
  const int64_t width = static_cast<int64_t>(window_kb) * 1000;
  const int64_t floor = rule == WindowRule::Compact ? 0 : 1;
  const std::vector<int32_t>& chr = w.order.chr;
  const std::vector<int32_t>& bp = w.order.bp;
  // Index of the first sorted SNP at or after (c, x).
  auto seek = [&](int32_t c, int64_t x) {
    // Entries before a lie before (c, x) and entries from b on do not; the result is chr.size()
    // when no SNP qualifies.
    std::size_t a = 0, b = chr.size();
    while (a < b) {
      const std::size_t m = a + (b - a) / 2;
      if (chr[m] < c || (chr[m] == c && bp[m] < x))
        a = m + 1;
      else
        b = m;
    }
    return static_cast<uint32_t>(a);
  };
  for (std::size_t i = 0; i < P; ++i) {
    const int32_t row = omics.probe_keep[i];
    const int32_t c = omics.probe_chr[row];
    const int64_t pos = omics.probe_bp[row];
    w.lo[i] = std::max(floor, pos - width);
    w.hi[i] = pos + width;
    // Skipped probes keep first = last = 0, which is an empty run.
    if (c == -9 || pos < 0) continue;
    w.first[i] = seek(c, w.lo[i]);
    // Positions are whole numbers, so the first SNP at hi + 1 or later is one past the window.
    // With SNPs at 100, 200 and 300 and a window of 150 to 300, first is 1 and last is 3.
    w.last[i] = seek(c, w.hi[i] + 1);
  }
  return w;
}

void require_cis_snps(const CisWindows& windows, int window_kb) {
  for (std::size_t i = 0; i < windows.first.size(); ++i)
    if (windows.count(i) > 0) return;
  fatal("Error: no SNP lies in the cis window (%d Kb) of any probe; a probe needs a chromosome "
        "and a position.\n",
        window_kb);
}

int cis_eQTL_num(EFILE::eInfo* omics, BFILE::bInfo* geno, int window_kb,
                 std::vector<int>& counts) {
  const CisWindows w = cis_windows(*omics, *geno, window_kb, WindowRule::Compact);
  counts.resize(omics->probe_keep.size());
  int largest = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    counts[i] = static_cast<int>(w.count(i));
    largest = std::max(largest, counts[i]);
  }
  return largest;
}

int est_cis_eQTL_num(EFILE::eInfo* omics, BFILE::bInfo* geno, int window_kb) {
  const std::size_t P = omics->probe_keep.size();
  if (P == 0) return 0;
  const CisWindows w = cis_windows(*omics, *geno, window_kb, WindowRule::Compact);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::size_t draws = std::min<std::size_t>(10, P);
  int largest = 0;
  for (std::size_t d = 0; d < draws; ++d) {
    // Draws may repeat a probe; the result can fall short of the true largest count but not exceed
    // it.
    const std::size_t i = static_cast<std::size_t>(std::rand()) % P;
    largest = std::max(largest, static_cast<int>(w.count(i)));
  }
  return largest;
}

void rankr(const Eigen::VectorXd& values, Eigen::VectorXd& ranks) {
  const Eigen::Index n = values.size();
  ranks.resize(n);
  std::vector<Eigen::Index> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), Eigen::Index(0));
  std::sort(order.begin(), order.end(),
            [&](Eigen::Index a, Eigen::Index b) { return values[a] < values[b]; });
  // For values 3, 1, 3 the 1 gets rank 1, and the two 3s form the group a = 1, b = 3 with rank 1 +
  // 1 + 0.5 = 2.5.
  for (Eigen::Index a = 0; a < n;) {
    Eigen::Index b = a;
    while (b < n && values[order[b]] == values[order[a]]) ++b;
    // a values lie below this group of t = b - a equal values.
    const double rank = 1.0 + static_cast<double>(a) + static_cast<double>(b - a - 1) / 2.0;
    for (Eigen::Index k = a; k < b; ++k) ranks[order[k]] = rank;
    a = b;
  }
}

std::vector<CisTile> cis_tiles(const CisWindows& windows, uint32_t width,
                               std::vector<uint32_t>& probe_order) {
  const std::size_t P = windows.first.size();
  const std::size_t S = windows.order.position.size();
  probe_order.clear();
  for (uint32_t i = 0; i < P; ++i)
    if (windows.last[i] > windows.first[i]) probe_order.push_back(i);
  std::sort(probe_order.begin(), probe_order.end(), [&](uint32_t a, uint32_t b) {
    if (windows.first[a] != windows.first[b]) return windows.first[a] < windows.first[b];
    if (windows.last[a] != windows.last[b]) return windows.last[a] < windows.last[b];
    return a < b;
  });
  // Windows of probes on one chromosome grow with the probe position at both
  // ends, so ordering by the first end orders the last ends too.
  std::vector<int32_t> cover(S + 1, 0);
  // cover holds the change in depth at each SNP. Windows [0, 3) and [2, 5) give 1, 0, 1, -1, 0,
  // -1, whose running sum 1, 1, 2, 1, 1, 0 counts the windows over each SNP. A window may end at
  // S, hence the extra entry.
  for (uint32_t i : probe_order) {
    ++cover[windows.first[i]];
    --cover[windows.last[i]];
  }
  std::vector<CisTile> tiles;
  int32_t depth = 0;
  std::size_t s = 0;
  width = std::max<uint32_t>(width, 1);
  while (s < S) {
    depth += cover[s];
    if (depth == 0) {
      ++s;
      continue;
    }
    // A run of covered SNPs of one chromosome, cut at `width`.
    const std::size_t start = s;
    const int32_t c = windows.order.chr[s];
    ++s;
    // The chromosome test is needed because depth need not reach 0 between chromosomes: one window
    // can end where the next begins.
    while (s < S && s - start < width && windows.order.chr[s] == c) {
      // Looks ahead without adding, since the outer loop adds cover[s] itself when it resumes at
      // s.
      if (depth + cover[s] == 0) break;
      depth += cover[s];
      ++s;
    }
    CisTile t;
    t.snp_begin = static_cast<uint32_t>(start);
    t.snp_end = static_cast<uint32_t>(s);
    // Probes whose window ends after the tile starts and starts before it ends.
    const auto lo = std::partition_point(probe_order.begin(), probe_order.end(),
                                         [&](uint32_t i) { return windows.last[i] <= t.snp_begin; });
    const auto hi = std::partition_point(lo, probe_order.end(),
                                         [&](uint32_t i) { return windows.first[i] < t.snp_end; });
    // With the windows [0, 3) and [2, 5) and width 4, tile [0, 4) gets the probe run [0, 2) and
    // tile [4, 5) gets [1, 2), so a probe can belong to several tiles.
    t.probe_begin = static_cast<uint32_t>(lo - probe_order.begin());
    t.probe_end = static_cast<uint32_t>(hi - probe_order.begin());
    tiles.push_back(t);
  }
  return tiles;
}

}  // namespace VQTL
