/*
 * Opens the three files of a BOD set behind one handle, checks them against each other, and serves
 * table lines as records and values as rows of doubles. The table lines are counted first, since
 * the header's counts and the exact file size are checked against them, and each later row length
 * comes from indiv_count. Both tables are read through the one line buffer, so a line's fields
 * must be copied or parsed before the next line is read. The value file has its own cursor,
 * bod_offset and probe_pos, which successful reads and seeks move together with the stream.
 */
#include "vqtl_module/bod_reader.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <cstring>

#include "base/bod_header.h"
#include "vqtl_module/chromosome_codes.h"
#include "vqtl_module/record_text.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the value file's doubles are read as they lie in memory");

namespace {

constexpr uint32_t kLineLen = 2048;

void error(const char* text) { std::fputs(text, stderr); }

// fseeko takes an off_t, where the long of fseek can be too narrow for a large value file.
bool seek_values(bodfile* h, uint64_t offset) {
  return fseeko(h->bod_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Widened before the multiplication: in 32 bits the product would wrap from 536870912 individuals
// on.
uint64_t row_bytes(const bodfile* h) { return static_cast<uint64_t>(h->indiv_count) * 8; }

// Returns at the first failure and leaves whatever is already open in the handle, where
// bodfileclose finds it.
uint8_t open_all(bodfile* h, const char* prefix) {
  if (!(h->oii_file = vqtl_open_member(prefix, ".oii", "open oii file failed.\n"))) return BOD_OPEN;
  if (!(h->opi_file = vqtl_open_member(prefix, ".opi", "open opi file failed.\n"))) return BOD_OPEN;
  if (!(h->bod_file = vqtl_open_member(prefix, ".bod", "open bod file failed.\n"))) return BOD_OPEN;
  // A read error (a directory given as a table, say) is not an empty table.
  if (!vqtl_count_lines(h->oii_file, &h->indiv_count)) {
    error("read oii file failed.\n");
    return BOD_READ;
  }
  if (!vqtl_count_lines(h->opi_file, &h->probe_count)) {
    error("read opi file failed.\n");
    return BOD_READ;
  }
  if (h->indiv_count == 0) {
    error("oii file is empty.\n");
    return BOD_EMPTY;
  }
  if (h->probe_count == 0) {
    error("opi file is empty.\n");
    return BOD_EMPTY;
  }
  unsigned char bytes[BOD_HEADER_BYTES];
  if (std::fread(bytes, 1, BOD_HEADER_BYTES, h->bod_file) != BOD_HEADER_BYTES) {
    error("read bod first 12 bytes failed.\n");
    return BOD_HEADER;
  }
  const BodHeader header = decode_bod_header(bytes);
  // The whole bytes: a value type byte with high bits set is refused.
  h->value_type = bod_type_byte(header.type_word);
  h->data_type = static_cast<uint8_t>(bod_file_type(header.type_word));
  if (h->value_type > 2) {
    error("value type unknow.\n");
    return BOD_VALUE_TYPE;
  }
  if (h->data_type > 2) {
    error("data type unknow.\n");
    return BOD_DATA_TYPE;
  }
  if (header.indi_count != h->indiv_count) {
    error("individual number not consistent.\n");
    return BOD_COUNTS;
  }
  if (header.probe_count != h->probe_count) {
    error("probe number not consistent.\n");
    return BOD_COUNTS;
  }
  struct stat st;
  // The size must match exactly, so both a truncated file and one with trailing bytes are refused.
  // For 3 probes and 10 individuals it is 12 + 3 * 80 = 252 bytes.
  const uint64_t expected = BOD_HEADER_BYTES + static_cast<uint64_t>(h->probe_count) * row_bytes(h);
  if (fstat(fileno(h->bod_file), &st) != 0 || static_cast<uint64_t>(st.st_size) != expected) {
    std::fprintf(stderr, "bod file size does not match oii and opi (%llu bytes expected).\n",
                 static_cast<unsigned long long>(expected));
    return BOD_SIZE;
  }
  if (!(h->line_buf = static_cast<char*>(std::malloc(kLineLen)))) {
    error("malloc for bod line buffer failed.\n");
    return BOD_MEMORY;
  }
  h->line_len = kLineLen;
  // Reading the header has left the stream at byte 12, so the offset agrees with it without a
  // seek.
  h->bod_offset = BOD_HEADER_BYTES;
  return BOD_OK;
}

// Reads one table line and splits it into five fields; ok, end at the end
// of the file, or the error (with its message).
BodRead read_fields(bodfile* h, FILE* file, char** f, const char* split_error) {
  const LineRead r = vqtl_read_line(file, h->line_buf, h->line_len);
  if (r == LineRead::end) return BodRead::end;
  if (r == LineRead::too_long) {
    error("line buffer overflow.\n");
    return BodRead::line_overflow;
  }
  if (vqtl_split(h->line_buf, true, f, 5) < 5) {
    error(split_error);
    return BodRead::too_few_fields;
  }
  return BodRead::ok;
}

}  // namespace

// Clearing the handle first makes its pointers null, so bodfileclose works after a failure at any
// step. The handle must not hold open files here, as their pointers would be lost.
int bodfileopen(bodfile* h, const char* prefix) {
  std::memset(h, 0, sizeof *h);
  h->status = open_all(h, prefix);
  return h->status;
}

// Pointers are set to null once released, so closing twice, or after a partial open, does no harm.
int bodfileclose(bodfile* h) {
  FILE** files[] = {&h->oii_file, &h->opi_file, &h->bod_file};
  for (FILE** f : files) {
    if (*f) std::fclose(*f);
    *f = nullptr;
  }
  std::free(h->line_buf);
  h->line_buf = nullptr;
  return 0;
}

void bodfilerewind(bodfile* h) {
  std::rewind(h->oii_file);
  std::rewind(h->opi_file);
  seek_values(h, BOD_HEADER_BYTES);
  h->oii_pos = h->opi_pos = h->probe_pos = 0;
  h->bod_offset = BOD_HEADER_BYTES;
}

// oii_pos moves only after all five fields are accepted. On an error the stream is already past
// the refused line and *out may be partly filled.
BodRead oiireadline(bodfile* h, oiirec* out) {
  char* f[5];
  const BodRead r = read_fields(h, h->oii_file, f, "line buffer split error.\n");
  if (r != BodRead::ok) return r;
  if (!vqtl_copy_field(out->fid, sizeof out->fid, f[0])) {
    error("family id field overflow.\n");
    return BodRead::field_overflow;
  }
  if (!vqtl_copy_field(out->iid, sizeof out->iid, f[1])) {
    error("oii individual field overflow.\n");
    return BodRead::field_overflow;
  }
  if (!vqtl_copy_field(out->father, sizeof out->father, f[2])) {
    error("parental id field failed.\n");
    return BodRead::field_overflow;
  }
  if (!vqtl_copy_field(out->mother, sizeof out->mother, f[3])) {
    error("maternal id field failed.\n");
    return BodRead::field_overflow;
  }
  // The word is not stored; its length only decides that an overlong one is reported as
  // field_overflow and not as bad_value.
  if (std::strlen(f[4]) > 63) {
    error("sex field failed.\n");
    return BodRead::field_overflow;
  }
  if (!vqtl_parse_sex(f[4], &out->sex)) {
    error("sex field not recgnized.\n");
    return BodRead::bad_value;
  }
  ++h->oii_pos;
  return BodRead::ok;
}

// The rewind comes before the check of n, so a result of -1 also leaves the table at its first
// line.
int oiireadlines(bodfile* h, oiirec* out, int n) {
  std::rewind(h->oii_file);
  h->oii_pos = 0;
  if (n < 0 || static_cast<uint32_t>(n) != h->indiv_count) {
    error("oii line number not match.\n");
    return -1;
  }
  // Stops at the first line that fails, so a result below n means that the records from that index
  // on were not completed.
  int read = 0;
  while (read < n && oiireadline(h, &out[read]) == BodRead::ok) ++read;
  return read;
}

// All lengths are checked before any value is parsed, so a line with both an overlong field and a
// bad chromosome gives field_overflow.
BodRead opireadline(bodfile* h, opirec* out) {
  char* f[5];
  const BodRead r = read_fields(h, h->opi_file, f, "opi field failed.\n");
  if (r != BodRead::ok) return r;
  if (std::strlen(f[0]) > 15) {
    error("field overflow.\n");
    return BodRead::field_overflow;
  }
  // The limit is 64, not the 67 bytes of the array, so a probe id meets the same limit as the
  // other ids.
  if (!vqtl_copy_field(out->probe, 64, f[1])) {
    error("probe id field failed.\n");
    return BodRead::field_overflow;
  }
  if (std::strlen(f[2]) > 15) {
    error("opi position failed.\n");
    return BodRead::field_overflow;
  }
  if (!vqtl_copy_field(out->gene, sizeof out->gene, f[3])) {
    error("gene id field failed.\n");
    return BodRead::field_overflow;
  }
  if (std::strlen(f[4]) > 15) {
    error("oritation field failed.\n");
    return BodRead::field_overflow;
  }
  if (!vqtl_chrom_parse(f[0], &out->chr)) {
    error("chrom not reganized.\n");
    return BodRead::bad_chrom;
  }
  if (!vqtl_parse_position(f[2], &out->bp)) {
    error("unknow position field.\n");
    return BodRead::bad_value;
  }
  if (std::strcmp(f[4], "+") == 0)
    out->orient = 1;
  else if (std::strcmp(f[4], "-") == 0)
    out->orient = 2;
  else if (std::strcmp(f[4], "NA") == 0)
    out->orient = 0;
  else {
    error("oritation not recognized.\n");
    return BodRead::bad_value;
  }
  ++h->opi_pos;
  return BodRead::ok;
}

int opireadlines(bodfile* h, opirec* out) {
  std::rewind(h->opi_file);
  h->opi_pos = 0;
  // The bound on probe_count protects out, which was sized from the count taken at opening, should
  // the table have grown since.
  int read = 0;
  while (static_cast<uint32_t>(read) < h->probe_count && opireadline(h, &out[read]) == BodRead::ok) ++read;
  return read;
}

// Table lines vary in length and must be read one by one, while value rows are of equal size and
// can be jumped to. An n equal to probe_count is accepted and puts the handle behind the last
// probe.
BodValues bodfileseek(bodfile* h, int n) {
  bodfilerewind(h);
  if (n < 0 || static_cast<uint32_t>(n) > h->probe_count) return BodValues::failed;
  opirec skipped;
  for (int k = 0; k < n; ++k)
    if (opireadline(h, &skipped) != BodRead::ok) return BodValues::failed;
  // With 10 individuals, probe 2 starts at byte 12 + 2 * 80 = 172.
  h->bod_offset = BOD_HEADER_BYTES + static_cast<uint64_t>(n) * row_bytes(h);
  h->probe_pos = static_cast<uint32_t>(n);
  return seek_values(h, h->bod_offset) ? BodValues::ok : BodValues::failed;
}

BodValues bodreaddata(bodfile* h, double* out, uint64_t n) {
  // Only whole rows are read; any other length would leave the stream in the middle of a probe and
  // shift all values after it.
  if (n != h->indiv_count) {
    error("alloced bod readline is not equal individual length.\n");
    return BodValues::wrong_length;
  }
  if (std::fread(out, sizeof(double), n, h->bod_file) != n) {
    error("read bod file failed.\n");
    return BodValues::short_read;
  }
  ++h->probe_pos;
  h->bod_offset += 8 * n;
  return BodValues::ok;
}

// Probe k of the range fills out from k * indiv_count on. The range is not compared with
// probe_count: the file ends with the last probe, so reading beyond it fails as a short read.
BodValues bodloaddata_n(bodfile* h, double* out, uint64_t len, uint32_t s, uint32_t n) {
  if (len != static_cast<uint64_t>(n) * h->indiv_count) {
    error("read len error.\n");
    return BodValues::failed;
  }
  // bodreaddata moves both cursor fields, so they are saved here and put back with the stream
  // after the last row, which lets a caller mix block loads with sequential reading.
  const uint64_t saved_offset = h->bod_offset;
  const uint32_t saved_pos = h->probe_pos;
  h->bod_offset = BOD_HEADER_BYTES + static_cast<uint64_t>(s) * row_bytes(h);
  h->probe_pos = s;
  if (!seek_values(h, h->bod_offset)) return BodValues::failed;
  for (uint32_t k = 0; k < n; ++k)
    if (bodreaddata(h, out + static_cast<uint64_t>(k) * h->indiv_count, h->indiv_count) != BodValues::ok)
      return BodValues::failed;
  h->bod_offset = saved_offset;
  h->probe_pos = saved_pos;
  return seek_values(h, saved_offset) ? BodValues::ok : BodValues::failed;
}

BodValues bodloaddata_all(bodfile* h, double* out, uint64_t len) {
  // The product is formed in 64 bits, since probes times individuals can exceed 32 bits.
  if (len != static_cast<uint64_t>(h->probe_count) * h->indiv_count) {
    error("bed malloc len error.\n");
    return BodValues::failed;
  }
  if (bodloaddata_n(h, out, len, 0, h->probe_count) != BodValues::ok) {
    error("read bod failed.\n");
    return BodValues::failed;
  }
  return BodValues::ok;
}
