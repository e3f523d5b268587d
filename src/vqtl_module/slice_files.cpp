/*
 * Stores the results kept for a slice of variants in a binary file and turns many such files into
 * fewer, one probe at a time. A block carries no probe number, so its position alone identifies
 * the probe: blocks must be written and read in the task's probe order. A reader set advances its
 * files in step, so one call gathers one probe across them. vqtl_merge_pieces runs such sets over
 * groups of pieces, pass after pass, until few enough are left.
 */
#include "vqtl_module/slice_files.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// The raw bytes of the numbers go to disk, so a big-endian build would break the little-endian
// layout; it stops here instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "slice files hold numbers as they lie in memory");

namespace {

bool write_all(const void* data, std::size_t size, std::size_t n, FILE* file) {
  return n == 0 || std::fwrite(data, size, n, file) == n;
}

bool read_all(void* data, std::size_t size, std::size_t n, FILE* file) {
  return n == 0 || std::fread(data, size, n, file) == n;
}

void broken(const vqtl_slice_reader* r) {
  std::fprintf(stderr, "tmp file %s is truncated or broken.\n", r->path);
}

}  // namespace

int vqtl_slice_header_write(FILE* file, uint32_t task_start, uint32_t task_count, uint32_t first,
                            uint32_t count) {
  const uint32_t header[4] = {task_start, task_count, first, count};
  return write_all(header, 4, 4, file) ? 0 : -1;
}

// The count goes first because the reader sizes its three array reads from it: 3 kept results take
// 4 + 3 * 12 = 40 bytes.
int write_tmp_data(const vqtl_probe_slot* probe, FILE* file) {
  const uint32_t m = probe->kept;
  bool ok = write_all(&m, 4, 1, file) && write_all(probe->indices, 4, m, file) &&
            write_all(probe->betas, 4, m, file) && write_all(probe->ses, 4, m, file);
  return ok ? 0 : -1;
}

int vqtl_slice_reader_open(vqtl_slice_reader* r, const char* dir, const vqtl_piece* piece,
                           uint32_t task_start, uint32_t task_count) {
  std::snprintf(r->path, sizeof r->path, "%s/%s", dir, piece->name);
  r->first = piece->first;
  r->count = piece->count;
  r->file = std::fopen(r->path, "rb");
  if (!r->file) {
    std::fputs("open Varn tmp file failed.\n", stderr);
    return -1;
  }
  uint32_t header[4];
  // Rejects a file of another task or slice before a block is read. The reader closes itself here,
  // so a caller has nothing to release after a failure.
  if (!read_all(header, 4, 4, r->file) || header[0] != task_start || header[1] != task_count ||
      header[2] != piece->first || header[3] != piece->count) {
    broken(r);
    vqtl_slice_reader_close(r);
    return -1;
  }
  return 0;
}

int vqtl_slice_reader_block(vqtl_slice_reader* r, int32_t* rows, float* betas, float* ses,
                            uint64_t capacity, uint64_t* m) {
  uint32_t c;
  // The count is checked against the slice and the room before the arrays are touched: with
  // capacity 10, *m 8 and c 3, 11 > 10 stops a write past the end.
  if (!read_all(&c, 4, 1, r->file) || c > r->count || *m + c > capacity ||
      !read_all(rows + *m, 4, c, r->file) || !read_all(betas + *m, 4, c, r->file) ||
      !read_all(ses + *m, 4, c, r->file)) {
    broken(r);
    return -1;
  }
  for (uint32_t k = 0; k < c; ++k) {
    // Widened to 64 bits so that a negative row or a large first + count compares correctly; first
    // 1000 and count 500 admit rows 1000 to 1499.
    const int64_t row = rows[*m + k];
    if (row < r->first || row >= static_cast<int64_t>(r->first) + r->count) {
      broken(r);
      return -1;
    }
  }
  *m += c;
  return 0;
}

int vqtl_slice_reader_finish(vqtl_slice_reader* r) {
  // End of file shows up only when a read goes past the last byte, hence the extra fgetc; ferror
  // keeps a read error from passing as the end.
  const bool at_end = std::fgetc(r->file) == EOF && !std::ferror(r->file);
  if (!at_end) broken(r);
  vqtl_slice_reader_close(r);
  return at_end ? 0 : -1;
}

void vqtl_slice_reader_close(vqtl_slice_reader* r) {
  if (r->file) std::fclose(r->file);
  r->file = nullptr;
}

int vqtl_slice_set_open(vqtl_slice_set* set, const char* dir, const vqtl_piece* pieces, uint32_t n,
                        uint32_t task_start, uint32_t task_count) {
  set->count = 0;
  // Asks for at least one element, since calloc may return null for zero, which would look like a
  // lack of memory.
  set->readers = static_cast<vqtl_slice_reader*>(std::calloc(n ? n : 1, sizeof(vqtl_slice_reader)));
  if (!set->readers) return -1;
  for (; set->count < n; ++set->count) {
    if (vqtl_slice_reader_open(&set->readers[set->count], dir, &pieces[set->count], task_start,
                               task_count) != 0) {
      vqtl_slice_set_close(set, false);
      return -1;
    }
  }
  return 0;
}

int vqtl_slice_set_probe(vqtl_slice_set* set, int32_t* rows, float* betas, float* ses,
                         uint64_t capacity, uint64_t* m) {
  *m = 0;
  // With the files in variant order, plain appending keeps the rows ascending without a sort.
  for (uint32_t f = 0; f < set->count; ++f)
    if (vqtl_slice_reader_block(&set->readers[f], rows, betas, ses, capacity, m) != 0) return -1;
  return 0;
}

int vqtl_slice_set_close(vqtl_slice_set* set, bool check_end) {
  int result = 0;
  for (uint32_t f = 0; f < set->count; ++f) {
    if (check_end && result == 0)
      result = vqtl_slice_reader_finish(&set->readers[f]);
    else
      vqtl_slice_reader_close(&set->readers[f]);
  }
  std::free(set->readers);
  set->readers = nullptr;
  set->count = 0;
  return result;
}

namespace {

// Merges pieces [0, n) into one file named `out` in `dir`.
int merge_group(const char* dir, const vqtl_piece* group, uint32_t n, const vqtl_piece* out,
                uint32_t task_start, uint32_t task_count, int32_t* rows, float* betas, float* ses,
                uint64_t capacity) {
  vqtl_slice_set set;
  if (vqtl_slice_set_open(&set, dir, group, n, task_start, task_count) != 0) return -1;
  int result = 0;
  char path[1100];
  std::snprintf(path, sizeof path, "%s/%s", dir, out->name);
  FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::fputs("open Varn tmp file failed.\n", stderr);
    result = -1;
  }
  if (result == 0 &&
      vqtl_slice_header_write(file, task_start, task_count, out->first, out->count) != 0)
    result = -1;
  for (uint32_t k = 0; k < task_count && result == 0; ++k) {
    uint64_t m = 0;
    result = vqtl_slice_set_probe(&set, rows, betas, ses, capacity, &m);
    const uint32_t m32 = static_cast<uint32_t>(m);
    if (result == 0 && !(write_all(&m32, 4, 1, file) && write_all(rows, 4, m, file) &&
                         write_all(betas, 4, m, file) && write_all(ses, 4, m, file)))
      result = -1;
  }
  // The end check is asked for only after a full copy; after an error the inputs may stand
  // mid-file and would be called broken too.
  if (vqtl_slice_set_close(&set, result == 0) != 0) result = -1;
  if (file) {
    // fclose flushes the last buffer and can fail itself, so the inputs are deleted below only
    // once it has succeeded.
    const bool write_failed = std::ferror(file) != 0;
    if ((std::fclose(file) != 0 || write_failed) && result == 0) {
      std::fprintf(stderr, "writing %s failed.\n", path);
      result = -1;
    }
  }
  if (result == 0)
    for (uint32_t f = 0; f < n; ++f) {
      std::snprintf(path, sizeof path, "%s/%s", dir, group[f].name);
      unlink(path);
    }
  return result;
}

}  // namespace

int vqtl_merge_pieces(const char* dir, vqtl_piece* pieces, uint32_t* count, uint32_t fan_in,
                      uint32_t task_start, uint32_t task_count, int32_t* rows, float* betas,
                      float* ses, uint64_t capacity) {
  // With a fan-in of 1 each pass would keep the same number of pieces, and with 0 the step g +=
  // fan_in would stand still.
  if (fan_in < 2) fan_in = 2;
  while (*count > fan_in) {
    uint32_t merged = 0;
    for (uint32_t g = 0; g < *count; g += fan_in) {
      const uint32_t n = *count - g < fan_in ? *count - g : fan_in;
      vqtl_piece out;
      out.first = pieces[g].first;
      out.count = pieces[g + n - 1].first + pieces[g + n - 1].count - out.first;
      std::snprintf(out.name, sizeof out.name, "merge_%u_%u_%u_%u", task_start, task_count,
                    out.first, out.count);
      // A lone last piece moves on unmerged. If it came from an earlier pass, its name equals
      // out.name, and opening that for writing would empty the input.
      if (n == 1) {
        pieces[merged++] = pieces[g];
        continue;
      }
      if (merge_group(dir, pieces + g, n, &out, task_start, task_count, rows, betas, ses,
                      capacity) != 0)
        return -1;
      pieces[merged++] = out;
    }
    *count = merged;
  }
  return 0;
}

uint32_t vqtl_merge_fan_in() {
  struct rlimit limit;
  uint64_t available = 256;
  // A limit of 1024 gives 960, cut to 256 below; 100 gives 36; 40 gives 2, the test before the
  // subtraction keeping the unsigned value from wrapping.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    available = limit.rlim_cur > 64 ? limit.rlim_cur - 64 : 2;
  if (available < 2) available = 2;
  if (available > 256) available = 256;
  return static_cast<uint32_t>(available);
}
