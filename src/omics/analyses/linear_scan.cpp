// The exact linear scan: one complete least-squares fit per probe on the
// individuals with a present value.
//
// A probe with every value present shares the covariates' cross-products,
// computed once, and gets its own from one matrix product per block of
// probes; a probe with missing values gathers its present rows and forms
// them from those rows alone. Either way the fit is solved from the
// cross-products of [X, tested variable] and the response.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/pvalues.h"
#include "omics/analyses/association_scans.h"

namespace EFILE {

namespace {

constexpr double kEigenCut = 1e-8;
constexpr int64_t kBlockSize = 128;

// Cross-products of one fit: design X (k columns), tested variable t,
// response r, over n individuals.
struct FitSums {
  Eigen::MatrixXd XX;
  Eigen::VectorXd Xt, Xr;
  double tt = 0, tr = 0, rr = 0;
  int64_t n = 0;
};

// Least squares of r on [X, t] from the cross-products: b and se of t, and
// the 1-df chi-square p of (b/se)^2 (n must exceed k + 1). Leaves `out`
// untested when the cross-product matrix is singular.
void solve_fit(const FitSums& s, ProbeTest& out) {
  const Eigen::Index k = s.XX.rows();
  Eigen::MatrixXd M(k + 1, k + 1);
  M.topLeftCorner(k, k) = s.XX;
  M.topRightCorner(k, 1) = s.Xt;
  M.bottomLeftCorner(1, k) = s.Xt.transpose();
  M(k, k) = s.tt;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(M);
  if (eig.info() != Eigen::Success) return;
  const Eigen::VectorXd& lambda = eig.eigenvalues();
  if (lambda.cwiseAbs().minCoeff() < kEigenCut) return;
  const Eigen::MatrixXd& U = eig.eigenvectors();
  const Eigen::MatrixXd M_inv = U * lambda.cwiseInverse().asDiagonal() * U.transpose();
  Eigen::VectorXd rhs(k + 1);
  rhs.head(k) = s.Xr;
  rhs(k) = s.tr;
  const Eigen::VectorXd b = M_inv * rhs;
  const double rss = std::max(0.0, s.rr - b.dot(rhs));
  const double df = static_cast<double>(s.n - (k + 1));
  const double se = std::sqrt(rss / df * M_inv(k, k));
  const double z = b(k) / se;
  if (!std::isfinite(z)) return;
  out.b = b(k);
  out.se = se;
  out.p = pchisq(z * z, 1);
  out.tested = true;
}

bool varies(const Eigen::VectorXd& v) { return v.size() > 0 && v.maxCoeff() > v.minCoeff(); }

}  // namespace

std::vector<ProbeTest> linear_probe_tests(const eInfo& info, const Eigen::MatrixXd& X,
                                          bool reverse, ScanProgress* progress) {
  const int64_t n = kept_individuals(info), m = kept_probes(info);
  // Collinear covariates would leave every probe untested: the run ends
  // instead, once.
  design_cross_product_inverse(info, X);
  const Eigen::MatrixXd XX = X.transpose() * X;
  const Eigen::VectorXd y = kept_trait(info);
  std::vector<char> y_present(n);
  for (int64_t i = 0; i < n; ++i) y_present[i] = trait_present(y(i));
  const Eigen::VectorXd Xy = X.transpose() * y;
  const double yy = y.squaredNorm();
  const bool y_varies = varies(y);

  std::vector<ProbeTest> tests(m);
  ScanProgress quiet(ScanProgress::Style::kMilestones, 0);
  for_probe_blocks(m, kBlockSize, progress ? *progress : quiet, [&](int64_t first, int64_t count) {
    Eigen::MatrixXd block;
    gather_probe_block(info, first, count, block);
    const Eigen::MatrixXd Xb = X.transpose() * block;  // used by the complete probes
    std::vector<Eigen::Index> rows;
    for (int64_t j = 0; j < count; ++j) {
      const auto x = block.col(j);
      rows.clear();
      for (int64_t i = 0; i < n; ++i)
        if (is_present(x(i)) && y_present[i]) rows.push_back(i);
      const int64_t used = static_cast<int64_t>(rows.size());
      ProbeTest& out = tests[first + j];
      out.n_used = used;
      if (used <= X.cols() + 1) continue;  // no residual degree of freedom
      FitSums s;
      s.n = used;
      Eigen::VectorXd Xx;
      double xx, xy;
      bool x_varies, r_varies;
      if (used == n) {
        s.XX = XX;
        Xx = Xb.col(j);
        s.Xr = Xy;
        xx = x.squaredNorm();
        xy = x.dot(y);
        s.rr = yy;
        x_varies = varies(x);
        r_varies = y_varies;
      } else {
        const Eigen::MatrixXd XR = X(rows, Eigen::all);
        const Eigen::VectorXd xR = x(rows), yR = y(rows);
        s.XX = XR.transpose() * XR;
        Xx = XR.transpose() * xR;
        s.Xr = XR.transpose() * yR;
        xx = xR.squaredNorm();
        xy = xR.dot(yR);
        s.rr = yR.squaredNorm();
        x_varies = varies(xR);
        r_varies = varies(yR);
      }
      if (!x_varies || !r_varies) continue;
      if (reverse) {  // the probe is the response, the trait the tested variable
        s.Xt = s.Xr;
        s.tt = s.rr;
        s.Xr = Xx;
        s.rr = xx;
      } else {
        s.Xt = Xx;
        s.tt = xx;
      }
      s.tr = xy;
      solve_fit(s, out);
    }
  });
  return tests;
}

void testLinear(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info,
                const Eigen::MatrixXd& extra, bool reverse, bool fdr) {
  std::unique_ptr<ScanTable> table;
  if (out) table = std::make_unique<ScanTable>(std::string(out) + ".linear", linear_header(fdr));
  results.clear();
  const Eigen::MatrixXd X = scan_design(info, extra);
  logprintf("\nPerforming linear regression analysis...\n");
  ScanProgress progress(ScanProgress::Style::kMilestones, kept_probes(info));
  const std::vector<ProbeTest> tests = linear_probe_tests(info, X, reverse, &progress);
  finish_linear_scan(table.get(), results, info, tests, fdr && table, CountForm::kFloating, 0.0);
}

}  // namespace EFILE
