// The module's sparse BESD output: the slice files of a run are gathered
// probe by probe into three pieces in the temporary directory, which joined
// in order give a format-3 .besd file:
//   "besd_meta"    the 64-byte header (format 3, sample size, variant count,
//                  probe count, twelve words of -9), the number of stored
//                  values (uint64) and the 2N + 1 offsets (uint64)
//   "besd_index"   per probe its m .bim rows as uint32, twice (once for the
//                  betas, once for the standard errors)
//   "besd_beta_se" per probe its m betas, then its m standard errors (float)
// Probe k's betas are values [offsets[2k], offsets[2k+1]) and its standard
// errors [offsets[2k+1], offsets[2k+2]). All numbers are little-endian.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vqtl_module/slice_files.h"

// Each returns 0, or -1 on a write error.
int besd_sparse_write_meta(int format, int sample_size, int variant_count, uint32_t probe_count,
                           uint64_t value_count, const uint64_t* offsets, FILE* file);
int besd_sparse_write_variant_index(const int32_t* indices, uint32_t m, FILE* file);
int besd_sparse_write_beta_se_data(const float* betas, const float* ses, uint32_t m, FILE* file);

// What the merge needs besides the pieces.
struct vqtl_merge_buffers {
  int32_t* rows;  // room for `capacity` entries each: one probe over all variants
  float* betas;
  float* ses;
  uint64_t capacity;
  uint64_t* offsets;  // room for 2 * task_count + 1 entries
  char* copy;         // the chunk through which the pieces are copied
  uint64_t copy_len;
};

// Merges the slice files `pieces` (in variant order; merged first in passes
// when there are more than `fan_in`) into the pieces and writes the joined
// .besd to `out`, which the caller has opened for writing. 0, or -1 with a
// message on standard error.
int vqtl_write_besd(const char* dir, vqtl_piece* pieces, uint32_t piece_count, uint32_t fan_in,
                    uint32_t task_start, uint32_t task_count, int sample_size,
                    uint32_t variant_count, vqtl_merge_buffers* buffers, FILE* out);
