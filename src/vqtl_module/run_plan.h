// The run's plan before any test: which individuals of the two data sets
// are the same people, which probes this task takes, and how many variants
// fit in memory at once.
#pragma once

#include <cstdint>

// Matches the .oii individuals with the .fam individuals by their key, the
// family ID and the individual ID joined by a tab (a character no ID can
// hold, so different pairs never share a key). Keys are hashed with
// h = h * 131 + c over their bytes (signed, 32-bit wrapping) into F buckets.
// A .fam key seen before is dropped (the first row counts; "duplicated
// fam-indi id found\n" on standard error, once); an .oii row whose .fam row
// was taken by an earlier .oii row is not aligned. Aligned individual i, in
// .oii order, is .oii row oii_index[i] and .fam row fam_index[i] (room for F
// and O entries); *aligned gets their number. 0, or -1 when memory runs out.
int align_fam_oii_ids(const char* const* fam_keys, uint32_t fam_count, const char* const* oii_keys,
                      uint32_t oii_count, uint32_t* fam_index, uint32_t* oii_index,
                      uint32_t* aligned);

// The bucket of a key.
uint32_t vqtl_key_hash(const char* key);

// This task's probes [start, end) of P and the suffix of its output names.
struct vqtl_task {
  uint32_t start;
  uint32_t end;
  uint32_t count;
  char suffix[32];  // "" or "_<task_num>_<task_id>"
};
// With task_num < 1 the whole table; otherwise ceil(P / task_num) probes
// per task and the task_id-th share (the first when task_id < 1). -1 when
// task_id > task_num.
int vqtl_task_range(int task_num, int task_id, uint32_t probe_count, vqtl_task* task);

// Memory of the run, in bytes. The slice phase holds the slice's codes and
// index, the workers' records and the probe slots; the merge phase (after
// the slice buffers are released) the gathering arrays, the offsets, the
// copy chunk and the stream buffers of the slice files it reads at once.
struct vqtl_memory_plan {
  uint64_t allowance;
  uint32_t load_len;     // variants per slice (L)
  uint32_t slot_count;   // probe slots of the pool
  uint64_t slice_bytes;  // everything the slice phase holds at L
  uint64_t merge_bytes;
  uint32_t fan_in;       // slice files the merge reads at once
};

// The shape of a run that the plan is made for.
struct vqtl_run_shape {
  uint32_t fam_count;      // F
  uint32_t oii_count;      // O
  uint32_t aligned_count;  // A
  uint32_t variant_count;  // V
  uint32_t probe_count;    // N, the task's probes
  int thread_count;        // T
  int drm;                 // 1 for DRM (its workers keep an ordered copy of the probe), 0 for SVLM
};

// Plans the largest load length whose slice phase fits the allowance (at
// most V), and how many slice files (at most `fan_in`, the descriptor
// limit's share) the merge reads at once, and checks that the merge phase
// fits too. 0, or -1 when even one
// variant per slice, or the merge, does not fit (then *plan holds what was
// needed).
int vqtl_plan_memory(uint64_t allowance, const vqtl_run_shape* shape, uint32_t fan_in,
                     vqtl_memory_plan* plan);

// The fixed size of the merge's copy chunk.
inline constexpr uint64_t VQTL_COPY_CHUNK = 1 << 16;
