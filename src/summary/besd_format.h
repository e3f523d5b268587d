// The .besd byte layouts, their format codes and header, and the one check
// every reader of a .besd file makes before it trusts a byte of the body.
//
// All integers are little-endian, values IEEE-754 singles. P is the probe
// count (lines of the .epi file), S the SNP count (lines of the .esi file),
// V the number of stored sparse values (betas and standard errors together).
//
//   format 5, dense probe-major:  BesdHeader, then per probe its S betas and
//                                 its S SEs; 64 + 8 P S bytes.
//   format 0, old dense:          the same body after a 4-byte header holding
//                                 only the format word; 4 + 8 P S bytes.
//   format 4, dense SNP-major:    BesdHeader, then per SNP s and probe i the
//                                 pair (beta, SE) at 64 + 8 (s P + i).
//   format 3, sparse:             BesdHeader; V (uint64); 2P+1 offsets
//                                 (uint64): probe i's betas are values
//                                 [o[2i], o[2i+1]), its SEs [o[2i+1],
//                                 o[2i+2]); V SNP rows (uint32; an SE repeats
//                                 the row of its beta); V values.
//                                 64 + 8 + 8 (2P+1) + 8 V bytes.
//   old sparse (word 0x40400000): the body of format 3 after a 4-byte header.
//   format 1, sparse compact:     BesdHeader; V; P+1 offsets: probe i's values
//                                 are [o[i], o[i+1]), first half betas, second
//                                 half SEs; V/2 rows (the betas' only); V
//                                 values. 72 + 8 (P+1) + 6 V bytes.
//
// The 64-byte BesdHeader is sixteen int32 words: format, sample size (-9
// unknown), SNP count, probe count, twelve words of -9. A missing value in
// the dense formats is -9.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the .besd arrays are read and written in the machine's byte order");

namespace QPX {

// Format codes: the first int32 word of a .besd file.
enum BesdFormat : int32_t {
  BESD_DENSE_OLD = 0,            // old dense, 4-byte header (read only)
  BESD_SPARSE_COMPACT = 1,       // sparse compact
  BESD_SPARSE = 3,               // sparse, rows repeated for the SEs
  BESD_DENSE_SNP_MAJOR = 4,      // dense, SNP-major
  BESD_DENSE = 5,                // dense, probe-major
  BESD_SPARSE_OLD = 0x40400000,  // the bits of the float 3.0: format 3 body, 4-byte header
};
// The bits of the floats 1.0 and 2.0: older formats this program does not read.
constexpr int32_t BESD_OLDER_1 = 0x3F800000;
constexpr int32_t BESD_OLDER_2 = 0x40000000;

constexpr int BESD_HEADER_WORDS = 16;
constexpr uint64_t BESD_HEADER_BYTES = 64;

struct BesdHeader {
  int32_t format = BESD_DENSE;
  int32_t sample_size = -9;
  int32_t snp_count = 0;
  int32_t probe_count = 0;
  int32_t reserved[12] = {-9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9};
};
static_assert(sizeof(BesdHeader) == BESD_HEADER_BYTES, "BesdHeader is 64 bytes");

// A header of `format` whose words 4-15 are -9. Counts beyond the int32
// range end the run.
BesdHeader make_besd_header(int32_t format, int32_t sample_size, uint64_t snp_count,
                            uint64_t probe_count);

bool is_dense_format(int32_t format);   // 0, 4, 5
bool is_sparse_format(int32_t format);  // 1, 3, old sparse
// Bytes before the body: 4 for the old formats, 64 for the others.
uint64_t besd_header_bytes(int32_t format);

// The size a file of the layout must have. False when the format is not a
// readable one or the size would not fit in 64 bits.
bool besd_file_size(int32_t format, uint64_t probes, uint64_t snps, uint64_t values,
                    uint64_t* size);

// Ends the run for a format word that no reader here reads, or that the
// calling step does not read: the older-format message for the float codes
// 1.0 and 2.0, "The file is broken." otherwise, each followed by a line that
// names the file `path` and says what its word is.
[[noreturn]] void refuse_besd_format(int32_t format, const char* path);

// Where the parts of an open, checked .besd file lie.
struct BesdLayout {
  int32_t format = -1;
  int32_t sample_size = -9;  // -9 for the 4-byte-header formats
  uint64_t probes = 0;       // P
  uint64_t snps = 0;         // S
  uint64_t values = 0;       // V (sparse formats)
  uint64_t header = 0;       // bytes before the body (or before V)

  bool dense() const { return is_dense_format(format); }
  // Sparse: the offsets array, the rows array and the values array.
  uint64_t offsets_at() const { return header + 8; }
  uint64_t offset_count() const {
    return format == BESD_SPARSE_COMPACT ? probes + 1 : 2 * probes + 1;
  }
  uint64_t rows_at() const { return offsets_at() + 8 * offset_count(); }
  uint64_t values_at() const {
    return rows_at() + (format == BESD_SPARSE_COMPACT ? 2 * values : 4 * values);
  }
};

// Reads the header of the open file `file` from its start and checks it
// against the tables: the format word (an unreadable one ends the run, see
// refuse_besd_format); for the 64-byte formats the sample size (logged as
// "The sample size is %d." when `log_sample_size` and it is not -9) and the
// SNP and probe counts against `snps` and `probes`; for the sparse formats
// the value count V; last the file size against the layout. Every mismatch
// and every short read ends the run with a message naming `path`.
//
// A sparse file can be checked without knowing its SNP count (the layout's
// size does not depend on it): with `snps` = BESD_SNPS_FROM_HEADER the
// header's SNP word is taken as it stands (a negative one as 0), and the
// 4-byte-header old sparse layout, which has none, leaves `snps` at
// BESD_SNPS_FROM_HEADER. A dense file needs the SNP count.
constexpr uint64_t BESD_SNPS_FROM_HEADER = UINT64_MAX;
BesdLayout read_besd_layout(FILE* file, const char* path, uint64_t probes, uint64_t snps,
                            bool log_sample_size);

// The first 16 int32 words of `path` in `header` (resized to 16; words past
// a short file stay 0). Logs "Reading eQTL summary data from <path>.". A
// file that cannot be opened, or shorter than one word, ends the run. For
// the 4-byte-header formats only word 0 is a header word.
void get_BesdHeaders(const char* path, std::vector<int32_t>& header);

// Reads the 15 header words after the format word from the current position
// of `file`: a sample size other than -9 is stored in *sample_size (and
// logged); SNP and probe counts other than `snps` and `probes` end the run.
void read_indicators(FILE* file, uint64_t snps, uint64_t probes, int32_t* sample_size);

// Reads `count` items of `size` bytes at byte `offset` of `file` into `out`;
// a failed seek or a short read ends the run with "ERROR: File <path> read
// failed!".
void read_at(FILE* file, const char* path, uint64_t offset, void* out, std::size_t size,
             std::size_t count);
// The same from the current position.
void read_next(FILE* file, const char* path, void* out, std::size_t size, std::size_t count);

}  // namespace QPX
