// ZUR-exact: every probe tested in a mixed model whose variance components
// are refitted by REML with the probe as one more fixed effect.
//
// The relationship matrix is decomposed once; each probe then costs one
// rotation of its values into the eigen basis (O(n^2)) and REML iterations
// of O(n) each (reml/eigen_basis_reml.h). Probes run on the OpenMP team.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/reml_settings.h"
#include "omics/data/einfo.h"

namespace EFILE {

// What happened to one probe.
enum class ProbeOutcome : char {
  tested,
  too_few_values,  // one present value or none
  no_variance,     // standard deviation of 1e-30 or less
  fit_failed,      // the fit ended with an outcome that is not accepted (reml_accepted)
};

// The probe at table row `row` over the kept individuals (indi_keep order):
// centred on the mean of its present values, missing values 0, divided by
// its sample standard deviation. Returns too_few_values or no_variance
// (x then unspecified) or tested.
ProbeOutcome standardise_probe(const eInfo& info, int32_t row, Eigen::VectorXd& x);

// Results of the scan, one entry per kept probe (probe_keep order); b, se
// and p of an untested probe are 0, 0 and 2.
struct ZurExactResults {
  Eigen::VectorXd b, se, p;
  std::vector<ProbeOutcome> outcome;
};

// Tests every kept probe of `info` against the trait y (n kept individuals)
// with fixed effects X (n x c) and the relationship matrix A0 = U diag(e) U',
// each probe's model fitted with the update rule, iteration limit and
// constraint of `settings`.
// Runs on the current OpenMP team; per-probe messages go to the log. An
// error that must end the run (a singular X'V^-1X, say) is reported after
// the loop, with the first such message.
ZurExactResults zur_exact_scan(const eInfo& info, const Eigen::VectorXd& y,
                               const Eigen::MatrixXd& X, const Eigen::MatrixXd& U,
                               const Eigen::VectorXd& e, const RemlFitSettings& settings);

}  // namespace EFILE
