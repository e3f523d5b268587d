// The BOD set: <prefix>.oii (individuals), <prefix>.opi (probes) and
// <prefix>.bod (a 12-byte header, then probe-major little-endian doubles,
// 1e10 for missing), with their readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/bod_header.h"
#include "base/output_files.h"
#include "omics/data/einfo.h"

namespace EFILE {

// Reads an .oii file (full path) into the individual table, all included.
void read_eii(const char* path, eInfo* info);
// Reads an .opi file (full path) into the probe table, all included.
void read_epi(const char* path, eInfo* info);
// End the run when a table just read holds no individual (no probe): an
// analysis of an empty table would report success on nothing.
void require_individual_rows(const eInfo* info, const std::string& path);
void require_probe_rows(const eInfo* info, const std::string& path);
// Reads the included cells of a .bod file (full path) and compacts the tables
// to the included rows. Call after read_eii, read_epi and the selection.
void read_beed(const char* path, eInfo* info);

// The included values of a .bod file (full path) read probe by probe where
// they are used instead of being loaded whole, for an analysis that passes
// over the probes once (the ORM of most algorithm codes): memory holds only
// the probes in use, and the file is read while they are computed with.
// Opening checks the file as read_beed does (the same messages), compacts
// the tables to the included rows and logs the values as included; read()
// then gives the values read_beed would have stored, on any thread. Call
// after read_eii, read_epi and the selection.
class BodColumns {
 public:
  BodColumns(const char* path, eInfo* info);
  ~BodColumns();
  BodColumns(const BodColumns&) = delete;
  BodColumns& operator=(const BodColumns&) = delete;

  // What read() found: the column is read, the file could not be read, or
  // minus infinity (refused, as by read_beed) is among the values.
  enum class Column { kRead, kReadFailed, kMinusInfinity };
  // Included probe `j` (0-based, in keep order) for the included
  // individuals into `out`; `row` is scratch space of row_scratch() doubles
  // (none is needed when row_scratch() is 0). On kMinusInfinity, `*where`
  // is the first included individual holding it.
  Column read(int64_t j, double* out, double* row, int64_t* where) const;
  // Included probes j .. j + count - 1 into `out`, count columns back to
  // back, as read() reads each: with one read from the file where their rows
  // follow one another and every individual is included in order. kReadFailed
  // when any column could not be read, else kMinusInfinity for the first
  // column holding it (`*column` from 0 within the run, `*where` the
  // individual), else kRead.
  Column read_run(int64_t j, int count, double* out, double* row, int64_t* column, int64_t* where) const;
  std::size_t row_scratch() const { return all_in_order_ ? 0 : file_individuals_; }

  // End the run with read_beed's messages for a failed read and for minus
  // infinity at included probe j, individual i (main thread only).
  [[noreturn]] void fail_read() const;
  [[noreturn]] void refuse_minus_infinity(const eInfo* info, int64_t j, int64_t i) const;

 private:
  std::string path_;
  FILE* file_ = nullptr;
  uint64_t file_individuals_ = 0;
  std::vector<int32_t> probe_rows_;  // file rows of the included probes
  std::vector<int32_t> indi_rows_;   // file positions of the included individuals
  bool all_in_order_ = false;
};

// Write the included rows, in keep-list order, as <prefix>.oii, <prefix>.opi
// (or <prefix>.ovi with `ovi`) and <prefix>.bod; each file appears under its
// name only when complete.
void write_eii(const char* prefix, eInfo* info);
void write_epi(const char* prefix, eInfo* info, bool ovi = false);
void write_beed(const char* prefix, eInfo* info);
// The three files of the set under <prefix>, renamed into place together
// once all of them are written (none appears when one fails), then reported
// as saved in the order .oii, .opi, .bod. A `companion` output that belongs
// with the set (written, not yet committed) is committed with it.
void write_bod_set(const char* prefix, eInfo* info, OutputFile* companion = nullptr);
// The probe table of the included rows, in the layout of write_epi, written
// under `path`'s temporary name but not committed: for a table that is
// renamed into place together with the outputs it describes. Once it is
// committed, log_epi_saved reports it as write_epi does.
std::unique_ptr<OutputFile> write_epi_uncommitted(const std::string& path, const eInfo* info);
void log_epi_saved(const OutputFile& file, const eInfo* info);

namespace bod {

// One line of an .opi table, line feed included: chromosome ("X" for 23,
// "Y" for 24, "NA" for -9), probe ID, position ("NA" for -9), gene and
// orientation ("NA" for '*'), tab-separated.
std::string opi_line(int32_t chr, const std::string& probe_id, int32_t bp, const std::string& gene,
                     char strand);
// One line of an .oii table, line feed included: FID, IID, father, mother and
// sex ("NA" for -9), tab-separated.
std::string oii_line(const std::string& fid, const std::string& iid, const std::string& father,
                     const std::string& mother, int32_t sex);

// How the included cells are taken from a file of m probe rows.
enum class ReadStrategy {
  Whole,     // everything included, in order: one read straight into the values
  PerProbe,  // fewer than half of the probes: seek to each included probe's row
  Buffered,  // through the I/O buffer: in one piece when it fits, else in chunks
};
ReadStrategy choose_read_strategy(uint64_t n, uint64_t m, const std::vector<int32_t>& probe_keep,
                                  const std::vector<int32_t>& indi_keep);

// Reserves an I/O buffer of at most `size` bytes in *buffer and returns the
// bytes granted (allocReserved without a name), or grants none (0, a null
// buffer) when the budget is too small for any I/O buffer; the buffer is
// returned with deallocReserved.
using IoBufferGrant = std::size_t (*)(char** buffer, std::size_t size);
std::size_t reserve_io_buffer(char** buffer, std::size_t size);

// Fills `out` (|probe_keep| * |indi_keep| doubles, probe-major in keep order)
// from an open .bod stream of n individuals and m probes, by the strategy
// choose_read_strategy picks. The Buffered strategy takes its I/O buffer from
// `grant`; when the grant cannot hold one probe row it reads probe by probe
// instead. The reads (whole file, or probe by probe) and the copies of the
// included cells are spread over the OpenMP team; `out` needs no clearing
// beforehand, every cell is written. False on a short read.
bool read_cells(FILE* f, uint64_t n, uint64_t m, const std::vector<int32_t>& probe_keep,
                const std::vector<int32_t>& indi_keep, double* out,
                IoBufferGrant grant = reserve_io_buffer);

// The type word of the header of the .bod file `path` (file and value
// type), read without the rest of the file; a file too short for it ends
// the run.
uint32_t read_type_word(const char* path);

}  // namespace bod

}  // namespace EFILE
