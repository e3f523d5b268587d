// The three files of a BESD set being written: <prefix>.esi, <prefix>.epi
// and <prefix>.besd, each under a temporary name until commit(), which
// renames them together once all three are complete. A run that fails
// before the commit leaves none of them (and no empty .besd) behind.
//
// The writers of the tables (esi_epi_files.h) and of the values
// (besd_writers.h, or a QTL scan writing its own .besd body) register the
// message that announces their file; commit() logs them, in the order they
// were registered, after the rename.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "base/output_files.h"

namespace QPX {

// Messages of the .besd file: it cannot be created, or a write failed.
inline constexpr OutputErrors kBesdErrors{"ERROR: in opening file %s to write .\n",
                                          "ERROR: in writing binary file %s .\n"};
// Messages of the .esi and .epi tables.
inline constexpr OutputErrors kBesdTableErrors{"Error: Failed to open %s.\n",
                                               "ERROR: in writing file %s .\n"};

class BesdSetWriter {
 public:
  explicit BesdSetWriter(const std::string& prefix);

  const std::string& prefix() const { return prefix_; }
  OutputFile& esi() { return esi_; }
  OutputFile& epi() { return epi_; }
  OutputFile& besd() { return besd_; }

  // A line (with its line end) to log once the set is committed.
  void announce(const std::string& message) { messages_.push_back(message); }
  // Closes all three files (checked), renames them into place, then logs
  // the announcements.
  void commit();
  // The same with files that belong to the set (the side lists of a QTL
  // scan, say), which are renamed with it.
  void commit(std::initializer_list<OutputFile*> companions);
  // The same with a set of companions known only at run time.
  void commit(const std::vector<OutputFile*>& companions);

 private:
  std::string prefix_;
  OutputFile esi_;
  OutputFile epi_;
  OutputFile besd_;
  std::vector<std::string> messages_;
};

}  // namespace QPX
