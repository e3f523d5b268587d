/*
 * Tests many probes against one V^-1 by handing a batch engine a callback that prepares one probe
 * column at a time. The callback gathers the kept individuals' values, removes the covariates if
 * asked, then centres the column. The engine's three result vectors are finally repacked as one
 * record per entry of rows, in that order.
 */
#include "moment/davari_common_stats.h"

#include "reml/probe_mixed_model_stats.h"
#include "stats/eigen_inverse.h"
#include "stats/residuals.h"

namespace EFILE {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

std::vector<MomentStat> common_fit_stats(const eInfo& info, const std::vector<int32_t>& rows,
                                         const std::vector<char>& untestable,
                                         const DavariModel& model, const MatrixXd& Vi,
                                         const VectorXd& b, bool no_preadj) {
  const Index n = model.y.size();
  const uint64_t m = rows.size();
  const bool residualise = !no_preadj && model.c > 1;
  // (X'X)^-1 X' for the probes without a missing value; the others are
  // residualised over their present rows alone.
  MatrixXd projector;
  // inverse_V works in place, so XtX holds the inverse when the projector is formed. Building it
  // once spares each complete probe its own least-squares solve.
  if (residualise) {
    MatrixXd XtX = model.X.transpose() * model.X;
    bool singular = false;
    inverse_V(XtX, singular);
    projector = XtX * model.X.transpose();
  }
  const probe_stats::ProbeFill fill = [&](uint64_t j, double* out) {
    const int32_t row = rows[j];
    Eigen::Map<VectorXd> x(out, n);
    // The table stores one probe after another, indi_count values each, and indi_keep picks the
    // individuals that match the rows of y and X.
    const double* cells = info.values.data() + static_cast<std::size_t>(row) * info.indi_count;
    bool complete = true;
    for (Index i = 0; i < n; ++i) {
      x[i] = cells[info.indi_keep[i]];
      complete = complete && is_present(x[i]);
    }
    if (untestable[static_cast<std::size_t>(row)]) return false;
    if (residualise) {
      if (complete) {
        // The brackets matter for cost: projector * x is a vector of c values, so no n x n matrix
        // is ever formed.
        x -= model.X * (projector * x);
      } else {
        VectorXd r = x;
        getResidual(r, model.X);
        x = r;
      }
    }
    // Centring comes after residualising and counts present values only; a missing value then gets
    // 0, the centred mean. For example 1, missing, 3 has mean 2 and becomes -1, 0, 1. A probe with
    // nothing present is reported as not testable.
    double sum = 0;
    int64_t present = 0;
    for (Index i = 0; i < n; ++i)
      if (is_present(x[i])) sum += x[i], ++present;
    const double mean = present > 0 ? sum / static_cast<double>(present) : 0.0;
    for (Index i = 0; i < n; ++i) x[i] = is_present(x[i]) ? x[i] - mean : 0.0;
    return present > 0;
  };

  VectorXd beta, se, p;
  const uint64_t block = probe_stats::block_columns(static_cast<uint64_t>(n));
  if (no_preadj)
    probe_stats::covariates_kept(model.y, Vi, model.X, m, fill, block, beta, se, p);
  else
    probe_stats::single_precision(model.y - model.X * b, Vi, m, fill, block, beta, se, p);
  std::vector<MomentStat> stats(m);
  for (uint64_t j = 0; j < m; ++j) {
    stats[j].b = beta[static_cast<Index>(j)];
    stats[j].se = se[static_cast<Index>(j)];
    stats[j].p = p[static_cast<Index>(j)];
  }
  return stats;
}

}  // namespace EFILE
