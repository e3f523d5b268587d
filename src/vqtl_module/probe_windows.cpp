/*
 * Finds a probe's variants through a sorted index instead of a full comparison. vqtl_index_slice
 * must run first; vqtl_tested_variants then picks the chromosome's run, bisects its positions and
 * returns slice positions. Cis only lists the matches directly, while the other modes mark what to
 * leave out in the shared mask and collect the rest.
 */
#include "vqtl_module/probe_windows.h"

#include <algorithm>

namespace {

// Bisection works because the runs are stored in ascending chromosome order. Null means the slice
// has no variant on that chromosome.
const vqtl_chrom_run* find_run(const vqtl_slice_index* index, int32_t chr) {
  const vqtl_chrom_run* first = index->runs;
  const vqtl_chrom_run* last = index->runs + index->run_count;
  const vqtl_chrom_run* it = std::lower_bound(
      first, last, chr, [](const vqtl_chrom_run& r, int32_t c) { return r.chr < c; });
  return it != last && it->chr == chr ? it : nullptr;
}

// Sorted positions [lo, hi] of a run whose bp lies in [from, to].
void positions_between(const vqtl_slice_index* index, const vqtl_chrom_run* run, int64_t from,
                       int64_t to, uint32_t* lo, uint32_t* hi) {
  // Positions ascend only within one run, so the search stays inside it; the results are still
  // offsets into the whole sorted order.
  const int64_t* begin = index->order_bp + run->begin;
  const int64_t* end = index->order_bp + run->end;
  *lo = static_cast<uint32_t>(std::lower_bound(begin, end, from) - index->order_bp);
  *hi = static_cast<uint32_t>(std::upper_bound(begin, end, to) - index->order_bp);
  // A reversed range can put the upper bound first: for positions 10, 20, 30 and the range 25 to
  // 15, lo is 2 and hi is 1, and hi becomes 2, an empty range.
  if (*hi < *lo) *hi = *lo;
}

void mark(const vqtl_slice_index* index, uint32_t lo, uint32_t hi, uint8_t* mask) {
  for (uint32_t k = lo; k < hi; ++k) mask[index->order[k]] = 1;
}

}  // namespace

void vqtl_index_slice(const locus_rec* loci, vqtl_slice_index* index) {
  const uint32_t n = index->count;
  for (uint32_t j = 0; j < n; ++j) index->order[j] = j;
  std::sort(index->order, index->order + n, [loci](uint32_t a, uint32_t b) {
    if (loci[a].chr != loci[b].chr) return loci[a].chr < loci[b].chr;
    if (loci[a].bp != loci[b].bp) return loci[a].bp < loci[b].bp;
    // std::sort is not stable, so the slice position settles ties and keeps the order
    // reproducible.
    return a < b;
  });
  index->run_count = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const locus_rec& l = loci[index->order[k]];
    index->order_bp[k] = l.bp;
    // A change of chromosome opens a run and every variant extends the current one: chromosomes 1,
    // 1, 2 give [0, 2) and [2, 3).
    if (index->run_count == 0 || index->runs[index->run_count - 1].chr != l.chr)
      index->runs[index->run_count++] = {l.chr, k, k};
    index->runs[index->run_count - 1].end = k + 1;
  }
}

uint32_t vqtl_tested_variants(const vqtl_slice_index* index, const vqtl_window* window,
                              const locus_rec* probe, uint32_t* out, uint8_t* mask) {
  const vqtl_chrom_run* run = find_run(index, probe->chr);
  const int64_t b = probe->bp;
  const int64_t cw = window->cis_wind, tw = window->trans_wind;
  if (window->cis && !window->trans) {
    if (!run) return 0;
    uint32_t lo, hi;
    positions_between(index, run, b - cw, b + cw, &lo, &hi);
    uint32_t m = 0;
    for (uint32_t k = lo; k < hi; ++k) out[m++] = index->order[k];
    // The matches come out by base-pair position, which need not be slice order.
    std::sort(out, out + m);
    return m;
  }
  // Trans (with or without cis): everything but the untested stretches of
  // the probe's own chromosome, which are marked first.
  uint32_t ranges[2][2] = {{0, 0}, {0, 0}};
  if (run) {
    if (!window->cis) {
      positions_between(index, run, b - tw, b + tw, &ranges[0][0], &ranges[0][1]);
    } else if (cw < tw) {
      // Inside the trans window but outside the cis window.
      positions_between(index, run, b - tw, b - cw - 1, &ranges[0][0], &ranges[0][1]);
      // With b = 1000, cw = 100 and tw = 500, the ranges left out are 500 to 899 and 1101 to 1500.
      positions_between(index, run, b + cw + 1, b + tw, &ranges[1][0], &ranges[1][1]);
    }
    for (auto& r : ranges) mark(index, r[0], r[1], mask);
  }
  uint32_t m = 0;
  for (uint32_t j = 0; j < index->count; ++j)
    if (!mask[j]) out[m++] = j;
  // Clears only the marked entries, which restores the all-zero mask the next call relies on
  // without touching the whole slice.
  for (auto& r : ranges)
    for (uint32_t k = r[0]; k < r[1]; ++k) mask[index->order[k]] = 0;
  return m;
}
