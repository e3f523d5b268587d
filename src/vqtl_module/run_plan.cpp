#include "vqtl_module/run_plan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vqtl_module/worker_pool.h"

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// What a stdio stream buffers, counted for every file the run keeps open.
constexpr uint64_t kStreamBuffer = 8192;
// Streams of the slice phase: log, .esi, slice file, .bim, .fam, .bod,
// .oii, .opi, and .bed with its larger buffer.
constexpr uint64_t kSliceStreams = 8 * kStreamBuffer + (1 << 16);

}  // namespace

uint32_t vqtl_key_hash(const char* key) {
  uint32_t h = 0;
  for (const char* p = key; *p; ++p)
    h = h * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h & 0x7fffffffu;
}

int align_fam_oii_ids(const char* const* fam_keys, uint32_t fam_count, const char* const* oii_keys,
                      uint32_t oii_count, uint32_t* fam_index, uint32_t* oii_index,
                      uint32_t* aligned) {
  *aligned = 0;
  if (fam_count == 0) return 0;
  uint32_t* head = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * fam_count));
  uint32_t* tail = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * fam_count));
  uint32_t* next = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * fam_count));
  uint8_t* taken = static_cast<uint8_t*>(std::calloc(fam_count, 1));
  int result = (head && tail && next && taken) ? 0 : -1;
  if (result == 0) {
    std::memset(head, 0xff, sizeof(uint32_t) * fam_count);
    bool duplicates = false;
    for (uint32_t f = 0; f < fam_count; ++f) {
      const uint32_t b = vqtl_key_hash(fam_keys[f]) % fam_count;
      bool seen = false;
      for (uint32_t r = head[b]; r != kNone && !seen; r = next[r])
        seen = std::strcmp(fam_keys[r], fam_keys[f]) == 0;
      if (seen) {
        duplicates = true;
        continue;
      }
      next[f] = kNone;
      if (head[b] == kNone)
        head[b] = f;
      else
        next[tail[b]] = f;
      tail[b] = f;
    }
    if (duplicates) std::fputs("duplicated fam-indi id found\n", stderr);
    for (uint32_t o = 0; o < oii_count; ++o) {
      const uint32_t b = vqtl_key_hash(oii_keys[o]) % fam_count;
      uint32_t r = head[b];
      while (r != kNone && std::strcmp(fam_keys[r], oii_keys[o]) != 0) r = next[r];
      if (r == kNone || taken[r]) continue;
      taken[r] = 1;
      fam_index[*aligned] = r;
      oii_index[*aligned] = o;
      ++*aligned;
    }
  }
  std::free(head);
  std::free(tail);
  std::free(next);
  std::free(taken);
  return result;
}

int vqtl_task_range(int task_num, int task_id, uint32_t probe_count, vqtl_task* task) {
  task->suffix[0] = '\0';
  if (task_id > task_num) return -1;
  if (task_num < 1) {
    task->start = 0;
    task->end = probe_count;
  } else {
    const uint64_t per = (static_cast<uint64_t>(probe_count) + task_num - 1) / task_num;
    const uint64_t start = task_id < 1 ? 0 : static_cast<uint64_t>(task_id - 1) * per;
    const uint64_t end = start + per < probe_count ? start + per : probe_count;
    task->start = start < probe_count ? static_cast<uint32_t>(start) : probe_count;
    task->end = end > task->start ? static_cast<uint32_t>(end) : task->start;
    std::snprintf(task->suffix, sizeof task->suffix, "_%d_%d", task_num, task_id < 1 ? 1 : task_id);
  }
  task->count = task->end - task->start;
  return 0;
}

int vqtl_plan_memory(uint64_t allowance, const vqtl_run_shape* s, uint32_t fan_in,
                     vqtl_memory_plan* plan) {
  const uint64_t A = s->aligned_count, O = s->oii_count, T = s->thread_count;
  const uint64_t slots = 2 * T < s->probe_count ? 2 * T : (s->probe_count ? s->probe_count : 1);
  // Bytes per variant of a slice: the codes of the aligned individuals, the
  // locus (16), the sorted index and its positions (12), the kept results of
  // every slot (12), each worker's tested list and mask (5).
  const uint64_t per_variant = A + 16 + 12 + 12 * slots + 5 * T;
  // Bytes that do not depend on the slice length: per slot the probe's values
  // as read and aligned; per worker its scratch (DRM the probe's values in
  // order with their positions), its threshold cache, its stack and
  // thread-local storage; the probes'
  // loci, the alignment and the stream buffers.
  const uint64_t scratch = s->drm ? 12 * A : 0;
  const uint64_t fixed = slots * 8 * (O + A) + T * (scratch + 16 * (A + 1) + VQTL_THREAD_OVERHEAD) +
                         16ull * s->probe_count + 8 * A + kSliceStreams;
  plan->allowance = allowance;
  plan->slot_count = static_cast<uint32_t>(slots);
  // The merge reads as many slice files at once as the allowance and the
  // descriptor limit let it (at least two), in more passes when it must.
  const uint64_t merge_base =
      12ull * s->variant_count + 8 * (2ull * s->probe_count + 1) + VQTL_COPY_CHUNK +
      4 * kStreamBuffer;
  uint64_t fan = allowance > merge_base ? (allowance - merge_base) / kStreamBuffer : 0;
  if (fan > fan_in) fan = fan_in;
  if (fan < 2) fan = 2;
  plan->fan_in = static_cast<uint32_t>(fan);
  plan->merge_bytes = merge_base + fan * kStreamBuffer;
  uint64_t len = allowance > fixed ? (allowance - fixed) / per_variant : 0;
  if (len > s->variant_count) len = s->variant_count;
  plan->load_len = static_cast<uint32_t>(len);
  plan->slice_bytes = fixed + (len ? len : 1) * per_variant;
  if (len < 1 || plan->merge_bytes > allowance) return -1;
  return 0;
}
