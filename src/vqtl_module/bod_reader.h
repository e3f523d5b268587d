// A compact reader of BOD omics data sets (<prefix>.oii individuals, .opi
// probes, .bod values) for the variance-QTL module: one handle per set, the
// tables read line by line into fixed-size records, the values read probe
// by probe. Results and a status byte report the outcome; messages go to
// standard error; nothing ends the process.
//
// The value file: byte 0 the value type (0-2), byte 1 the data type (0-2),
// two ignored bytes, the individual count and the probe count as 32-bit
// little-endian integers, then per probe (in .opi order) one 8-byte double
// per individual (in .oii order). Values come back as stored.
#pragma once

#include <cstdint>
#include <cstdio>

struct bodfile {
  uint32_t indiv_count;  // lines of .oii (O)
  uint32_t probe_count;  // lines of .opi (P)
  FILE* oii_file;
  FILE* opi_file;
  FILE* bod_file;
  uint32_t oii_pos;     // .oii lines read since the last rewind
  uint32_t opi_pos;     // .opi lines read since the last rewind
  uint32_t probe_pos;   // index of the next probe of the value file
  uint64_t bod_offset;  // byte offset of the next probe
  uint8_t value_type;
  uint8_t data_type;
  uint32_t line_len;  // 2048
  char* line_buf;
  uint8_t status;
};

// Outcomes of bodfileopen.
enum : uint8_t {
  BOD_OK = 0,
  BOD_OPEN = 2,         // a file cannot be opened
  BOD_EMPTY = 3,        // .oii or .opi has no lines
  BOD_HEADER = 4,       // the value file is shorter than its 12-byte header
  BOD_VALUE_TYPE = 5,   // value type not 0, 1 or 2
  BOD_DATA_TYPE = 6,    // data type not 0, 1 or 2
  BOD_COUNTS = 7,       // the header's counts differ from the line counts
  BOD_MEMORY = 8,       // no memory for the line buffer
  BOD_SIZE = 9,         // the value file is not 12 + P * O * 8 bytes long
  BOD_READ = 10,        // a read error while counting lines
};

// Results of the line readers (messages printed for the errors).
enum class BodRead : int {
  ok = 0,               // read; the position moved on
  end = -1,             // the end of the file
  line_overflow = 9,    // the line does not fit the line buffer
  field_overflow = 10,  // a field is longer than its record field
  too_few_fields = 11,  // fewer than five fields
  bad_value = 12,       // a sex, position or orientation that is not one
  bad_chrom = 13,       // a chromosome that is not one
};

// Results of the value readers and of bodfileseek.
enum class BodValues : int {
  ok = 0,
  failed = 1,         // a wrong length, a short read or a failed seek
  wrong_length = -1,  // bodreaddata: n is not the individual count
  short_read = 4,     // bodreaddata: fewer values are left
};

struct oiirec {
  char fid[64];
  char iid[64];
  char father[64];
  char mother[64];
  int8_t sex;
};

struct opirec {
  int32_t chr;  // chromosome code (chromosome_codes.h)
  char probe[67];
  int32_t bp;
  char gene[64];
  uint8_t orient;  // 1 "+", 2 "-", 0 "NA"
};

int bodfileopen(bodfile* h, const char* prefix);
// Closes the files and releases the line buffer; returns 0.
int bodfileclose(bodfile* h);
// Back to the first lines of both tables and to the first probe's values.
void bodfilerewind(bodfile* h);

// The next .oii line: ok (oii_pos + 1), end at the end, else the error.
BodRead oiireadline(bodfile* h, oiirec* out);
// Rewinds .oii and reads up to n lines (n must equal indiv_count: else
// "oii line number not match.\n" and -1); returns the lines read.
int oiireadlines(bodfile* h, oiirec* out, int n);
// The next .opi line, results as oiireadline.
BodRead opireadline(bodfile* h, opirec* out);
// Rewinds .opi and reads every line into out (room for all); returns the
// lines read.
int opireadlines(bodfile* h, opirec* out);

// Puts the handle at probe n: the .opi table is read up to its line n and
// the value file positioned at probe n directly; .oii is rewound. ok, or
// failed when n is beyond the table or a line cannot be read.
BodValues bodfileseek(bodfile* h, int n);
// The next probe's n values: ok, wrong_length when n is not indiv_count,
// short_read when fewer values are left.
BodValues bodreaddata(bodfile* h, double* out, uint64_t n);
// Probes s .. s+n-1 into out (len must be n * O); the position is kept.
// ok, or failed on a length mismatch or a short read.
BodValues bodloaddata_n(bodfile* h, double* out, uint64_t len, uint32_t s, uint32_t n);
// All probes (len must be P * O). ok or failed.
BodValues bodloaddata_all(bodfile* h, double* out, uint64_t len);
