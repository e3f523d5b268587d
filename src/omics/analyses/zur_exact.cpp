#include "omics/analyses/zur_exact.h"

#include <cmath>

#include "base/log.h"
#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/pvalues.h"
#include "base/threads.h"
#include "reml/eigen_basis_reml.h"

namespace EFILE {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

ProbeOutcome standardise_probe(const eInfo& info, int32_t row, VectorXd& x) {
  const Index n = static_cast<Index>(info.indi_keep.size());
  x.resize(n);
  const double* values = info.values.data() + static_cast<std::size_t>(row) * info.indi_count;
  double sum = 0.0;
  int64_t present = 0;
  for (Index j = 0; j < n; ++j) {
    const double v = values[info.indi_keep[j]];
    if (is_present(v)) {
      sum += v;
      ++present;
    }
  }
  if (present <= 1) return ProbeOutcome::too_few_values;
  const double mean = sum / static_cast<double>(present);
  double squares = 0.0;
  for (Index j = 0; j < n; ++j) {
    const double v = values[info.indi_keep[j]];
    x[j] = is_present(v) ? v - mean : 0.0;
    squares += x[j] * x[j];
  }
  const double sd = std::sqrt(squares / static_cast<double>(present - 1));
  if (sd <= 1e-30) return ProbeOutcome::no_variance;
  x /= sd;
  return ProbeOutcome::tested;
}

namespace {

// Per-thread work of one probe: standardise, rotate, fit.
class ProbeFitter {
 public:
  ProbeFitter(const eInfo& info, const MatrixXd& U, const VectorXd& e, const MatrixXd& design,
              const VectorXd& yr, double Vp, const ZurExactSettings& settings)
      : info_(info), U_(U), e_(e), design_(design), yr_(yr), Vp_(Vp), settings_(settings) {}

  ProbeOutcome fit(int i, double& b, double& se) {
    const int32_t row = info_.probe_keep[i];
    const ProbeOutcome standardised = standardise_probe(info_, row, x_);
    if (standardised == ProbeOutcome::too_few_values) {
      logprintf("ERROR: too many missing values in probe %s.\n", info_.probe_id[row].c_str());
      return standardised;
    }
    if (standardised == ProbeOutcome::no_variance) {
      logprintf("ERROR: no variance of probe %s.\n", info_.probe_id[row].c_str());
      return standardised;
    }
    // The probe's own design: the rotated covariates and the rotated probe.
    const Index c = design_.cols() - 1;
    Xr_ = design_;
    Xr_.col(c).noalias() = U_.transpose() * x_;
    EigenBasisModel model(e_, Xr_, yr_);
    std::vector<double> priors, priors_var;  // fresh for every probe
    VectorXd fixed, fixed_var;
    reml_eigen_basis(true, priors, priors_var, settings_.no_constrain, static_cast<int>(c + 1),
                     model, Vp_, settings_.method, settings_.max_iter, fixed, fixed_var);
    if (remlstatus != 0 && remlstatus != -3 && remlstatus != -5) return ProbeOutcome::fit_failed;
    b = fixed[c];
    se = std::sqrt(fixed_var[c]);
    return ProbeOutcome::tested;
  }

 private:
  const eInfo& info_;
  const MatrixXd& U_;
  const VectorXd& e_;
  const MatrixXd& design_;
  const VectorXd& yr_;
  const double Vp_;
  const ZurExactSettings& settings_;
  VectorXd x_;
  MatrixXd Xr_;
};

}  // namespace

ZurExactResults zur_exact_scan(const eInfo& info, const VectorXd& y, const MatrixXd& X,
                               const MatrixXd& U, const VectorXd& e,
                               const ZurExactSettings& settings) {
  const int P = static_cast<int>(info.probe_keep.size());
  const Index n = y.size(), c = X.cols();
  ZurExactResults r;
  r.b = VectorXd::Zero(P);
  r.se = VectorXd::Zero(P);
  r.p = VectorXd::Constant(P, 2.0);
  r.outcome.assign(P, ProbeOutcome::fit_failed);

  // Shared by every fit: the trait and the covariates in the eigen basis,
  // with a last column that each probe fills with its own rotated values.
  const VectorXd yr = U.transpose() * y;
  MatrixXd design(n, c + 1);
  design.leftCols(c).noalias() = U.transpose() * X;
  design.col(c).setZero();
  const double Vp = phenotypic_variance(y);

  ParallelErrors errors;
  {
    SingleThreadedAlgebra single;
#pragma omp parallel
    {
      ProbeFitter fitter(info, U, e, design, yr, Vp, settings);
      double next = 0.0;
#pragma omp for schedule(static)
      for (int i = 0; i < P; ++i) {
        if (errors.failed()) continue;
        int position = i;
        progress(position, next, P);
        try {
          double b = 0.0, se = 0.0;
          r.outcome[i] = fitter.fit(i, b, se);
          if (r.outcome[i] == ProbeOutcome::tested) {
            r.b[i] = b;
            r.se[i] = se;
            r.p[i] = pchisq((b / se) * (b / se), 1);
          }
        } catch (const VarnError& error) {
          errors.record(error.what());
        }
      }
    }
  }
  errors.terminate_if_failed();
  return r;
}

}  // namespace EFILE
