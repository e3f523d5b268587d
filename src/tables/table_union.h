// The union of the tables of several files (the individuals and probes of
// BOD sets to merge, the probes of BESD sets to meta-analyse), joined by
// key in order of first appearance: files in list order, rows in the order
// the caller enters them. Each record holds its row in every file, -9 where
// the file does not hold the key; its other fields are those of the first
// file that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace EFILE {

// Builds the union into `records`, which starts empty. Record has a
// `file_rows` indexable by file.
template <typename Record>
class TableUnion {
 public:
  explicit TableUnion(std::vector<Record>* records) : records_(records) {}

  // Row `row` of file `file` holds `key`. A new key is appended as the
  // record `make()` returns, whose file_rows the caller has set to `row` in
  // this file and -9 in the others, and null is returned; a key seen before
  // takes the row, and its record is returned for the caller's checks.
  template <typename Make>
  const Record* add(std::size_t file, int32_t row, const std::string& key, Make make) {
    const auto found = index_.emplace(key, records_->size());
    if (found.second) {
      records_->push_back(make());
      return nullptr;
    }
    Record& record = (*records_)[found.first->second];
    record.file_rows[file] = row;
    return &record;
  }

 private:
  std::vector<Record>* records_;
  std::unordered_map<std::string, std::size_t> index_;  // key -> record
};

// Ends the run: `probe` has two positions among the files.
[[noreturn]] void inconsistent_probe_position(const std::string& probe);

// The probe union: as TableUnion::add, keyed by probe ID; a probe must have
// one position (Record's int32_t `bp`) in every file that holds it.
template <typename Record, typename Make>
void add_probe(TableUnion<Record>& probes, std::size_t file, int32_t row, const std::string& id,
               int32_t bp, Make make) {
  const Record* seen = probes.add(file, row, id, make);
  if (seen && seen->bp != bp) inconsistent_probe_position(id);
}

// Logs "Total <n> probes to be included from <files> <kind> files.".
void report_probe_union(std::size_t probes, std::size_t files, const char* kind);

}  // namespace EFILE
