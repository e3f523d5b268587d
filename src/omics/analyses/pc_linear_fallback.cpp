/*
 * Corrects inflation in a linear scan by adding leading eigenvectors of the relationship matrix as
 * covariates until the scan's lambda falls near 1. pc_linear_fallback decomposes the matrix once,
 * frees it and hands a scan callback to search_pc_count, which picks each count from the lambda of
 * the scan before it. The rows of a scan carry texts that must be released by hand, so the search
 * frees the losers and its caller frees the winner after writing it.
 */
#include "omics/analyses/pc_linear_fallback.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "base/vector_utils.h"
#include "omics/analyses/association_scans.h"
#include "omics/analyses/principal_components.h"
#include "omics/analyses/scan_output.h"

namespace EFILE {

namespace {

// The median of chi-square(1) is 0.455 (to three places).
constexpr double kChisqMedian = 0.455;

constexpr OutputErrors kAssocRowErrors{"ERROR: open error %s\n", "ERROR: in writing file %s .\n",
                                       "ERROR: error in writing file %s .\n"};
constexpr OutputErrors kPcFileErrors{"error open file.\n", "ERROR: in writing file %s .\n"};

}  // namespace

double get_lambda(const std::vector<ASSOCRLT>& rows) {
  if (rows.empty())
    fatal("Error: no association result to compute the genomic inflation factor from.\n");
  std::vector<double> z(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Squaring the ratio gives a chi-square value with one degree of freedom: beta 0.2 and se 0.1
    // give 4. If the median of these squares is 0.5005, lambda is 0.5005 / 0.455 = 1.1.
    const double t = rows[i].beta / rows[i].se;
    z[i] = t * t;
  }
  return median(std::move(z)) / kChisqMedian;
}

void write_assoc_rlt(const std::vector<ASSOCRLT>& rows, const char* prefix) {
  if (!prefix) fatal("ERROR: the output file name is null.\n");
  TableWriter table(std::string(prefix) + ".linear", linear_header(false), kAssocRowErrors);
  for (const ASSOCRLT& row : rows) {
    // A null probe ID or gene becomes an empty field, so the row keeps its nine columns under the
    // header.
    std::string line = std::to_string(row.chr) + '\t' + (row.probe_id ? row.probe_id : "") + '\t' +
                       std::to_string(row.bp) + '\t' + (row.gene ? row.gene : "") + '\t' +
                       row.strand + '\t';
    line += atos(row.beta) + '\t' + atos(row.se) + '\t' + dtos(row.pval) + '\t' + atos(row.nmiss) +
            '\n';
    table.write_line(line);
  }
  commit_probe_table(table);
}

std::vector<ASSOCRLT> search_pc_count(int half, double r,
                                      const std::function<std::vector<ASSOCRLT>(int)>& scan,
                                      std::vector<PcTrial>* trials) {
  // Lambda comes from squares and cannot be negative, so with r of 1 or more the lower bound is 0
  // and the search never asks for fewer components.
  const double lo = std::max(1.0 - r, 0.0), hi = 1.0 + r;
  int k = std::min(half, 2);
  // lower and upper bracket the counts still worth trying; a bound equal to k means nothing has
  // been tried yet on that side. With half 50 and r 0.1, lambdas of 1.3 at 2 and 1.2 at 4 lead to
  // 8; 0.8 at 8 then leads to (8 + 4) / 2 = 6.
  int lower = k, upper = k;
  double best = 1000000;
  std::vector<ASSOCRLT> best_rows;
  bool any_best = false;
  for (;;) {
    std::vector<ASSOCRLT> rows = scan(k);
    const double lambda = get_lambda(rows);
    logprintf("The genomic inflation factor lambda with %ld PCs is %f.\n", static_cast<long>(k),
              lambda);
    if (trials) trials->push_back({k, lambda});
    // The strict comparison keeps the earlier trial on a tie and is false for NaN. The old rows
    // must be freed before the move, since the assignment alone would drop their texts.
    if (std::fabs(1 - best) > std::fabs(1 - lambda)) {
      free_assoclist(best_rows);
      best_rows = std::move(rows);
      best = lambda;
      any_best = true;
    } else {
      free_assoclist(rows);
    }
    // NaN fails both window tests below and would otherwise be handled as a deflated lambda.
    if (std::isnan(lambda)) break;
    int next;
    if (lambda > hi) {  // inflated: more components
      if (upper == k)
        next = upper = 2 * k;
      else
        next = (k + upper) / 2;
      // Integer halving can return k itself, for example (7 + 8) / 2 = 7, which means the bracket
      // is exhausted.
      if (next == k || next > half) break;
      lower = k;
    } else if (lambda >= lo) {
      break;
    } else {  // deflated: fewer components
      if (lower == k)
        next = lower = k / 2;
      else
        next = (k + lower) / 2;
      if (next == k) break;
      upper = k;
    }
    k = next;
  }
  if (!any_best)
    fatal("Error: the genomic inflation factor of the linear regression with principal components "
          "is not a number; no result is written.\n");
  return best_rows;
}

void pc_linear_fallback(const eInfo& info, Eigen::MatrixXd& orm, const std::string& out, double r,
                        bool fast) {
  logprintf("Iteratively identify the number of PCs to achieve lambda between the region [%f,%f].\n ",
            std::max(1.0 - r, 0.0), 1.0 + r);
  logprintf("\nPerforming principal component analysis ...\n");
  const int half = static_cast<int>(orm.rows() / 2);
  // Only the leading eigenvectors the search can reach are formed.
  const LeadingEigenpairs pcs = leading_eigenpairs(orm, half);
  // Swapping with an empty matrix releases the n x n storage before the scans start, so the
  // caller's orm is empty afterwards.
  Eigen::MatrixXd().swap(orm);

  auto scan = [&](int k) {
    logprintf("\nPerforming association analysis with %ld PCs ...\n", static_cast<long>(k));
    const std::string prefix = out + "_PC" + std::to_string(k);
    // With k = 0 this matrix has n rows and no columns: the scan runs without components and no
    // eigenvector file is written.
    const Eigen::MatrixXd P = pcs.vectors.leftCols(k);
    if (k > 0) {
      logprintf("Saving the %ld PCs...\n", static_cast<long>(k));
      const std::string path = out + "." + std::to_string(k) + "PC.eigenvec";
      write_eigenvec(path, info, P, '\t', kPcFileErrors);
      logprintf("These PCs are saved in the file %s.\n", path.c_str());
    }
    std::vector<ASSOCRLT> rows;
    if (fast)
      testLinear_fast(rows, prefix.c_str(), info, P, false, false);
    else
      testLinear(rows, prefix.c_str(), info, P, false, false);
    return rows;
  };
  std::vector<ASSOCRLT> best = search_pc_count(half, r, scan);
  write_assoc_rlt(best, out.c_str());
  free_assoclist(best);
}

}  // namespace EFILE
