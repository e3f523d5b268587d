// The values of a data set whose value matrix does not fit the memory
// budget, left in its .bod file and read probe by probe where an analysis
// uses them (the association scans, ZUR): memory then holds the probes in
// use, not the matrix.
//
// A data set reads through its stream when eInfo::stream is set (its
// `values` stay empty); gather_probe and the scans' block readers take the
// values from it. Each probe is given as the loaded values would hold it
// after the per-probe steps the analysis applies to them (standardisation,
// say), added as steps of the stream in the order they apply: the same
// numbers, so that an analysis writes the same bits from the file as from
// the loaded matrix.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "omics/data/bod_files.h"
#include "omics/data/einfo.h"

namespace EFILE {

// Whether the included values of the data set, as doubles, fit the memory
// budget (what read_beed would charge to it).
bool values_fit_budget(const eInfo& info);

class ProbeStream;

// The stream of a data set whose included values do not fit the memory
// budget, when `allowed` (the analysis can take its values as it goes) and
// they come from a .bod file (`bod` names it, empty for a text data set);
// logs that the values are read as they are used. None otherwise: the
// caller loads them.
std::unique_ptr<ProbeStream> stream_if_beyond_budget(eInfo* info, const std::string& bod, bool allowed);

class ProbeStream {
 public:
  // Opens the .bod file `path` as read_beed would read it (the same checks
  // and messages, the tables compacted to the included rows, the values
  // logged as included) and points info->stream at the stream, which must
  // outlive its use. Call after the selection.
  ProbeStream(const char* path, eInfo* info);
  ~ProbeStream();
  ProbeStream(const ProbeStream&) = delete;
  ProbeStream& operator=(const ProbeStream&) = delete;

  // A per-probe step: the probe of table row `row` (the tables are
  // compacted) as the previous steps left it, n values, changed in place.
  // Steps run on any thread.
  using Step = std::function<void(int32_t row, double* values, int64_t n)>;
  void add_step(Step step) { steps_.push_back(std::move(step)); }

  // The probe of table row `row` for the kept individuals into `out`, on
  // any thread. A read that fails and a value of minus infinity end the run
  // with read_beed's messages (inside a parallel region they are thrown, see
  // fatal).
  void read(int32_t row, double* out) const;

  // The file's columns as they stand, without the steps (for the ORM).
  const BodColumns& columns() const { return columns_; }
  bool has_steps() const { return !steps_.empty(); }

 private:
  eInfo* info_;
  BodColumns columns_;
  std::vector<Step> steps_;
};

}  // namespace EFILE
