/*
 * Builds, recognises and measures .besd headers, and reads a file's header against its tables
 * before the body is used. read_besd_layout carries the main path: format word, remaining header
 * words, stored value count, then the exact file size, each step reading from where the previous
 * one stopped. The format predicates and besd_header_bytes steer that path, and besd_file_size
 * supplies the length to compare. A mismatch goes to fatal, so a returned layout has passed all
 * these checks.
 */
#include "summary/besd_format.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "base/file_utils.h"
#include "base/log.h"

namespace QPX {

namespace {

// The largest count accepted is 2147483647. One more would turn negative in the int32 header word,
// so the test comes before the cast.
int32_t count_word(uint64_t count, const char* what) {
  if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    fatal("ERROR: %llu %s do not fit in the header of a .besd file.\n",
          static_cast<unsigned long long>(count), what);
  return static_cast<int32_t>(count);
}

uint64_t file_size_of(FILE* file, const char* path) {
  struct stat st;
  // Asking the open handle for its size leaves the read position alone, so a caller can go on
  // reading in sequence.
  if (::fstat(fileno(file), &st) != 0) fatal("ERROR: File %s read failed!\n", path);
  return static_cast<uint64_t>(st.st_size);
}

// The SNP and probe words of a 64-byte header against the table counts,
// compared as signed numbers.
void check_counts(int32_t snp_word, int32_t probe_word, uint64_t snps, uint64_t probes,
                  const char* path) {
  // The word is widened with its sign, so a damaged word such as -1 stays -1 and cannot match a
  // table of 4294967295 rows.
  if (static_cast<int64_t>(snp_word) != static_cast<int64_t>(snps)) {
    if (path)
      fatal(
          "ERROR: The SNPs in your .esi file are not in consistency with the one in .besd file "
          "%s.\n",
          path);
    fatal("ERROR: The SNPs in your .esi file are not in consistency with the one in .besd file.\n");
  }
  if (static_cast<int64_t>(probe_word) != static_cast<int64_t>(probes)) {
    if (path)
      fatal(
          "ERROR: The probes in your .epi file are not in consistency with the one in .besd "
          "file %s.\n",
          path);
    fatal(
        "ERROR: The probes in your .epi file are not in consistency with the one in .besd "
        "file.\n");
  }
}

}  // namespace

BesdHeader make_besd_header(int32_t format, int32_t sample_size, uint64_t snp_count,
                            uint64_t probe_count) {
  BesdHeader h;
  h.format = format;
  h.sample_size = sample_size;
  h.snp_count = count_word(snp_count, "SNPs");
  h.probe_count = count_word(probe_count, "probes");
  return h;
}

bool is_dense_format(int32_t format) {
  return format == BESD_DENSE_OLD || format == BESD_DENSE_SNP_MAJOR || format == BESD_DENSE;
}

bool is_sparse_format(int32_t format) {
  return format == BESD_SPARSE_COMPACT || format == BESD_SPARSE || format == BESD_SPARSE_OLD;
}

// Every word other than the two old codes gives 64, even one that is no format at all, so this
// result does not show that a format is readable.
uint64_t besd_header_bytes(int32_t format) {
  return format == BESD_DENSE_OLD || format == BESD_SPARSE_OLD ? 4 : BESD_HEADER_BYTES;
}

bool besd_file_size(int32_t format, uint64_t probes, uint64_t snps, uint64_t values,
                    uint64_t* size) {
  using wide = unsigned __int128;
  // Sums are formed in 128 bits so that a total past 64 bits reaches the range test below instead
  // of wrapping to a small, plausible size.
  const wide h = besd_header_bytes(format);
  wide total;
  if (is_dense_format(format)) {
    // With 2 probes and 3 SNPs in format 5 this is 64 + 8 * 2 * 3 = 112 bytes.
    total = h + wide(8) * probes * snps;
  } else if (format == BESD_SPARSE_COMPACT) {
    // Six bytes per value: four for the float and two for its share of the rows, since a beta and
    // its SE use one 4-byte row together. With 2 probes and 4 values the total is 64 + 8 + 24 + 24
    // = 120.
    total = h + 8 + wide(8) * (wide(probes) + 1) + wide(6) * values;
  } else if (format == BESD_SPARSE || format == BESD_SPARSE_OLD) {
    // Here each value has its own 4-byte row, hence eight bytes. With 2 probes and 4 values in
    // format 3 the total is 64 + 8 + 40 + 32 = 144.
    total = h + 8 + wide(8) * (wide(2) * probes + 1) + wide(8) * values;
  } else {
    return false;
  }
  if (total > std::numeric_limits<uint64_t>::max()) return false;
  *size = static_cast<uint64_t>(total);
  return true;
}

void refuse_besd_format(int32_t format, const char* path) {
  if (format == BESD_OLDER_1 || format == BESD_OLDER_2)
    fatal("The file is an old BESD format, please use QPX to deal with it.\nError: %s starts with "
          "the format word of an older BESD format (the float %s).\n",
          path, format == BESD_OLDER_1 ? "1.0" : "2.0");
  // A readable format gets here only because the calling step handles the other family, so the
  // message names the opposite one: word 5 is reported as dense, for a step that reads sparse.
  if (is_dense_format(format) || is_sparse_format(format))
    fatal("The file is broken.\nError: %s is a %s BESD file (format %d), which this step does not "
          "read: it reads the %s formats.\n",
          path, is_dense_format(format) ? "dense" : "sparse", format,
          is_dense_format(format) ? "sparse" : "dense");
  fatal("The file is broken.\nError: %s starts with the word %d (0x%08x), which is no BESD format "
        "(0, 1, 3, 4, 5, or 0x40400000 for the old sparse one): it is not a .besd file, or its "
        "start is damaged.\n",
        path, format, static_cast<unsigned>(format));
}

void read_at(FILE* file, const char* path, uint64_t offset, void* out, std::size_t size,
             std::size_t count) {
  // The seek sets the shared file position, so a following read_next continues right after the
  // bytes read here.
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
    fatal("ERROR: File %s read failed!\n", path);
  read_next(file, path, out, size, count);
}

void read_next(FILE* file, const char* path, void* out, std::size_t size, std::size_t count) {
  // An empty request returns before `out` or the file is touched, so an empty array at the end of
  // a file is no short read.
  if (count == 0) return;
  if (std::fread(out, size, count, file) != count) fatal("ERROR: File %s read failed!\n", path);
}

BesdLayout read_besd_layout(FILE* file, const char* path, uint64_t probes, uint64_t snps,
                            bool log_sample_size) {
  BesdLayout layout;
  layout.probes = probes;
  layout.snps = snps;
  // Only the format word is read first, because the old layouts have no further header words and
  // the next bytes already belong to the body.
  read_at(file, path, 0, &layout.format, 4, 1);
  if (!is_dense_format(layout.format) && !is_sparse_format(layout.format))
    refuse_besd_format(layout.format, path);
  layout.header = besd_header_bytes(layout.format);
  if (layout.header == BESD_HEADER_BYTES) {
    // The format word is already consumed, so words[0] is the sample size, words[1] the SNP count
    // and words[2] the probe count.
    int32_t words[BESD_HEADER_WORDS - 1];
    read_next(file, path, words, 4, BESD_HEADER_WORDS - 1);
    if (words[0] != -9) {
      layout.sample_size = words[0];
      if (log_sample_size) logprintf("The sample size is %d.\n", words[0]);
    }
    // A non-negative word taken from the header matches itself in check_counts, which leaves the
    // probe count as the effective test.
    if (snps == BESD_SNPS_FROM_HEADER && is_sparse_format(layout.format))
      layout.snps = words[1] < 0 ? 0 : static_cast<uint64_t>(words[1]);
    check_counts(words[1], words[2], layout.snps, probes, path);
  }
  // V directly follows either header length, so the current position is right for both the 4-byte
  // and the 64-byte sparse layouts.
  if (is_sparse_format(layout.format)) read_next(file, path, &layout.values, 8, 1);
  uint64_t expected = 0;
  // The size must match exactly: a truncated file and one with extra bytes both fail, as does a V
  // that disagrees with the length.
  if (!besd_file_size(layout.format, probes, snps, layout.values, &expected) ||
      expected != file_size_of(file, path))
    fatal("ERROR: File %s is broken!\n", path);
  return layout;
}

void get_BesdHeaders(const char* path, std::vector<int32_t>& header) {
  header.assign(BESD_HEADER_WORDS, 0);
  FILE* file = nullptr;
  if (fopen_checked(&file, path, "rb") != 0) TERMINATE();
  logprintf("Reading eQTL summary data from %s. \n", path);
  // A partial read is accepted because an old-format file may be shorter than 64 bytes; only a
  // missing first word is an error.
  const std::size_t got = std::fread(header.data(), 4, BESD_HEADER_WORDS, file);
  std::fclose(file);
  if (got == 0) fatal("ERROR: File %s read failed!\n", path);
}

// The caller must have read the format word already. *sample_size keeps its earlier value when the
// header holds -9.
void read_indicators(FILE* file, uint64_t snps, uint64_t probes, int32_t* sample_size) {
  int32_t words[BESD_HEADER_WORDS - 1];
  if (std::fread(words, 4, BESD_HEADER_WORDS - 1, file) != BESD_HEADER_WORDS - 1)
    fatal("ERROR: the header of the .besd file is shorter than %d bytes.\n",
          static_cast<int>(BESD_HEADER_BYTES));
  if (words[0] != -9) {
    *sample_size = words[0];
    logprintf("The sample size is %d.\n", words[0]);
  }
  check_counts(words[1], words[2], snps, probes, nullptr);
}

}  // namespace QPX
