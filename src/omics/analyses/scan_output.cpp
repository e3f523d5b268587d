/*
 * Turns the per-probe tests of a finished scan into table lines, in-memory rows and a closing log
 * message. finish_linear_scan drives the linear case: given a table, it writes the lines, fills
 * the rows, then commits and reports; given null, it fills the rows and reports their count. Entry
 * i of the tests belongs to info.probe_keep[i], so the probe selection must stay as it was during
 * the scan.
 */
#include "omics/analyses/scan_output.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/log.h"
#include "base/text_utils.h"
#include "omics/analyses/assoc_results.h"
#include "stats/ranks_qvalues.h"
#include "tables/text_pieces.h"

namespace EFILE {

void commit_probe_table(TableWriter& table) {
  table.commit();
  logprintf("Results of %ld probes have been saved in file %s.\n", table.rows(),
            table.path().c_str());
}

void report_returned_rows(std::size_t rows) {
  logprintf("Results of %ld probes have been returned.\n", static_cast<long>(rows));
}

// probe_row indexes the full probe arrays, not a position in probe_keep. The text ends with a tab,
// so callers append the next column directly.
std::string probe_columns(const eInfo& info, int32_t probe_row) {
  std::string s = std::to_string(info.probe_chr[probe_row]);
  s += '\t';
  s += info.probe_id[probe_row];
  s += '\t';
  s += std::to_string(info.probe_bp[probe_row]);
  s += '\t';
  s += info.probe_gene[probe_row];
  s += '\t';
  s += info.probe_strand[probe_row];
  s += '\t';
  return s;
}

const char* linear_header(bool with_q) {
  return with_q ? "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\tq\tNMISS\n"
                : "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\tNMISS\n";
}

void write_linear_results(TableWriter* table, const eInfo& info, const std::vector<ProbeTest>& tests,
                          bool fdr, CountForm count_form) {
  std::vector<double> q;
  if (fdr) {
    // Untested probes keep their slot here, so that q[i] can be read beside tests[i] below.
    std::vector<double> p(tests.size());
    for (std::size_t i = 0; i < tests.size(); ++i) p[i] = tests[i].p;
    getQval(p, q);
  }
  // Lines are formatted on the OpenMP team, a run of probes to a piece of
  // text, and written in probe order.
  write_lines_in_pieces(*table, static_cast<int64_t>(tests.size()), [&](int64_t i, std::string& text) {
    const ProbeTest& t = tests[i];
    text += probe_columns(info, info.probe_keep[i]);
    if (t.tested) {
      text += atos(t.b) + '\t' + atos(t.se) + '\t' + dtos(t.p) + '\t';
      if (fdr) text += dtos(q[i]) + '\t';
    } else {
      // One NA for each of b, se, p and, with fdr, q: four or three, which keeps NMISS under its
      // heading in linear_header.
      text += fdr ? "NA\tNA\tNA\tNA\t" : "NA\tNA\tNA\t";
    }
    text += count_form == CountForm::kInteger ? std::to_string(t.n_used)
                                              : atos(static_cast<double>(t.n_used));
    text += '\n';
  });
}

void fill_linear_rows(std::vector<ASSOCRLT>& results, const eInfo& info,
                      const std::vector<ProbeTest>& tests, double stat_code) {
  results.clear();
  results.resize(tests.size());
  // Rows are made on the OpenMP team (each copies its texts).
  const int64_t m = static_cast<int64_t>(tests.size());
#pragma omp parallel for schedule(static)
  // The vector already has its full size, so each iteration assigns only its own element and needs
  // no lock; appending here would race and lose probe order.
  for (int64_t i = 0; i < m; ++i) {
    const ProbeTest& t = tests[i];
    ASSOCRLT row = make_result_row(info, info.probe_keep[i], t.tested, t.b, t.se, t.p,
                                   static_cast<double>(t.n_used));
    // ProbeTest carries neither statistic, so both fields take the caller's code, in tested and
    // untested rows alike.
    row.tstat = stat_code;
    row.rsq = stat_code;
    results[i] = row;
  }
}

void finish_linear_scan(TableWriter* table, std::vector<ASSOCRLT>& results, const eInfo& info,
                        const std::vector<ProbeTest>& tests, bool fdr, CountForm count_form,
                        double stat_code) {
  if (table) write_linear_results(table, info, tests, fdr, count_form);
  fill_linear_rows(results, info, tests, stat_code);
  if (table)
    commit_probe_table(*table);
  else
    report_returned_rows(results.size());
}

}  // namespace EFILE
