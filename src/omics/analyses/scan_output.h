// Output side of the probe scans: the closing messages of their result
// tables (base/output_files.h TableWriter, opened and headed before the scan,
// lines written in probe order, announced only once committed) and of a scan
// that returns its rows instead, and the per-probe results of the linear
// scans with their table lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/output_files.h"
#include "omics/data/einfo.h"

namespace EFILE {

// Commits the table and logs "Results of %ld probes have been saved in file
// %s.\n" with the number of lines written.
void commit_probe_table(TableWriter& table);

// Logs "Results of %ld probes have been returned.\n".
void report_returned_rows(std::size_t rows);

// One probe's test in a linear or logistic scan.
struct ProbeTest {
  double b = 0;        // effect (log odds ratio in the logistic scan)
  double se = -9;      // its standard error
  double p = 2;        // p-value; UNTESTED_P when not tested
  int64_t n_used = 0;  // individuals in the probe's fit
  bool tested = false; // false: the probe could not be tested
  int64_t n_missing = 0;  // missing values of the probe (fast scan)
};

// The first columns of a probe's line in the .linear and .logistic tables:
// "Chr\tProbe\tbp\tGene\tOrientation\t".
std::string probe_columns(const eInfo& info, int32_t probe_row);

// Header lines of the .linear table, with or without the q column.
const char* linear_header(bool with_q);

// How NMISS is written in a .linear line.
enum class CountForm { kFloating, kInteger };

// Writes the .linear table of `tests` (one per kept probe, in order), with
// q-values of their p-values when `fdr`; an untested probe has "NA" for b,
// se, p and q. Then fills `results` with the probes' rows (cleared first;
// untested rows carry b 0, se -9, p UNTESTED_P), with tstat and rsq set to
// `stat_code`.
void write_linear_results(TableWriter* table, const eInfo& info, const std::vector<ProbeTest>& tests,
                          bool fdr, CountForm count_form);
void fill_linear_rows(std::vector<ASSOCRLT>& results, const eInfo& info,
                      const std::vector<ProbeTest>& tests, double stat_code);

// The end of a linear scan: with a table, its lines (q-values with `fdr`)
// and the closing message; the rows in every case; without a table, the
// message that the rows were returned.
void finish_linear_scan(TableWriter* table, std::vector<ASSOCRLT>& results, const eInfo& info,
                        const std::vector<ProbeTest>& tests, bool fdr, CountForm count_form,
                        double stat_code);

}  // namespace EFILE
