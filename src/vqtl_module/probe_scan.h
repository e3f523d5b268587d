// One probe tested against the variants of one slice, by DRM or SVLM: the
// body of a worker. The slice is shared and only read; the probe's slot and
// the worker's record are the worker's own while it runs.
#pragma once

#include <cstdint>

#include "vqtl_module/probe_windows.h"
#include "vqtl_module/variance_tests.h"

// The variants held in memory: [slice_start, slice_start + slice_count) of
// the .bim table, their codes in the order of the aligned individuals.
struct vqtl_slice {
  uint32_t slice_start;
  uint32_t slice_count;
  uint32_t aligned_count;        // A, the length of one code block
  const uint8_t* codes;          // slice_count blocks of A codes
  const vqtl_slice_index* index;
  vqtl_window window;
};

// One probe in flight: its values and, after the test, the results it keeps
// (ascending .bim rows with their betas and standard errors).
struct vqtl_probe_slot {
  uint32_t probe_index;  // row of the .opi table
  locus_rec probe_locus;
  double* probe_values;  // the O values as read, in .oii order
  double* values;        // the A values of the aligned individuals, NaN when missing
  uint32_t kept;
  int32_t* indices;  // room for one slice each
  float* betas;
  float* ses;
  int status;  // 0, or -1 after a genotype code outside 0, 1, 2 and 4
};

// What every worker owns besides the method's scratch.
struct vqtl_worker_common {
  int32_t thread_count;
  int32_t thread_index;
  uint32_t* tested;  // room for one slice: the tested variants of the probe
  uint8_t* mask;     // room for one slice, all 0 between calls
  vqtl_threshold threshold;
};

struct drm_thread_args {
  vqtl_worker_common common;
  drm_scratch scratch;  // the probe's values in order: A positions and A doubles
};

struct svlm_thread_args {
  vqtl_worker_common common;
};

// Tests the slot's probe against its window of the slice and fills the
// slot's kept results. 0, or -1 (status set, message on standard error) for
// a genotype code outside 0, 1, 2 and 4.
int drm_thread_worker(drm_thread_args* rec, const vqtl_slice* slice, vqtl_probe_slot* probe);
int svlm_thread_worker(svlm_thread_args* rec, const vqtl_slice* slice, vqtl_probe_slot* probe);
