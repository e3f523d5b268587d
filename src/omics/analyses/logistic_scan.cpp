// The logistic scan: one logistic regression of the 0/1 trait on the
// covariates and the probe per probe, on the individuals with a present
// value.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/pvalues.h"
#include "base/text_utils.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/association_scans.h"
#include "stats/logistic_regression.h"

namespace EFILE {

namespace {

constexpr double kEigenCut = 1e-8;
constexpr int64_t kBlockSize = 64;

// Number of eigenvalues of the symmetric matrix below 1e-8 in absolute value.
int null_directions(const Eigen::MatrixXd& M) {
  if (M.size() == 0) return 0;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(M, Eigen::EigenvaluesOnly);
  return static_cast<int>((eig.eigenvalues().array().abs() < kEigenCut).count());
}

}  // namespace

std::vector<ProbeTest> logistic_probe_tests(const eInfo& info, const Eigen::MatrixXd& X,
                                            ScanProgress* progress) {
  const int64_t n = kept_individuals(info), m = kept_probes(info);
  const Eigen::Index k = X.cols();
  const Eigen::VectorXd trait = kept_trait(info);
  Eigen::VectorXi codes(n);
  for (int64_t i = 0; i < n; ++i) codes(i) = static_cast<int>(trait(i));  // truncated toward 0
  const int covariate_nulls = null_directions(X.transpose() * X);

  std::vector<ProbeTest> tests(m);
  ScanProgress quiet(ScanProgress::Style::kMilestones, 0);
  for_probe_blocks(m, kBlockSize, progress ? *progress : quiet, [&](int64_t first, int64_t count) {
    Eigen::MatrixXd block;
    gather_probe_block(info, first, count, block);
    std::vector<Eigen::Index> rows;
    for (int64_t j = 0; j < count; ++j) {
      const auto x = block.col(j);
      rows.clear();
      for (int64_t i = 0; i < n; ++i)
        if (is_present(x(i))) rows.push_back(i);
      const int64_t used = static_cast<int64_t>(rows.size());
      ProbeTest& out = tests[first + j];
      out.n_used = used;
      if (used <= k + 1) continue;
      Eigen::MatrixXd A(used, k + 1);
      A.leftCols(k) = X(rows, Eigen::all);
      A.col(k) = x(rows);
      const Eigen::VectorXi y = codes(rows);
      if (!(A.col(k).maxCoeff() > A.col(k).minCoeff()) || y.maxCoeff() == y.minCoeff()) continue;
      // The probe must add a direction of its own to the covariates.
      const int nulls_without =
          used == n ? covariate_nulls : null_directions(A.leftCols(k).transpose() * A.leftCols(k));
      if (null_directions(A.transpose() * A) > nulls_without) continue;
      double b = 0, se = -9, p = -9;
      // A fit that separates the classes, or does not settle, has no finite
      // odds ratio to report: the probe is left untested like a failed fit.
      const LogisticOutcome outcome = logistic_fit(y, A, b, se, p);
      if (outcome != LogisticOutcome::converged || se < 0 || !std::isfinite(b) || !std::isfinite(se)) {
        out.se = -9;  // the fit failed
        out.p = 1;
        continue;
      }
      out.b = b;
      out.se = se;
      out.p = pchisq((b / se) * (b / se), 1);
      out.tested = true;
    }
  });
  return tests;
}

void testLogit(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info,
               const Eigen::MatrixXd& extra) {
  std::unique_ptr<TableWriter> table;
  if (out)
    table = std::make_unique<TableWriter>(std::string(out) + ".logistic",
                                        "Chr\tProbe\tbp\tGene\tOrientation\tOR\tse\tp\tNMISS\n");
  const Eigen::MatrixXd X = scan_design(info, extra);
  logprintf("\nPerforming logistic regression analysis...\n");
  ScanProgress progress(ScanProgress::Style::kMilestones, kept_probes(info));
  const std::vector<ProbeTest> tests = logistic_probe_tests(info, X, &progress);
  long failed = 0;
  for (const ProbeTest& t : tests) failed += !t.tested && t.se == -9 && t.p == 1;
  if (failed > 0)
    logprintf("Warning: the logistic fit of %ld probe(s) separates the cases from the controls or "
              "does not converge; they are left untested (NA).\n",
              failed);
  if (table) {
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const ProbeTest& t = tests[i];
      std::string line = probe_columns(info, info.probe_keep[i]);
      line += t.tested ? atos(std::exp(t.b)) + '\t' + atos(t.se) + '\t' + dtos(t.p) + '\t'
                       : std::string("NA\tNA\tNA\t");
      line += atos(static_cast<double>(t.n_used)) + '\n';
      table->write_line(line);
    }
  }
  // Rows: the odds ratio; a failed fit has OR 1, se -9 and p 1, an untested
  // probe OR 1, se -9 and the untested p.
  results.clear();
  results.reserve(tests.size());
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const ProbeTest& t = tests[i];
    ASSOCRLT row = make_assoc_row(info, info.probe_keep[i]);
    row.beta = t.tested ? std::exp(t.b) : 1.0;
    row.se = t.tested ? t.se : -9.0;
    row.pval = t.p;
    row.nmiss = static_cast<double>(t.n_used);
    results.push_back(row);
  }
  if (table)
    commit_probe_table(*table);
  else
    report_returned_rows(results.size());
}

}  // namespace EFILE
