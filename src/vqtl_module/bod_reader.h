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

// Results of the line readers besides 0 (read) and -1 (end of file).
enum {
  BOD_LINE_OVERFLOW = 9,
  BOD_FIELD_OVERFLOW = 10,
  BOD_TOO_FEW_FIELDS = 11,
  BOD_BAD_VALUE = 12,
  BOD_BAD_CHROM = 13,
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

// The next .oii line: 0 (oii_pos + 1), -1 at the end, else an error number.
int oiireadline(bodfile* h, oiirec* out);
// Rewinds .oii and reads up to n lines (n must equal indiv_count: else
// "oii line number not match.\n" and -1); returns the lines read.
int oiireadlines(bodfile* h, oiirec* out, int n);
// The next .opi line, results as oiireadline.
int opireadline(bodfile* h, opirec* out);
// Rewinds .opi and reads every line into out (room for all); returns the
// lines read.
int opireadlines(bodfile* h, opirec* out);

// Puts the handle at probe n: the .opi table is read up to its line n and
// the value file positioned at probe n directly; .oii is rewound. 0, or 1
// when n is beyond the table or a line cannot be read.
int bodfileseek(bodfile* h, int n);
// The next probe's n values (n must equal indiv_count, else -1): 0, or 4
// when fewer values are left.
int bodreaddata(bodfile* h, double* out, uint64_t n);
// Probes s .. s+n-1 into out (len must be n * O); the position is kept.
// 0, or 1 on a length mismatch or a short read.
int bodloaddata_n(bodfile* h, double* out, uint64_t len, uint32_t s, uint32_t n);
// All probes (len must be P * O). 0 or 1.
int bodloaddata_all(bodfile* h, double* out, uint64_t len);
