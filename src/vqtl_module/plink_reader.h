// A compact reader of PLINK genotype sets (<prefix>.fam, .bim, .bed) for the
// variance-QTL module: one handle per set, the individual and variant tables
// read line by line into fixed-size records, and runs of consecutive variants
// of the .bed file decoded into one code byte per individual: 0, 1 or 2
// copies of allele 1 (the first allele of the .bim line), 4 missing.
//
// Functions report through their results and the handle's status and print
// their messages on standard error; none ends the process.
#pragma once

#include <cstdint>
#include <cstdio>

// One allele longer than the 16 characters a bimrec keeps.
struct allelenode {
  int32_t variant;  // 0-based line of the .bim file
  uint8_t which;    // 1 for allele 1, 2 for allele 2
  char* text;       // the whole allele, owned
  allelenode* next;
};

struct plinkfile {
  uint32_t fam_count;  // lines of .fam (individuals, F)
  uint32_t bim_count;  // lines of .bim (variants, V)
  uint32_t fam_pos;    // .fam lines read since the last rewind
  uint32_t bim_pos;    // .bim lines read since the last rewind
  uint32_t bed_pos;    // index of the next variant of .bed
  FILE* fam_file;
  FILE* bim_file;
  FILE* bed_file;
  uint64_t bed_offset;  // byte offset of the next variant in .bed
  uint8_t magic[3];     // the first three bytes of .bed
  uint64_t raw_len;     // bytes of one variant in .bed: ceil(F / 4)
  uint8_t* raw_buf;
  uint64_t code_len;  // 4 * raw_len
  uint8_t* code_buf;
  uint64_t line_len;  // 16384
  char* line_buf;
  uint8_t status;  // outcome of plinkopen
  allelenode* long_alleles;
  uint64_t long_allele_count;
  allelenode* long_alleles_tail;
  allelenode* long_allele_cursor;  // where the last whole-allele look-up ended
};

// Outcomes of plinkopen.
enum : uint8_t {
  PLINK_OK = 0,
  PLINK_BIM_FIELDS = 1,   // a .bim line has fewer than six tab-separated fields
  PLINK_OPEN = 2,         // a file cannot be opened
  PLINK_EMPTY = 3,        // .fam or .bim has no lines
  PLINK_MEMORY = 5,       // a buffer or an allele cannot be allocated
  PLINK_SHORT = 6,        // a .bim line does not fit, or .bed is shorter than 3 bytes
  PLINK_BED_MAGIC = 7,    // .bed does not begin with the bytes of a variant-major set
  PLINK_BED_SIZE = 8,     // .bed is not 3 + V * ceil(F / 4) bytes long
  PLINK_READ = 9,         // a read error while scanning the files
};

// Results of the line and variant readers.
enum class PlinkRead : int {
  ok = 0,      // read; the position moved on
  failed = 1,  // a bad line, a wrong length or a read error (message printed)
  end = -1,    // nothing left to read
};

// The code of a missing genotype among the decoded codes 0, 1 and 2.
inline constexpr uint8_t PLINK_CODE_MISSING = 4;

struct famrec {
  char fid[64];
  char iid[64];
  char father[64];
  char mother[64];
  int8_t sex;
  int8_t pheno;  // a case/control digit; 0 for -9, NA and any other value
};

struct bimrec {
  int32_t chr;   // chromosome code (chromosome_codes.h)
  char snp[256];
  float cm;      // genetic distance
  int32_t bp;    // position
  char a1[17];   // the first 16 characters of each allele
  char a2[17];
};

// Opens prefix.fam, .bim and .bed, counts the tables, checks the .bim fields
// and the .bed header and size, and records the alleles longer than 16
// characters. Returns the status it stores in the handle; files opened
// before a failure stay in the handle (plinkclose releases them).
int plinkopen(plinkfile* h, const char* prefix);
// Closes the files and releases the buffers and the long-allele list;
// returns the sum of the close results.
int plinkclose(plinkfile* h);
// Back to the first lines of .fam and .bim and to the first variant of .bed.
void plinkrewind(plinkfile* h);

// The next .fam line: ok (fam_pos + 1), failed on a bad line, end at the end
// of the file.
PlinkRead famreadline(plinkfile* h, famrec* out);
// Rewinds .fam and reads up to n lines into out; n must equal fam_count
// ("fam line num do not match.\n" and result 1). Returns the lines read.
int famreadlines(plinkfile* h, famrec* out, int n);
// The next .bim line, results as famreadline.
PlinkRead bimreadline(plinkfile* h, bimrec* out);
// As famreadlines for .bim.
int bimreadlines(plinkfile* h, bimrec* out, int n);

// The next variant's F codes into out (n must equal fam_count): ok, failed
// on an error, end when no byte is left.
PlinkRead bedreaddata(plinkfile* h, uint8_t* out, uint64_t n);
// Variants s .. s+n-1 into out, F codes each (len must be n * F); the handle's
// sequential position is kept. ok, failed on a length mismatch or read
// error, end when the file ends early.
PlinkRead bedloaddata_n(plinkfile* h, uint8_t* out, uint64_t len, uint32_t s, uint32_t n);
// All V variants (len must be V * F). ok or failed.
PlinkRead bedloaddata_all(plinkfile* h, uint8_t* out, uint64_t len);
// Rewinds, then reads n .fam lines, n .bim lines and n variants.
int plinkseek(plinkfile* h, int n);

// Variants s .. s+n-1 decoded for the listed individuals only: block j of
// `count` bytes holds, at position i, the code of .fam row rows[i]. Reads the
// .bed file directly at the range; the sequential position is kept. ok, or
// failed on a read error.
PlinkRead bedloaddata_rows(plinkfile* h, uint8_t* out, uint32_t s, uint32_t n, const uint32_t* rows,
                     uint32_t count);

// The whole text of allele `which` (1 or 2) of .bim line `variant`, whose
// record is `rec`: the record's own field, or the long-allele list's text
// when the allele was cut. Look-ups in ascending variant order are cheap.
const char* plink_allele_text(plinkfile* h, const bimrec* rec, uint32_t variant, int which);
