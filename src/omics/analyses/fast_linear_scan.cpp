// The fast linear scan: the covariates are regressed out of the trait once
// and out of the probes block by block (two matrix products per block), with
// each probe's missing values replaced by its mean, so that every probe is
// tested on all kept individuals without a fit of its own.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/progress.h"
#include "omics/analyses/association_scans.h"
#include "stats/simple_regression.h"

namespace EFILE {

namespace {

constexpr int64_t kBlockSize = 256;
// An adjusted vector whose sum of squares is below this share of the raw
// vector's is what rounding leaves of a vector in the span of the
// covariates: it has nothing left to test.
constexpr double kNegligibleShare = 1e-20;

bool has_variation(double adjusted_ss, double raw_ss) {
  return adjusted_ss > 0 && adjusted_ss > kNegligibleShare * raw_ss;
}

// What one thread reuses from block to block: a block takes no allocation of
// its own (fresh pages for every block cost more than its algebra).
struct BlockWork {
  Eigen::MatrixXd block, projected;
  Eigen::VectorXd column;
  std::vector<double> raw_ss;
  std::vector<char> varies;
};

using AlignedColumn = Eigen::Map<const Eigen::VectorXd, Eigen::AlignedMax>;

// Column j of `m` as an aligned vector: in place when it starts on the
// alignment of the matrix library's own vectors, else copied into `scratch`.
// Either way the sums over it are those of a vector of its own.
AlignedColumn aligned_column(const Eigen::MatrixXd& m, int64_t j, Eigen::VectorXd& scratch) {
  const double* data = m.col(j).data();
  if (reinterpret_cast<std::uintptr_t>(data) % EIGEN_MAX_ALIGN_BYTES == 0)
    return AlignedColumn(data, m.rows());
  scratch = m.col(j);
  return AlignedColumn(scratch.data(), scratch.size());
}

// Counts the missing values of probe x and replaces them by the mean of its
// present ones (0 when it has none); whether two present values differ.
bool impute_by_mean(Eigen::Ref<Eigen::VectorXd> x, int64_t& missing) {
  const int64_t n = x.size();
  double lo, hi;
  if (all_present(x.data(), n, lo, hi)) {
    missing = 0;
    return hi > lo;
  }
  int64_t first = 0;
  while (first < n && !is_present(x[first])) ++first;
  missing = first;
  bool varies = false;
  for (int64_t i = first + 1; i < n; ++i) {
    const bool present = is_present(x[i]);
    missing += !present;
    varies |= present && x[i] != x[first];
  }
  if (missing == 0) return varies;
  double sum = 0;
  for (int64_t i = 0; i < n; ++i)
    if (is_present(x[i])) sum += x[i];
  const double mean = missing < n ? sum / static_cast<double>(n - missing) : 0.0;
  for (int64_t i = 0; i < n; ++i)
    if (!is_present(x[i])) x[i] = mean;
  return varies;
}

}  // namespace

std::vector<ProbeTest> fast_linear_probe_tests(const eInfo& info, const Eigen::MatrixXd& X,
                                               bool reverse, ScanProgress* progress) {
  const int64_t n = kept_individuals(info), m = kept_probes(info);
  const int64_t k = X.cols();
  const Eigen::MatrixXd P = design_cross_product_inverse(info, X) * X.transpose();  // k x n

  const Eigen::VectorXd y = kept_trait(info);
  const Eigen::VectorXd y_adj = y - X * (P * y);
  const double yy = y_adj.squaredNorm();
  logprintf("\nPerforming assocaiton analysis...\n");

  // n - k - 1 residual degrees of freedom: the slope test counts k - 1
  // covariates besides the intercept.
  const bool trait_testable = n - k - 1 > 0 && has_variation(yy, y.squaredNorm());

  std::vector<ProbeTest> tests(m);
  ScanProgress quiet(ScanProgress::Style::kEveryProbe, 0);
  PerThread<BlockWork> work;
  for_probe_blocks(m, kBlockSize, progress ? *progress : quiet, [&](int64_t first, int64_t count) {
    BlockWork& w = work.local();
    gather_probe_block(info, first, count, w.block);
    w.varies.resize(count);
    w.raw_ss.resize(count);
    for (int64_t j = 0; j < count; ++j) {
      int64_t missing = 0;
      w.varies[j] = impute_by_mean(w.block.col(j), missing);
      // The raw sum of squares, taken before the block is adjusted in place.
      if (w.varies[j]) w.raw_ss[j] = aligned_column(w.block, j, w.column).squaredNorm();
      ProbeTest& out = tests[first + j];
      out.n_missing = missing;
      out.n_used = n - missing;
    }
    // The block is adjusted in place.
    w.projected.noalias() = P * w.block;
    w.block.noalias() -= X * w.projected;
    std::vector<double> rst;
    for (int64_t j = 0; j < count; ++j) {
      if (!trait_testable || !w.varies[j]) continue;
      const AlignedColumn x_adj = aligned_column(w.block, j, w.column);
      const double xx = x_adj.squaredNorm();
      if (!has_variation(xx, w.raw_ss[j])) continue;
      const double xy = x_adj.dot(y_adj);
      if (reverse)
        adjusted_slope(xx, xy, yy, n, static_cast<int>(k - 1), rst);
      else
        adjusted_slope(yy, xy, xx, n, static_cast<int>(k - 1), rst);
      if (rst[1] < 0 || !std::isfinite(rst[1]) || !(rst[2] >= 0)) continue;
      ProbeTest& out = tests[first + j];
      out.b = rst[0];
      out.se = rst[1];
      out.p = rst[2];
      out.tested = true;
    }
  });
  return tests;
}

void testLinear_fast(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info,
                     const Eigen::MatrixXd& extra, bool reverse, bool fdr) {
  logprintf(
      "NOTE: the missing value will be imputed by the mean of each probe. This might lead to some "
      "differences in result if there are a substantial number of missing values in the data.\n");
  std::unique_ptr<TableWriter> table;
  if (out) table = std::make_unique<TableWriter>(std::string(out) + ".linear", linear_header(fdr));
  results.clear();
  const Eigen::MatrixXd X = scan_design(info, extra);
  logprintf("\nPerforming linear regression analysis...\n");
  logprintf("\nAdjusting the phenotype...\n");
  ScanProgress progress(ScanProgress::Style::kEveryProbe, kept_probes(info));
  const std::vector<ProbeTest> tests = fast_linear_probe_tests(info, X, reverse, &progress);
  // Probes with more than a tenth of their values imputed, on the screen only.
  const double n = static_cast<double>(kept_individuals(info));
  for (std::size_t i = 0; i < tests.size(); ++i)
    if (tests[i].n_missing / n > 0.1)
      screen_printf("WARNING: %f %% of the values in probe %s are missing.\n",
                  100.0 * tests[i].n_missing / n, info.probe_id[info.probe_keep[i]].c_str());
  fdr = fdr && table;
  finish_linear_scan(table.get(), results, info, tests, fdr,
                     fdr ? CountForm::kFloating : CountForm::kInteger, -9.0);
}

}  // namespace EFILE
