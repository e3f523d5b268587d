// The temporary files of a run: one per slice of variants, holding, probe by
// probe of the task, the results kept for that slice. All numbers are 4-byte
// little-endian:
//   header: first probe of the task, probe count of the task, first variant
//           of the slice, variant count of the slice (uint32 each)
//   then for each probe of the task in order: uint32 m, m int32 .bim rows
//           (ascending), m float betas, m float standard errors.
// Slice files of consecutive slices can be merged into one file of the same
// layout that covers all their variants; the merge into the .besd file
// (besd_output.h) reads any such files in variant order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vqtl_module/probe_scan.h"

// A slice file of the temporary directory: "<dir>/<name>".
struct vqtl_piece {
  char name[64];   // "tmp_<start>_<count>_<first>_<n>" or "merge_..." likewise
  uint32_t first;  // first variant
  uint32_t count;  // variants covered
};

// Writes the 16-byte header. 0, or -1 on a write error.
int vqtl_slice_header_write(FILE* file, uint32_t task_start, uint32_t task_count, uint32_t first,
                            uint32_t count);

// Writes one probe's block of kept results. 0, or -1 on a write error.
int write_tmp_data(const vqtl_probe_slot* probe, FILE* file);

// Reading slice files back, block by block.
struct vqtl_slice_reader {
  FILE* file;
  char path[1100];
  uint32_t first;
  uint32_t count;
};

// Opens "<dir>/<piece name>" and checks its header against the task and the
// piece. 0, or -1 with a message on standard error.
int vqtl_slice_reader_open(vqtl_slice_reader* r, const char* dir, const vqtl_piece* piece,
                           uint32_t task_start, uint32_t task_count);
// Appends the next block's rows, betas and standard errors at position *m of
// the three arrays (room for `capacity`) and advances *m. 0, or -1 when the
// file ends inside the block, the count exceeds the slice or the room
// ("tmp file %s is truncated or broken.\n").
int vqtl_slice_reader_block(vqtl_slice_reader* r, int32_t* rows, float* betas, float* ses,
                            uint64_t capacity, uint64_t* m);
// Checks that nothing follows the last block, then closes. 0 or -1.
int vqtl_slice_reader_finish(vqtl_slice_reader* r);
void vqtl_slice_reader_close(vqtl_slice_reader* r);

// Slice files of consecutive slices read side by side, one probe at a time.
struct vqtl_slice_set {
  vqtl_slice_reader* readers;
  uint32_t count;  // files open
};
// Opens the `n` pieces in order. 0, or -1 (with a message; the set is closed).
int vqtl_slice_set_open(vqtl_slice_set* set, const char* dir, const vqtl_piece* pieces, uint32_t n,
                        uint32_t task_start, uint32_t task_count);
// The next probe's results of every file, appended in file order from
// position 0 of the arrays; their number goes to *m. 0 or -1.
int vqtl_slice_set_probe(vqtl_slice_set* set, int32_t* rows, float* betas, float* ses,
                         uint64_t capacity, uint64_t* m);
// Closes every file; with `check_end`, first checks that each is read to its
// end. 0 or -1.
int vqtl_slice_set_close(vqtl_slice_set* set, bool check_end);

// Merges the `count` pieces (consecutive slices, in variant order) in passes
// of at most `fan_in` files each until at most `fan_in` are left; the merged
// files replace their inputs in `pieces`, whose new length goes to *count.
// The arrays hold one probe's results over all variants (room for
// `capacity`). 0, or -1 with a message.
int vqtl_merge_pieces(const char* dir, vqtl_piece* pieces, uint32_t* count, uint32_t fan_in,
                      uint32_t task_start, uint32_t task_count, int32_t* rows, float* betas,
                      float* ses, uint64_t capacity);

// The number of slice files a merge may hold open at once: what the
// descriptor limit leaves after a reserve for the run's other files, at
// least 2 and at most 256.
uint32_t vqtl_merge_fan_in();
