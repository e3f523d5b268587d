// Which variants of a slice a probe is tested against. The slice's variants
// are indexed once, sorted by chromosome and position, so that a probe's
// window is found by binary search instead of by comparing every variant.
//
// A variant is tested when (b the probe's position, q the variant's, w the
// windows in base pairs, bounds in signed 64-bit arithmetic):
//   cis only:   same chromosome and b - cis_wind <= q <= b + cis_wind
//   trans only: another chromosome, or q < b - trans_wind or q > b + trans_wind
//   both:       another chromosome, or within the cis window, or outside the
//               trans window
#pragma once

#include <cstdint>

struct locus_rec {
  int32_t chr;  // chromosome code (chromosome_codes.h)
  int64_t bp;   // base-pair position
};

struct vqtl_window {
  uint8_t cis;
  uint8_t trans;
  int32_t cis_wind;    // base pairs
  int32_t trans_wind;  // base pairs
};

// The variants of one chromosome: positions [begin, end) of the sorted order.
struct vqtl_chrom_run {
  int32_t chr;
  uint32_t begin;
  uint32_t end;
};

// The sorted index of a slice; the arrays are the caller's, with room for
// `count` entries each (runs: at most count).
struct vqtl_slice_index {
  uint32_t count;
  uint32_t* order;      // slice positions sorted by chromosome, position, slice position
  int64_t* order_bp;    // the positions in that order
  vqtl_chrom_run* runs;
  uint32_t run_count;
};

// Builds the index of the slice's `count` variants from their loci.
void vqtl_index_slice(const locus_rec* loci, vqtl_slice_index* index);

// Writes the slice positions of the variants `probe` is tested against, in
// ascending order, into `out` (room for index->count) and returns their
// number. `mask` is scratch of index->count bytes, all 0 on entry and on
// return.
uint32_t vqtl_tested_variants(const vqtl_slice_index* index, const vqtl_window* window,
                              const locus_rec* probe, uint32_t* out, uint8_t* mask);
