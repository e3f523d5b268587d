#include "qtl/mlm_scan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/large_buffer.h"
#include "base/log.h"
#include "base/threads.h"
#include "genotype/genotype_matrices.h"
#include "reml/eigen_basis_reml.h"
#include "reml/reml_outcome.h"

namespace VQTL {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Probes rotated into the eigen basis by one product per fixed stretch of
// the probe list (so the rotation of a probe does not depend on the thread
// count): wide enough that packing U, which every product does, costs
// little beside the product.
constexpr std::size_t kRotationChunk = 128;

// The probe's values of the kept individuals, a missing value replaced by
// the mean of the present ones, then centred. The fixed effects always hold
// the intercept, so centring changes neither the variance components nor
// any SNP's statistics, but it keeps y'Py (and so the log-likelihood the
// fit's convergence is judged by) free of the rounding of a large mean.
void centred_probe(const EFILE::eInfo& omics, int32_t row, double* y) {
  const std::size_t n = omics.indi_keep.size();
  const double* values = omics.values.data() + static_cast<std::size_t>(row) * omics.indi_count;
  double sum = 0;
  std::size_t present = 0;
  for (std::size_t k = 0; k < n; ++k) {
    y[k] = values[omics.indi_keep[k]];
    if (EFILE::is_present(y[k])) {
      sum += y[k];
      ++present;
    }
  }
  const double mean = present ? sum / static_cast<double>(present) : 0.0;
  for (std::size_t k = 0; k < n; ++k) y[k] = EFILE::is_present(y[k]) ? y[k] - mean : 0.0;
}

}  // namespace

MlmFits fit_probe_models(const EFILE::eInfo& omics, const CisPlan& plan, const MatrixXd& U,
                         const VectorXd& e, const MatrixXd& C, const MlmSettings& settings) {
  const Index n = U.rows();
  const std::size_t k = plan.probe_order.size();
  const Index c = C.cols();
  MlmFits fits;
  // Two matrices of a column per probe (16 MB each at 1,000 individuals and
  // 2,000 probes), by 2 MiB pages, first touched on the team: `weighted`
  // holds the rotated probes until each probe's fit replaces its column.
  for (MatrixXd* m : {&fits.weighted, &fits.d}) {
    m->resize(n, static_cast<Index>(k));
    advise_huge_pages(m->data(), static_cast<std::size_t>(m->size()) * sizeof(double));
  }
  fits.accepted.assign(k, 0);
  if (settings.no_preadjust) {
    fits.CViC_inv.assign(k, MatrixXd());
    fits.CViy.assign(k, VectorXd());
  }
  MatrixXd Cr;
  {
    SerialAlgebra serial;  // the same bits on any number of threads
    Cr.noalias() = U.transpose() * C;
  }
  // The probes in the eigen basis, U'Y, by blocks of probes on the team,
  // with each probe's phenotypic variance (the fit's starting point).
  MatrixXd& Yr = fits.weighted;
  std::vector<double> variance(k);
  const std::size_t chunks = (k + kRotationChunk - 1) / kRotationChunk;
  parallel_blocks(chunks, [&](std::size_t g) {
    const std::size_t first = g * kRotationChunk;
    const std::size_t count = std::min(kRotationChunk, k - first);
    MatrixXd Y(n, static_cast<Index>(count));
    for (std::size_t q = 0; q < count; ++q) {
      centred_probe(omics, omics.probe_keep[plan.probe_order[first + q]],
                    Y.col(static_cast<Index>(q)).data());
      variance[first + q] = EFILE::phenotypic_variance(Y.col(static_cast<Index>(q)));
    }
    Yr.middleCols(static_cast<Index>(first), static_cast<Index>(count)).noalias() =
        U.transpose() * Y;
  });
  // Then one fit per probe; a failed fit leaves zero columns.
  parallel_blocks(k, [&](std::size_t col) {
    const Index j = static_cast<Index>(col);
    const VectorXd yr = Yr.col(j);
    EFILE::EigenBasisModel model(e, Cr, yr);
    std::vector<double> priors, priors_var;  // fresh for every probe
    VectorXd b, b_var;
    EFILE::reml_eigen_basis(true, priors, priors_var, settings.reml.no_constrain,
                            static_cast<int>(c), model, variance[col], settings.reml.alg,
                            settings.reml.maxit, b, b_var);
    if (!reml_accepted(remlstatus)) {
      fits.weighted.col(j).setZero();
      fits.d.col(j).setZero();
      return;
    }
    fits.accepted[col] = 1;
    const VectorXd& d = model.Vi_diagonal();
    fits.d.col(j) = d;
    if (settings.no_preadjust) {
      fits.weighted.col(j) = d.cwiseProduct(yr);
      const MatrixXd CViC = Cr.transpose() * d.asDiagonal() * Cr;
      fits.CViC_inv[col] = CViC.ldlt().solve(MatrixXd::Identity(c, c));
      fits.CViy[col] = Cr.transpose() * d.cwiseProduct(yr);
    } else {
      fits.weighted.col(j) = d.cwiseProduct(yr - Cr * b);
    }
  }, 4);
  return fits;
}

SparsePairs mlm_cis_pairs(BFILE::bInfo& geno, const CisPlan& plan, const MatrixXd& U,
                          const MatrixXd& C, const MlmFits& fits, const MlmSettings& settings) {
  const CisWindows& w = plan.windows;
  WindowResults results(w);
  MatrixXd Cr;
  if (settings.no_preadjust) {
    SerialAlgebra serial;
    Cr.noalias() = U.transpose() * C;
  }
  parallel_blocks(plan.tiles.size(), [&](std::size_t t) {
    const CisTile& tile = plan.tiles[t];
    const Index p0 = tile.probe_begin, kp = tile.probe_end - tile.probe_begin;
    std::vector<uint32_t> positions(w.order.position.begin() + tile.snp_begin,
                                    w.order.position.begin() + tile.snp_end);
    MatrixXd X;
    BFILE::make_XMat_subset(&geno, positions, X, false);
    const MatrixXd Xr = U.transpose() * X;
    const MatrixXd num = Xr.transpose() * fits.weighted.middleCols(p0, kp);
    const MatrixXd den = Xr.cwiseAbs2().transpose() * fits.d.middleCols(p0, kp);
    MatrixXd M;
    VectorXd coef;
    for (Index q = 0; q < kp; ++q) {
      const std::size_t col = static_cast<std::size_t>(p0 + q);
      if (!fits.accepted[col]) continue;
      const uint32_t i = plan.probe_order[col];
      if (settings.no_preadjust) {
        // x~'(d o C~) for every SNP of the tile, and (C~'VC~)^-1 C~'V y~.
        M.noalias() = Xr.transpose() * (fits.d.col(p0 + q).asDiagonal() * Cr);
        coef.noalias() = fits.CViC_inv[col] * fits.CViy[col];
      }
      const uint32_t s1 = std::min(w.last[i], tile.snp_end);
      for (uint32_t s = std::max(w.first[i], tile.snp_begin); s < s1; ++s) {
        const Index j = s - tile.snp_begin;
        const double mu = geno.snp_mu[geno.snp_keep[positions[j]]];
        PairStat r;
        double xPy = num(j, q), xPx = den(j, q);
        if (settings.no_preadjust) {
          xPy -= M.row(j).dot(coef);
          const double adjusted = xPx - M.row(j) * fits.CViC_inv[col] * M.row(j).transpose();
          // A SNP whose variation the covariates explain is not tested.
          xPx = adjusted > 1e-8 * xPx ? adjusted : 0.0;
        }
        if (mu != 0.0 && mu != 2.0 && xPx > 1e-30 && std::isfinite(xPx)) {
          r.beta = xPy / xPx;
          r.se = std::sqrt(1.0 / xPx);
          r.tested = true;
        }
        results.set(i, s, r);
      }
    }
  });
  return results.stored();
}

}  // namespace VQTL
