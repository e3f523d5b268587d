// The quantitative association scan: simple regression with an intercept of
// the trait on each kept probe, over the individuals with both values, and
// its .qassoc table.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/pvalues.h"
#include "base/text_utils.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/association_scans.h"

namespace EFILE {

namespace {

constexpr int64_t kBlockSize = 256;

// An untested probe still gets its row, with five NA fields in place of the statistics so that the
// count stays under NMISS.
std::string qassoc_line(const eInfo& info, int32_t row, const QAssocTest& t, bool eff_n) {
  std::string line = std::to_string(info.probe_chr[row]) + '\t' + info.probe_id[row] + '\t' +
                     std::to_string(info.probe_bp[row]) + '\t';
  if (t.tested)
    line += atos(t.beta) + '\t' + atos(t.se) + '\t' + atos(t.r2) + '\t' + atos(t.t) + '\t' +
            dtos(t.p) + '\t';
  else
    line += "NA\tNA\tNA\tNA\tNA\t";
  line += atos(static_cast<double>(t.n));
  if (eff_n) line += '\t' + (t.tested ? atos(t.effn) : std::string("NA"));
  line += '\n';
  return line;
}

}  // namespace

// Entry i of the result belongs to info.probe_keep[i]. Each block has its own matrix and buffers
// and writes only its own range of tests, so blocks share no result cells.
std::vector<QAssocTest> quantitative_probe_tests(const eInfo& info) {
  const int64_t n = kept_individuals(info), m = kept_probes(info);
  const Eigen::VectorXd y_all = kept_trait(info);
  std::vector<QAssocTest> tests(m);
  ScanProgress quiet(ScanProgress::Style::kMilestones, 0);
  for_probe_blocks(m, kBlockSize, quiet, [&](int64_t first, int64_t count) {
    Eigen::MatrixXd block;
    gather_probe_block(info, first, count, block);
    std::vector<double> xs, ys;
    xs.reserve(n);
    ys.reserve(n);
    for (int64_t j = 0; j < count; ++j) {
      const int64_t pos = first + j;
      xs.clear();
      ys.clear();
      double sx = 0, sy = 0;
      for (int64_t i = 0; i < n; ++i) {
        const double x = block(i, j), y = y_all(i);
        if (!trait_present(y) || !is_present(x)) continue;
        xs.push_back(x);
        ys.push_back(y);
        sx += x;
        sy += y;
      }
      QAssocTest& t = tests[pos];
      const std::size_t used = xs.size();
      t.n = static_cast<int64_t>(used);
      // The residual variance has n - 2 degrees of freedom, so at least three pairs are needed.
      // t.n is already set and is reported even for an untested probe.
      if (used < 3) continue;
      const double mx = sx / used, my = sy / used;
      double sxx = 0, syy = 0, sxy = 0;
      double x_lo = xs[0], x_hi = xs[0], y_lo = ys[0], y_hi = ys[0];
      for (std::size_t i = 0; i < used; ++i) {
        const double dx = xs[i] - mx, dy = ys[i] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
        x_lo = std::min(x_lo, xs[i]);
        x_hi = std::max(x_hi, xs[i]);
        y_lo = std::min(y_lo, ys[i]);
        y_hi = std::max(y_hi, ys[i]);
      }
      // Spread is judged on the extremes, because a rounded mean can leave a tiny non-zero sum of
      // squares for constant values.
      if (!(x_hi > x_lo) || !(y_hi > y_lo)) continue;
      const double d = static_cast<double>(used) - 1.0;
      // For x = 1, 2, 3 and y = 1, 2, 4, var_x is 1, var_y 2.333 and cov 1.5. That gives beta 1.5,
      // se = sqrt(2.333 - 2.25) = 0.289, t = 5.2 on 1 degree of freedom, r2 0.964 and effn 28.
      const double var_x = sxx / d, var_y = syy / d, cov = sxy / d;
      const double beta = cov / var_x;
      // Rounding can take the residual variance of a perfect fit below 0.
      const double se =
          std::sqrt(std::max(0.0, var_y / var_x - cov * cov / (var_x * var_x)) / (d - 1.0));
      const double tstat = beta / se;
      // A fit with se = 0 has an infinite t, so the probe stays untested and is written as NA.
      if (!std::isfinite(se) || !std::isfinite(tstat)) continue;
      t.beta = beta;
      t.se = se;
      t.t = tstat;
      t.p = pT(tstat, d - 1.0);
      t.r2 = cov * cov / (var_x * var_y);
      // Algebraically this is (n - 2) / (1 - r2), so it grows with the strength of the fit and is
      // not bounded by t.n.
      t.effn = var_y / (var_x * se * se);
      t.tested = true;
    }
  });
  return tests;
}

// `out` picks the destination: with a prefix the table is written and `results` is left untouched;
// with null, `results` is cleared and refilled and no file is made.
void testQAssoc(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info, bool eff_n) {
  std::unique_ptr<TableWriter> table;
  if (out) {
    table = std::make_unique<TableWriter>(
        std::string(out) + ".qassoc",
        eff_n ? "probeChr\tProbeID\tProbe_bp\tBETA\tSE\tR2\tT\tP\tNMISS\tEFFN\n"
              : "probeChr\tProbeID\tProbe_bp\tBETA\tSE\tR2\tT\tP\tNMISS\n");
  } else {
    results.clear();
  }
  const std::vector<QAssocTest> tests = quantitative_probe_tests(info);
  if (table) {
    for (std::size_t i = 0; i < tests.size(); ++i)
      table->write_line(qassoc_line(info, info.probe_keep[i], tests[i], eff_n));
    commit_probe_table(*table);
    return;
  }
  results.reserve(tests.size());
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const QAssocTest& t = tests[i];
    ASSOCRLT row = make_result_row(info, info.probe_keep[i], t.tested, t.beta, t.se, t.p,
                                   static_cast<double>(t.n));
    // -9 marks the statistics of an untested probe, which still keeps its row so that results stay
    // parallel to probe_keep.
    row.tstat = t.tested ? t.t : -9.0;
    row.rsq = t.tested ? t.r2 : -9.0;
    results.push_back(row);
  }
  report_returned_rows(results.size());
}

}  // namespace EFILE
