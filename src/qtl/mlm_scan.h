// The mixed-model cis-eQTL scan: each probe's variance components (a
// genetic one on the GRM A = U diag(e) U', and the residual) are fitted by
// REML, then every SNP of its window is tested by generalised least squares
// with the fitted V^-1 = U diag(d) U', d = 1 / (v_g e + v_e).
//
// In the eigen basis (x~ = U'x, y~ = U'y) the GLS statistics of a SNP are
//   beta = x~'(d o r~) / x~'(d o x~),   se = 1 / sqrt(x~'(d o x~)),
// with r = y - C b (the covariates' REML estimates subtracted) by default.
// With the covariates fitted jointly instead (no pre-adjustment), x~'P~y~
// and x~'P~x~ take the projection off C~ = U'C:
//   x~'P~z = x~'(d o z) - (x~'(d o C~)) (C~'(d o C~))^-1 (C~'(d o z)).
// So the scan fits the probes first (one rotation of all probes, then
// O(n c^2) per REML iteration), then rotates each tile of window SNPs once
// and forms the statistics of every probe meeting the tile by products.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "base/reml_settings.h"
#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "qtl/eqtl_scans.h"

namespace VQTL {

// How the scan fits and tests: each probe's REML (its update rule,
// iteration limit and constraint), and the SNP tests.
struct MlmSettings {
  RemlFitSettings reml;
  bool no_preadjust = false;  // test each SNP jointly with the covariates
};

// The fitted model of every probe, by engine column (plan.probe_order).
struct MlmFits {
  Eigen::MatrixXd weighted;  // n x k: d o r~ (d o y~ without pre-adjustment)
  Eigen::MatrixXd d;         // n x k: the diagonal of V^-1 in the eigen basis
  std::vector<char> accepted;  // the fit reached an accepted outcome
  // Without pre-adjustment: (C~'(d o C~))^-1 and C~'(d o y~) per probe.
  std::vector<Eigen::MatrixXd> CViC_inv;
  std::vector<Eigen::VectorXd> CViy;
};

// Fits the probes of plan.probe_order (their missing values replaced by
// the mean of their present values) on the OpenMP team. Errors that end
// the run (too few individuals, an infinite variance, a singular X'V^-1X)
// are raised after the loop with the first one's message.
MlmFits fit_probe_models(const EFILE::eInfo& omics, const CisPlan& plan, const Eigen::MatrixXd& U,
                         const Eigen::VectorXd& e, const Eigen::MatrixXd& C,
                         const MlmSettings& settings);

// The GLS statistics of every accepted probe's window SNPs (a SNP of
// frequency 0 or 1 is left out), probes in keep order, rows ascending.
SparsePairs mlm_cis_pairs(BFILE::bInfo& geno, const CisPlan& plan, const Eigen::MatrixXd& U,
                          const Eigen::MatrixXd& C, const MlmFits& fits,
                          const MlmSettings& settings);

}  // namespace VQTL
