/*
 * Reads a PLINK 1 .fam, .bim and .bed set through one handle. plinkopen counts the lines, collects
 * the alleles too long for a record and checks the .bed size against both counts; after that the
 * line readers and the genotype loaders can run. The readers share one line buffer and one raw
 * block buffer, so a handle serves one caller at a time. bed_offset and bed_pos hold the place of
 * sequential reading, to which the loaders of chosen variants return the stream. plinkclose also
 * cleans up after a failed open.
 */
#include "vqtl_module/plink_reader.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <cstring>

#include "base/bed_layout.h"
#include "vqtl_module/chromosome_codes.h"
#include "vqtl_module/record_text.h"

namespace {

// The longest line accepted, terminator included; a longer one is reported as an error and not
// cut.
constexpr uint64_t kLineLen = 16384;
constexpr std::size_t kBedStreamBuffer = 1 << 16;

// The module's code of each pair of a .bed byte: the copies of allele 1, 4
// for a missing genotype.
constexpr uint8_t pair_code(unsigned pair) {
  return pair == BED_HOM_ALLELE1 ? 2
         : pair == BED_HET       ? 1
         : pair == BED_HOM_ALLELE2 ? 0
                                   : PLINK_CODE_MISSING;
}
// Indexed by the two raw bits, so decoding a genotype is one lookup instead of up to three
// comparisons.
constexpr uint8_t kPairToCode[4] = {pair_code(0), pair_code(1), pair_code(2), pair_code(3)};

void error(const char* text) { std::fputs(text, stderr); }

void free_long_alleles(plinkfile* h) {
  allelenode* node = h->long_alleles;
  while (node) {
    // Taken before the node is freed, as the link lies inside it.
    allelenode* next = node->next;
    std::free(node->text);
    std::free(node);
    node = next;
  }
  h->long_alleles = h->long_alleles_tail = h->long_allele_cursor = nullptr;
  h->long_allele_count = 0;
}

// Adds at the tail, which keeps the list in file order; plink_allele_text walks forward and
// depends on that. The text is copied because it points into the line buffer, which the next line
// overwrites.
int append_long_allele(plinkfile* h, int32_t variant, uint8_t which, const char* text) {
  allelenode* node = static_cast<allelenode*>(std::malloc(sizeof(allelenode)));
  char* copy = node ? strdup(text) : nullptr;
  if (!node || !copy) {
    std::free(node);
    return -1;
  }
  node->variant = variant;
  node->which = which;
  node->text = copy;
  node->next = nullptr;
  if (h->long_alleles_tail)
    h->long_alleles_tail->next = node;
  else
    h->long_alleles = node;
  h->long_alleles_tail = node;
  ++h->long_allele_count;
  return 0;
}

// Scans every .bim line for its field count and its long alleles.
uint8_t scan_bim(plinkfile* h) {
  char* fields[6];
  // Counts from 0, the same numbering by which plink_allele_text is later asked for a variant.
  for (int32_t line = 0;; ++line) {
    const LineRead r = vqtl_read_line(h->bim_file, h->line_buf, h->line_len);
    if (r == LineRead::end) break;
    if (r == LineRead::too_long) {
      error("bim line buf overflow.\n");
      return PLINK_SHORT;
    }
    if (vqtl_split(h->line_buf, false, fields, 6) < 6) {
      error("split bim failed failed.\n");
      return PLINK_BIM_FIELDS;
    }
    for (int which = 1; which <= 2; ++which) {
      // With `which` 1 or 2 this is the fifth or sixth column, allele 1 or allele 2.
      const char* allele = fields[3 + which];
      // A bimrec holds 16 characters and a terminator, so an allele of 17 is the shortest that
      // needs a node.
      if (std::strlen(allele) > 16 &&
          append_long_allele(h, line, static_cast<uint8_t>(which), allele) != 0) {
        error("malloc failed.\n");
        return PLINK_MEMORY;
      }
    }
  }
  // A read error can end the loop just as the end of the file does; only the stream's flag tells
  // them apart.
  if (std::ferror(h->bim_file)) {
    error("read bim file failed.\n");
    return PLINK_READ;
  }
  // Leaves the file at variant 0 for the first bimreadline.
  std::rewind(h->bim_file);
  return PLINK_OK;
}

uint8_t check_bed(plinkfile* h) {
  if (std::fread(h->magic, 1, 3, h->bed_file) != 3) {
    error("read megic num failed.\n");
    return PLINK_SHORT;
  }
  if (h->magic[0] != BED_MAGIC_1 || h->magic[1] != BED_MAGIC_2 ||
      h->magic[2] != BED_VARIANT_MAJOR) {
    error("bed file is not a variant-major plink 1 bed file.\n");
    return PLINK_BED_MAGIC;
  }
  struct stat st;
  if (fstat(fileno(h->bed_file), &st) != 0) return PLINK_READ;
  // The offset of the block after the last variant is the size of the whole file. With 5
  // individuals a block takes 2 bytes, so 10 variants need 3 + 10 * 2 = 23. A .bed that belongs to
  // other .fam or .bim files is mostly caught here.
  const uint64_t expected = bed_block_offset(h->bim_count, h->fam_count);
  if (static_cast<uint64_t>(st.st_size) != expected) {
    std::fprintf(stderr, "bed file size %llu does not match fam and bim (%llu bytes expected).\n",
                 static_cast<unsigned long long>(st.st_size),
                 static_cast<unsigned long long>(expected));
    return PLINK_BED_SIZE;
  }
  h->bed_offset = 3;
  return PLINK_OK;
}

// Returns at the first failure without cleaning up; what was opened or allocated stays in the
// handle for plinkclose. Both counts must be known before check_bed and before the block buffers
// are sized.
uint8_t open_all(plinkfile* h, const char* prefix) {
  if (!(h->fam_file = vqtl_open_member(prefix, ".fam", "open fam file failed.\n")))
    return PLINK_OPEN;
  if (!(h->bim_file = vqtl_open_member(prefix, ".bim", "open bim file failed.\n")))
    return PLINK_OPEN;
  if (!(h->bed_file = vqtl_open_member(prefix, ".bed", "open bed file failed.\n")))
    return PLINK_OPEN;
  // Must come before the first read of the stream, which check_bed makes.
  std::setvbuf(h->bed_file, nullptr, _IOFBF, kBedStreamBuffer);
  if (!vqtl_count_lines(h->fam_file, &h->fam_count)) {
    error("read fam file failed.\n");
    return PLINK_READ;
  }
  if (h->fam_count == 0) {
    error("fam file is empty.\n");
    return PLINK_EMPTY;
  }
  if (!vqtl_count_lines(h->bim_file, &h->bim_count)) {
    error("read bim file failed.\n");
    return PLINK_READ;
  }
  if (h->bim_count == 0) {
    error("empty bim file.\n");
    return PLINK_EMPTY;
  }
  h->raw_len = bed_block_bytes(h->fam_count);
  // Every raw byte unpacks to four codes, padding included: 5 individuals take 2 bytes and 8
  // codes.
  h->code_len = 4 * h->raw_len;
  h->line_len = kLineLen;
  if (!(h->line_buf = static_cast<char*>(std::malloc(h->line_len)))) {
    error("malloc plink intenal buffer failed.\n");
    return PLINK_MEMORY;
  }
  uint8_t status = scan_bim(h);
  if (status != PLINK_OK) return status;
  if ((status = check_bed(h)) != PLINK_OK) return status;
  h->raw_buf = static_cast<uint8_t*>(std::malloc(h->raw_len));
  h->code_buf = static_cast<uint8_t*>(std::malloc(h->code_len));
  if (!h->raw_buf || !h->code_buf) {
    error("malloc plink internal buffer failed.\n");
    return PLINK_MEMORY;
  }
  return PLINK_OK;
}

bool seek_bed(plinkfile* h, uint64_t offset) {
  return fseeko(h->bed_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace

int plinkopen(plinkfile* h, const char* prefix) {
  // Makes every pointer null, so plinkclose works however far the open got. For the same reason a
  // handle that is still open must not be passed in: its files and buffers would be lost.
  std::memset(h, 0, sizeof *h);
  h->status = open_all(h, prefix);
  return h->status;
}

int plinkclose(plinkfile* h) {
  int result = 0;
  FILE** files[] = {&h->fam_file, &h->bim_file, &h->bed_file};
  for (FILE** f : files) {
    // Streams are nulled after closing, so a second call finds nothing to close. The result is 0
    // only if no fclose failed.
    if (*f) result += std::fclose(*f);
    *f = nullptr;
  }
  std::free(h->raw_buf);
  std::free(h->code_buf);
  std::free(h->line_buf);
  h->raw_buf = h->code_buf = nullptr;
  h->line_buf = nullptr;
  free_long_alleles(h);
  return result;
}

void plinkrewind(plinkfile* h) {
  std::rewind(h->fam_file);
  std::rewind(h->bim_file);
  seek_bed(h, BED_HEADER_BYTES);
  h->fam_pos = h->bim_pos = h->bed_pos = 0;
  h->bed_offset = BED_HEADER_BYTES;
}

PlinkRead famreadline(plinkfile* h, famrec* out) {
  const LineRead r = vqtl_read_line(h->fam_file, h->line_buf, h->line_len);
  if (r == LineRead::end) return PlinkRead::end;
  if (r == LineRead::too_long) {
    error("fam line buffer overflow.\n");
    return PlinkRead::failed;
  }
  char* f[6];
  if (vqtl_split(h->line_buf, true, f, 6) < 6) {
    error("split fam line field failed.\n");
    return PlinkRead::failed;
  }
  // The fields point into the shared line buffer and are copied out, so the record outlives the
  // next read.
  if (!vqtl_copy_field(out->fid, sizeof out->fid, f[0])) {
    error("family id field failed.\n");
    return PlinkRead::failed;
  }
  if (!vqtl_copy_field(out->iid, sizeof out->iid, f[1])) {
    error("within family id field failed.\n");
    return PlinkRead::failed;
  }
  if (!vqtl_copy_field(out->father, sizeof out->father, f[2])) {
    error("father id field failed.\n");
    return PlinkRead::failed;
  }
  if (!vqtl_copy_field(out->mother, sizeof out->mother, f[3])) {
    error("mother id field failed.\n");
    return PlinkRead::failed;
  }
  if (std::strlen(f[4]) > 15) {
    error("sex field failed.\n");
    return PlinkRead::failed;
  }
  if (!vqtl_parse_sex(f[4], &out->sex)) {
    error("sex field is not recognized.\n");
    return PlinkRead::failed;
  }
  // The phenotype column is not used: a case/control digit is kept, any
  // other value (a quantitative trait, -9, NA) reads as 0.
  const char* pheno = f[5];
  out->pheno = (pheno[0] >= '0' && pheno[0] <= '9' && pheno[1] == '\0')
                   ? static_cast<int8_t>(pheno[0] - '0')
                   : 0;
  ++h->fam_pos;
  return PlinkRead::ok;
}

int famreadlines(plinkfile* h, famrec* out, int n) {
  std::rewind(h->fam_file);
  h->fam_pos = 0;
  // Demands the exact line count, so that `out` is neither overrun nor left partly unfilled by a
  // wrong n. After that check, a result below n means that a line could not be read.
  if (n < 0 || static_cast<uint32_t>(n) != h->fam_count) {
    error("fam line num do not match.\n");
    return 1;
  }
  int read = 0;
  while (read < n && famreadline(h, &out[read]) == PlinkRead::ok) ++read;
  return read;
}

PlinkRead bimreadline(plinkfile* h, bimrec* out) {
  const LineRead r = vqtl_read_line(h->bim_file, h->line_buf, h->line_len);
  if (r == LineRead::end) return PlinkRead::end;
  if (r == LineRead::too_long) {
    error("bim file line buf overflow.\n");
    return PlinkRead::failed;
  }
  char* f[6];
  if (vqtl_split(h->line_buf, false, f, 6) < 6) {
    error("split bim line fields failed.\n");
    return PlinkRead::failed;
  }
  if (!vqtl_chrom_parse(f[0], &out->chr)) {
    error("chrom not reganized.\n");
    return PlinkRead::failed;
  }
  if (!vqtl_copy_field(out->snp, sizeof out->snp, f[1])) {
    error("snp id field overflow.\n");
    return PlinkRead::failed;
  }
  out->cm = std::strtof(f[2], nullptr);
  if (!vqtl_parse_position(f[3], &out->bp)) {
    error("bim pos not recognized.\n");
    return PlinkRead::failed;
  }
  for (int which = 0; which < 2; ++which) {
    char* dst = which == 0 ? out->a1 : out->a2;
    // strncpy writes no terminator when the allele has 16 characters or more, so the next
    // statement adds it. Longer alleles are cut here and come back whole through
    // plink_allele_text.
    std::strncpy(dst, f[4 + which], 16);
    dst[16] = '\0';
  }
  ++h->bim_pos;
  return PlinkRead::ok;
}

int bimreadlines(plinkfile* h, bimrec* out, int n) {
  std::rewind(h->bim_file);
  h->bim_pos = 0;
  if (n < 0 || static_cast<uint32_t>(n) != h->bim_count) {
    error("bim line number do not match.\n");
    return 1;
  }
  int read = 0;
  while (read < n && bimreadline(h, &out[read]) == PlinkRead::ok) ++read;
  return read;
}

// Reads the block at the stream's current place and moves bed_pos and bed_offset on by one
// variant. Nothing read at all counts as the end; a partial block is a failure.
PlinkRead bedreaddata(plinkfile* h, uint8_t* out, uint64_t n) {
  if (n != h->fam_count) {
    error("bed data length error.\n");
    return PlinkRead::failed;
  }
  std::size_t got = std::fread(h->raw_buf, 1, h->raw_len, h->bed_file);
  if (got == 0) {
    std::fprintf(stderr, "Warning, EOF reached. %d\n", 0);
    return PlinkRead::end;
  }
  if (got != h->raw_len) {
    std::fprintf(stderr, "readlen not equal to expected. %d\n", static_cast<int>(got));
    return PlinkRead::failed;
  }
  for (uint64_t b = 0; b < h->raw_len; ++b) {
    const uint8_t byte = h->raw_buf[b];
    for (unsigned k = 0; k < 4; ++k) h->code_buf[4 * b + k] = kPairToCode[bed_pair_in_byte(byte, k)];
  }
  // Copies n codes and not code_len, which drops the codes of the padding bits in the last byte.
  std::memcpy(out, h->code_buf, n);
  ++h->bed_pos;
  h->bed_offset += h->raw_len;
  return PlinkRead::ok;
}

PlinkRead bedloaddata_n(plinkfile* h, uint8_t* out, uint64_t len, uint32_t s, uint32_t n) {
  if (len != static_cast<uint64_t>(n) * h->fam_count) {
    error("bed data length error.\n");
    return PlinkRead::failed;
  }
  // bedreaddata advances these fields, so they are kept here and put back after the load;
  // sequential reading then goes on where it was.
  const uint64_t saved_offset = h->bed_offset;
  const uint32_t saved_pos = h->bed_pos;
  h->bed_offset = bed_block_offset(s, h->fam_count);
  h->bed_pos = s;
  if (!seek_bed(h, h->bed_offset)) return PlinkRead::failed;
  for (uint32_t j = 0; j < n; ++j) {
    const PlinkRead r = bedreaddata(h, out + static_cast<uint64_t>(j) * h->fam_count, h->fam_count);
    if (r == PlinkRead::failed) {
      error("read bed failed.\n");
      return PlinkRead::failed;
    }
    if (r == PlinkRead::end) {
      error("Warning, read out of bunderay.\n");
      return PlinkRead::end;
    }
  }
  h->bed_offset = saved_offset;
  h->bed_pos = saved_pos;
  return seek_bed(h, saved_offset) ? PlinkRead::ok : PlinkRead::failed;
}

PlinkRead bedloaddata_all(plinkfile* h, uint8_t* out, uint64_t len) {
  if (len != static_cast<uint64_t>(h->bim_count) * h->fam_count) {
    error("bed mem allocation may not correct.\n");
    return PlinkRead::failed;
  }
  return bedloaddata_n(h, out, len, 0, h->bim_count) == PlinkRead::ok ? PlinkRead::ok
                                                                      : PlinkRead::failed;
}

int plinkseek(plinkfile* h, int n) {
  plinkrewind(h);
  famrec fam;
  bimrec bim;
  for (int i = 0; i < n; ++i) {
    famreadline(h, &fam);
    bimreadline(h, &bim);
    bedreaddata(h, h->code_buf, h->fam_count);
  }
  return 0;
}

// Decodes only the listed rows, in list order: the code of individual i for the j-th variant goes
// to out[j * count + i]. With rows {4, 0} each block holds the fifth individual, then the first.
// Every row must be below fam_count. The position fields stay untouched, so seeking to bed_offset
// restores the sequential place.
PlinkRead bedloaddata_rows(plinkfile* h, uint8_t* out, uint32_t s, uint32_t n, const uint32_t* rows,
                     uint32_t count) {
  if (!seek_bed(h, bed_block_offset(s, h->fam_count))) return PlinkRead::failed;
  for (uint32_t j = 0; j < n; ++j) {
    // One seek serves all n variants, because their blocks follow each other in the file.
    if (std::fread(h->raw_buf, 1, h->raw_len, h->bed_file) != h->raw_len) {
      error("read bed failed.\n");
      seek_bed(h, h->bed_offset);
      return PlinkRead::failed;
    }
    uint8_t* block = out + static_cast<uint64_t>(j) * count;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t row = rows[i];
      block[i] = kPairToCode[bed_pair(h->raw_buf, row)];
    }
  }
  return seek_bed(h, h->bed_offset) ? PlinkRead::ok : PlinkRead::failed;
}

// Returns the full allele, from the record if it fits there and otherwise from the list of long
// ones. The text belongs to the record or to the handle, so it lasts no longer than either.
const char* plink_allele_text(plinkfile* h, const bimrec* rec, uint32_t variant, int which) {
  const char* own = which == 1 ? rec->a1 : rec->a2;
  // Below 16 characters nothing can have been cut; at 16 the record may hold just the start of a
  // longer allele, so the list is asked.
  if (std::strlen(own) < 16) return own;
  allelenode* node = h->long_allele_cursor;
  // The search resumes at the last node found, which keeps ascending requests short; a request for
  // an earlier variant starts again at the head.
  if (!node || node->variant > static_cast<int32_t>(variant)) node = h->long_alleles;
  while (node && node->variant < static_cast<int32_t>(variant)) node = node->next;
  // Stored before the loop below moves on, so that asking for allele 2 after allele 1 of the same
  // variant still starts at that variant's first node.
  h->long_allele_cursor = node;
  for (; node && node->variant == static_cast<int32_t>(variant); node = node->next)
    if (node->which == which) return node->text;
  return own;  // exactly 16 characters: the record holds it whole
}
