/*
 * Builds one sparse BESD file from the slice files of many probes. The slices are merged first,
 * then read probe by probe into an index piece and a value piece, while the offsets of each probe
 * are collected in the caller's buffers. The meta piece is written after them, since its offsets
 * and value count are known only once the last probe is read. Finally the three pieces are copied
 * to the output, meta first. Functions returning int give 0 on success and -1 on their own
 * failures.
 */
#include "vqtl_module/besd_output.h"

#include <cstdlib>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "BESD numbers are written as they lie in memory");

namespace {

bool write_all(const void* data, std::size_t size, std::size_t n, FILE* file) {
  return n == 0 || std::fwrite(data, size, n, file) == n;
}

// This is the order of the pieces in the finished file, and gather relies on the same positions in
// files.
constexpr const char* kPieces[3] = {"besd_meta", "besd_index", "besd_beta_se"};

int close_checked(FILE** file) {
  if (!*file) return 0;
  // Read before fclose, after which the stream may not be touched. fclose can fail as well, since
  // it flushes what is still buffered.
  const bool failed = std::ferror(*file) != 0;
  const int closed = std::fclose(*file);
  *file = nullptr;
  return failed || closed != 0 ? -1 : 0;
}

// Gathers every probe's results from the slice files into the index and
// value pieces, then writes the meta piece.
int gather(const char* dir, const vqtl_piece* pieces, uint32_t piece_count, uint32_t task_start,
           uint32_t task_count, int sample_size, uint32_t variant_count,
           vqtl_merge_buffers* b, FILE* files[3]) {
  vqtl_slice_set set;
  if (vqtl_slice_set_open(&set, dir, pieces, piece_count, task_start, task_count) != 0) return -1;
  int result = 0;
  uint64_t values = 0;
  b->offsets[0] = 0;
  for (uint32_t k = 0; k < task_count && result == 0; ++k) {
    uint64_t m = 0;
    if ((result = vqtl_slice_set_probe(&set, b->rows, b->betas, b->ses, b->capacity, &m)) != 0)
      break;
    const uint32_t m32 = static_cast<uint32_t>(m);
    // Each probe takes two steps, one for its betas and one for its standard errors. Probes with 3
    // and 2 results give the offsets 0, 3, 6, 8, 10 and a value count of 10, so offsets needs 2 *
    // task_count + 1 entries.
    b->offsets[2 * k + 1] = b->offsets[2 * k] + m;
    b->offsets[2 * k + 2] = b->offsets[2 * k + 1] + m;
    values += 2 * m;
    if (besd_sparse_write_variant_index(b->rows, m32, files[1]) != 0 ||
        besd_sparse_write_beta_se_data(b->betas, b->ses, m32, files[2]) != 0)
      result = -1;
  }
  // Closed after a failure too; a failing close also keeps the meta piece from being written.
  if (vqtl_slice_set_close(&set, result == 0) != 0) result = -1;
  if (result == 0 && besd_sparse_write_meta(3, sample_size, static_cast<int>(variant_count),
                                            task_count, values, b->offsets, files[0]) != 0)
    result = -1;
  return result;
}

int copy_piece(FILE* in, FILE* out, char* chunk, uint64_t len) {
  std::size_t got;
  // len must be above 0: a read of no bytes would end the loop at once and look like success.
  while ((got = std::fread(chunk, 1, len, in)) > 0)
    if (std::fwrite(chunk, 1, got, out) != got) return -1;
  return std::ferror(in) ? -1 : 0;
}

}  // namespace

int besd_sparse_write_meta(int format, int sample_size, int variant_count, uint32_t probe_count,
                           uint64_t value_count, const uint64_t* offsets, FILE* file) {
  int32_t header[16];
  header[0] = format;
  header[1] = sample_size;
  header[2] = variant_count;
  header[3] = static_cast<int32_t>(probe_count);
  for (int w = 4; w < 16; ++w) header[w] = -9;
  // For 2 probes this makes 64 bytes of header, 8 of value count and 40 of offsets.
  const bool ok = write_all(header, 4, 16, file) && write_all(&value_count, 8, 1, file) &&
                  write_all(offsets, 8, 2 * static_cast<uint64_t>(probe_count) + 1, file);
  return ok ? 0 : -1;
}

int besd_sparse_write_variant_index(const int32_t* indices, uint32_t m, FILE* file) {
  // Written twice, as the betas and the standard errors each have their own run of row indices,
  // matching the two offset steps.
  return write_all(indices, 4, m, file) && write_all(indices, 4, m, file) ? 0 : -1;
}

int besd_sparse_write_beta_se_data(const float* betas, const float* ses, uint32_t m, FILE* file) {
  return write_all(betas, 4, m, file) && write_all(ses, 4, m, file) ? 0 : -1;
}

int vqtl_write_besd(const char* dir, vqtl_piece* pieces, uint32_t piece_count, uint32_t fan_in,
                    uint32_t task_start, uint32_t task_count, int sample_size,
                    uint32_t variant_count, vqtl_merge_buffers* buffers, FILE* out) {
  // The count is passed by address, and gather then opens as many pieces as the merge leaves in
  // it.
  if (vqtl_merge_pieces(dir, pieces, &piece_count, fan_in, task_start, task_count, buffers->rows,
                        buffers->betas, buffers->ses, buffers->capacity) != 0)
    return -1;
  char paths[3][1100];
  FILE* files[3] = {nullptr, nullptr, nullptr};
  int result = 0;
  for (int p = 0; p < 3 && result == 0; ++p) {
    std::snprintf(paths[p], sizeof paths[p], "%s/%s", dir, kPieces[p]);
    if (!(files[p] = std::fopen(paths[p], "wb"))) {
      std::fputs("open Varn tmp file failed.\n", stderr);
      result = -1;
    }
  }
  if (result == 0)
    result = gather(dir, pieces, piece_count, task_start, task_count, sample_size, variant_count,
                    buffers, files);
  // All streams are closed even after an error, and before the pieces are reopened, so that
  // buffered bytes have reached the files.
  for (FILE*& f : files)
    if (close_checked(&f) != 0 && result == 0) {
      std::fputs("writing the besd pieces failed.\n", stderr);
      result = -1;
    }
  // The pieces are added at the current position of out, which stays open for the caller.
  for (int p = 0; p < 3 && result == 0; ++p) {
    FILE* in = std::fopen(paths[p], "rb");
    if (!in || copy_piece(in, out, buffers->copy, buffers->copy_len) != 0) {
      std::fputs("writing the besd file failed.\n", stderr);
      result = -1;
    }
    if (in) std::fclose(in);
  }
  return result;
}
