/*
 * Turns fitted variance components v and their sampling covariance Hi into shares of phenotypic
 * variance and correlations with delta-method variances, and adjusts v or the trait matrices for
 * bivariate models. The totals come first: calcu_Vp fills Vp and var_Vp, which the share functions
 * take as inputs and pass to ratio_sampling_variance. Bivariate code finds its components through
 * the index lists in eInfo, with trait 1, trait 2 and covariance positions in slots 0, 1 and 2.
 */
#include "reml/variance_ratios.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include <Eigen/Eigenvalues>

#include "base/classic_distributions.h"

namespace EFILE {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

bool contains(const std::vector<int32_t>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Sums of v over the positions and of the Hi block of those positions.
void group_totals(const std::vector<int32_t>& positions, const VectorXd& v, const MatrixXd& Hi,
                  double& total, double& var_total) {
  // The double loop visits both (i, j) and (j, i), so each covariance counts twice, as the
  // variance of a sum requires.
  total = 0.0;
  var_total = 0.0;
  for (int32_t i : positions) {
    total += v[i];
    for (int32_t j : positions) var_total += Hi(i, j);
  }
}

// Covariance of v_j with the total over the positions: sum_i Hi(j, i).
double covariance_with_total(int j, const std::vector<int32_t>& positions, const MatrixXd& Hi) {
  double c = 0.0;
  for (int32_t i : positions) c += Hi(j, i);
  return c;
}

}  // namespace

// Vp must be nonzero. With s = 2, var_s = 0.1, cov = 0.05, Vp = 4 and var_Vp = 0.2 the terms are
// 0.00625 + 0.003125 - 0.003125 = 0.00625.
double ratio_sampling_variance(double s, double var_s, double cov_s_Vp, double Vp, double var_Vp) {
  // (s/Vp)^2 (var_s/s^2 + var_Vp/Vp^2 - 2 cov/(s Vp)) with s^2 multiplied in.
  const double Vp2 = Vp * Vp;
  return var_s / Vp2 + s * s * var_Vp / (Vp2 * Vp2) - 2.0 * s * cov_s_Vp / (Vp2 * Vp);
}

double calcu_Vp(double& Vp, double& var_Vp, VectorXd& v, MatrixXd& Hi) {
  Vp = v.sum();
  var_Vp = Hi.sum();
  return var_Vp;
}

void calcu_Vp(eInfo* info, double& Vp, double& Vp2, double& var_Vp, double& var_Vp2, VectorXd& v,
              MatrixXd& Hi) {
  Vp2 = 0.0;
  var_Vp2 = 0.0;
  if (!info->bivariate) {
    calcu_Vp(Vp, var_Vp, v, Hi);
    return;
  }
  // Covariance components (slot 2) enter neither trait's total.
  group_totals(info->bivar_positions[0], v, Hi, Vp, var_Vp);
  group_totals(info->bivar_positions[1], v, Hi, Vp2, var_Vp2);
}

void calcu_rsq(int j, double Vp, double var_Vp, double& h, double& var_h, VectorXd& v,
               MatrixXd& Hi) {
  // Vp is the sum of all components, so the whole row of Hi adds up to the covariance of v_j with
  // Vp.
  const double c = Hi.row(j).sum();
  h = v[j] / Vp;
  var_h = ratio_sampling_variance(v[j], Hi(j, j), c, Vp, var_Vp);
}

void calcu_hsq(eInfo* info, int j, double Vp, double Vp2, double var_Vp, double var_Vp2,
               double& h, double& var_h, VectorXd& v, MatrixXd& Hi) {
  if (!info->bivariate) {
    calcu_rsq(j, Vp, var_Vp, h, var_h, v, Hi);
    return;
  }
  // Each trait's Vp sums its own positions only, so the covariance term must run over that same
  // list and not the full row of Hi.
  const std::vector<int32_t>& p1 = info->bivar_positions[0];
  const std::vector<int32_t>& p2 = info->bivar_positions[1];
  if (contains(p1, j)) {
    h = v[j] / Vp;
    var_h = ratio_sampling_variance(v[j], Hi(j, j), covariance_with_total(j, p1, Hi), Vp, var_Vp);
  } else if (contains(p2, j)) {
    h = v[j] / Vp2;
    var_h =
        ratio_sampling_variance(v[j], Hi(j, j), covariance_with_total(j, p2, Hi), Vp2, var_Vp2);
  } else {
    h = -2.0;
    var_h = -2.0;
  }
}

void calcu_sum_hsq(eInfo* info, double Vp, double var_Vp, double& sum_h, double& var_sum_h,
                   VectorXd& v, MatrixXd& Hi) {
  const int k = static_cast<int>(info->reml_components.size());
  // The residual must be the last component. It is left out of s but is still part of Vp, which is
  // why c below spans g rows and all k columns.
  const int g = k - 1;  // the non-residual components 0 .. k-2
  const double s = v.head(g).sum();
  const double var_s = Hi.topLeftCorner(g, g).sum();
  const double c = Hi.topLeftCorner(g, k).sum();
  sum_h = s / Vp;
  var_sum_h = ratio_sampling_variance(s, var_s, c, Vp, var_Vp);
}

// Linear in h, so a standard error can go through the same factor. For K = P = 0.5 the threshold
// is 0, z^2 is about 0.159, and h = 0.2 becomes about 0.314.
double transform_hsq_L(double P, double K, double h) {
  const double t = qnorm(1.0 - K, true);
  const double z = dnorm(t);
  const double k_part = K * (1.0 - K);
  return h * k_part / (z * z) * k_part / (P * (1.0 - P));
}

void calcu_rg(VectorXd& v, MatrixXd& Hi, VectorXd& rg, VectorXd& var_rg,
              std::vector<std::string>& names, std::vector<std::vector<int>>& positions) {
  const std::vector<int>& p1 = positions[0];
  const std::vector<int>& p2 = positions[1];
  const std::vector<int>& pc = positions[2];
  // The last entry of p1 is not treated as a genetic pair, so three entries give rG1 and rG2; an
  // empty list gives empty results.
  const int pairs = static_cast<int>(p1.size()) - 1;
  rg = VectorXd::Zero(std::max(pairs, 0));
  var_rg = VectorXd::Zero(std::max(pairs, 0));
  for (int g = 1; g <= pairs; ++g) {
    const int a = p1[g - 1], b = p2[g - 1], c = pc[g - 1];
    if (v[a] * v[b] > 0) {
      const double r = v[c] / std::sqrt(v[a] * v[b]);
      rg[g - 1] = r;
      // Follows from log r = log v_c - (log v_a + log v_b) / 2: the squared weights give 1/4, 1/4
      // and 1, and the doubled cross products give 1/2, -1 and -1.
      var_rg[g - 1] = r * r *
                      (Hi(a, a) / (4 * v[a] * v[a]) + Hi(b, b) / (4 * v[b] * v[b]) +
                       Hi(c, c) / (v[c] * v[c]) + Hi(a, b) / (2 * v[a] * v[b]) -
                       Hi(a, c) / (v[a] * v[c]) - Hi(b, c) / (v[b] * v[c]));
    }
    names.push_back(pairs == 1 ? std::string("rG") : "rG" + std::to_string(g));
  }
}

void constrain_rg(eInfo* info, VectorXd& v) {
  // Shared by all calls in the process, so the note below prints once even with concurrent
  // callers.
  static std::atomic<bool> noted{false};
  const std::vector<int32_t>& p1 = info->bivar_positions[0];
  const std::vector<int32_t>& p2 = info->bivar_positions[1];
  const std::vector<int32_t>& pc = info->bivar_positions[2];
  // Aligns the covariance list with the end of the trait lists when leading pairs have no
  // covariance. Three pairs and one covariance give d = 2, matching pc[0] to the last pair; if the
  // residual covariance is absent, three pairs and two covariances give d = 0.
  const int d = static_cast<int>(p1.size()) - static_cast<int>(pc.size()) -
                (info->bivar_no_residual_cov ? 1 : 0);
  for (int g = static_cast<int>(pc.size()) - 1; g >= 0; --g) {
    const int a = p1[g + d], b = p2[g + d], c = pc[g];
    Eigen::Matrix2d M;
    M << v[a], v[c], v[c], v[b];
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(M);
    VectorXd e = eig.eigenvalues();
    if (e.minCoeff() > 0) continue;
    if (!noted.exchange(true)) {
      std::printf(
          "Note: to constrain the correlation being from -1 to 1, a genetic (or residual) "
          "variance-covariance matrix is bended to be positive definite. In this case, the SE is "
          "unreliable.\n");
      std::fflush(stdout);
    }
    bending_eigenval(e);
    const Eigen::Matrix2d U = eig.eigenvectors();
    // The eigenvectors are kept and bending preserves the eigenvalue sum, so v[a] + v[b] stays the
    // same up to rounding.
    M = U * e.asDiagonal() * U.transpose();
    v[a] = M(0, 0);
    v[b] = M(1, 1);
    v[c] = M(0, 1);
  }
}

// Folds half of the covariance term into each trait's matrix. Once multiplied by their components,
// the halves add up to r sqrt(s1 s2) times the covariance matrix: s1 = 4, s2 = 1, r = 0.5 gives
// factors 0.125 and 0.5, hence 0.5 + 0.5 = 1. Starting from sparse_a_orig keeps repeated calls
// from accumulating.
void update_A(eInfo* info, VectorXd& v) {
  const std::vector<int32_t>& p1 = info->bivar_positions[0];
  const std::vector<int32_t>& p2 = info->bivar_positions[1];
  const std::vector<int32_t>& o1 = info->bivar_positions_orig[0];
  const std::vector<int32_t>& o2 = info->bivar_positions_orig[1];
  const std::vector<int32_t>& oc = info->bivar_positions_orig[2];
  for (std::size_t g = 0; g < info->fixed_rg.size(); ++g) {
    const double r = info->fixed_rg[g];
    const double s1 = v[p1[g]], s2 = v[p2[g]];
    info->sparse_a[o1[g]] =
        info->sparse_a_orig[o1[g]] + (0.5 * r * std::sqrt(s2 / s1)) * info->sparse_a_orig[oc[g]];
    info->sparse_a[o2[g]] =
        info->sparse_a_orig[o2[g]] + (0.5 * r * std::sqrt(s1 / s2)) * info->sparse_a_orig[oc[g]];
  }
}

bool bending_eigenval(VectorXd& e) {
  const Eigen::Index m = e.size();
  if (m == 0 || e.minCoeff() > 0) return false;
  const double S0 = e.sum();
  double S = 0.0, p = 0.0;
  for (Eigen::Index j = 0; j < m; ++j)
    if (e[j] < 0) {
      S += e[j];
      p = -e[j];  // ends as the last negative value in vector order
    }
  // S must be complete before any value is replaced. For (6, -1, -2), S = -3, p = 2 and W = 901,
  // so the negatives become about 0.0089 and 0.0022, keeping their order; the final scaling by
  // about 0.499 restores the sum to 3.
  const double W = 100.0 * S * S + 1.0;
  for (Eigen::Index j = 0; j < m; ++j)
    if (e[j] < 0) e[j] = p * (S - e[j]) * (S - e[j]) / W;
  const double S1 = e.sum();
  e *= (S0 / m) / (S1 / m);
  return true;
}

}  // namespace EFILE
