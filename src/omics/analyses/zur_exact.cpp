#include "omics/analyses/zur_exact.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "base/log.h"
#include "base/output_files.h"
#include "base/parallel_errors.h"
#include "base/pvalues.h"
#include "base/threads.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/probe_blocks.h"
#include "omics/analyses/zur_scan.h"
#include "omics/data/selection.h"
#include "reml/eigen_basis_reml.h"
#include "reml/reml_outcome.h"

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

// Probes rotated into the eigen basis by one matrix product at a time.
constexpr int kRotationChunk = 64;

// The work of one thread on its contiguous block of probes: standardise a
// chunk of probes, rotate the chunk with one product, fit each probe.
class ProbeFitter {
 public:
  ProbeFitter(const eInfo& info, const MatrixXd& U, const VectorXd& e, const MatrixXd& design,
              const VectorXd& yr, double Vp, const RemlFitSettings& settings)
      : info_(info), U_(U), e_(e), design_(design), yr_(yr), Vp_(Vp), settings_(settings) {}

  // Standardises probe i into column k of the chunk; with `report`, logs a
  // probe that cannot be tested.
  ProbeOutcome prepare(int i, Index k, bool report) {
    const int32_t row = info_.probe_keep[i];
    const ProbeOutcome outcome = standardise_probe(info_, row, x_);
    if (outcome == ProbeOutcome::tested)
      chunk_.col(k) = x_;
    else if (report && outcome == ProbeOutcome::too_few_values)
      logprintf("ERROR: too many missing values in probe %s.\n", info_.probe_id[row].c_str());
    else if (report)
      logprintf("ERROR: no variance of probe %s.\n", info_.probe_id[row].c_str());
    return outcome;
  }

  void start_chunk(Index n) { chunk_.setZero(n, kRotationChunk); }
  // U' times the first `used` columns of the chunk (at least two columns, so
  // that every probe is rotated by the same matrix-product kernel whatever
  // the chunk holds).
  void rotate_chunk(Index used) {
    const Index cols = std::max<Index>(used, 2);
    rotated_.noalias() = U_.transpose() * chunk_.leftCols(cols);
  }

  // Fits the probe rotated into column k; false when the fit failed.
  bool fit(Index k, double& b, double& se) {
    const Index c = design_.cols() - 1;
    Xr_ = design_;
    Xr_.col(c) = rotated_.col(k);
    EigenBasisModel model(e_, Xr_, yr_);
    std::vector<double> priors, priors_var;  // fresh for every probe
    VectorXd fixed, fixed_var;
    reml_eigen_basis(true, priors, priors_var, settings_.no_constrain, static_cast<int>(c + 1),
                     model, Vp_, settings_.alg, settings_.maxit, fixed, fixed_var);
    if (!reml_accepted(remlstatus)) return false;
    b = fixed[c];
    se = std::sqrt(fixed_var[c]);
    return true;
  }

 private:
  const eInfo& info_;
  const MatrixXd& U_;
  const VectorXd& e_;
  const MatrixXd& design_;
  const VectorXd& yr_;
  const double Vp_;
  const RemlFitSettings& settings_;
  VectorXd x_;
  MatrixXd chunk_, rotated_, Xr_;
};

}  // namespace

ZurExactResults zur_exact_scan(const eInfo& info, const VectorXd& y, const MatrixXd& X,
                               const MatrixXd& U, const VectorXd& e,
                               const RemlFitSettings& settings) {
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
  // One display for the team, in probe order whatever order the threads
  // finish their probes in.
  ScanProgress progress(ScanProgress::Style::kMilestones, P);
  {
    SingleThreadedAlgebra single;
#pragma omp parallel
    {
      // Static contiguous blocks: P div T probes per thread, one more for the
      // first P mod T threads.
      const int T = omp_get_num_threads(), t = omp_get_thread_num();
      const int begin = t * (P / T) + std::min(t, P % T);
      const int end = begin + P / T + (t < P % T ? 1 : 0);
      ProbeFitter fitter(info, U, e, design, yr, Vp, settings);
      std::vector<int> columns;  // chunk column of each probe, -1 if untestable
      // Chunks are fixed stretches of the probe list, whatever the thread
      // count: a thread whose block starts or ends inside a chunk rotates
      // the whole chunk and fits only its own probes, so every probe is
      // rotated in the same company and the results do not depend on the
      // number of threads.
      const int first_chunk = begin / kRotationChunk;
      const int last_chunk = end > begin ? (end - 1) / kRotationChunk : first_chunk - 1;
      for (int g = first_chunk; g <= last_chunk && !errors.failed(); ++g) {
        const int first = g * kRotationChunk;
        const int last = std::min(first + kRotationChunk, P);
        try {
          fitter.start_chunk(n);
          Index used = 0;
          columns.assign(last - first, -1);
          for (int i = first; i < last; ++i) {
            const bool own = i >= begin && i < end;
            const ProbeOutcome outcome = fitter.prepare(i, used, own);
            if (own) r.outcome[i] = outcome;
            if (outcome == ProbeOutcome::tested) columns[i - first] = static_cast<int>(used++);
          }
          if (used > 0) fitter.rotate_chunk(used);
          for (int i = std::max(first, begin); i < std::min(last, end) && !errors.failed(); ++i) {
            progress.advance(1);
            if (columns[i - first] < 0) continue;
            double b = 0.0, se = 0.0;
            if (!fitter.fit(columns[i - first], b, se)) {
              r.outcome[i] = ProbeOutcome::fit_failed;
              continue;
            }
            r.b[i] = b;
            r.se[i] = se;
            r.p[i] = pchisq((b / se) * (b / se), 1);
          }
        } catch (const std::exception& error) {
          errors.record(error.what());
        }
      }
    }
  }
  errors.terminate_if_failed();
  return r;
}

void zur(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
         PhenotypeArgs pheno, bool orm_bin, int orm_alg, CovariateArgs covar, const char* orm,
         const char* subtract_orm, bool multi_orm, RemlSettings reml, bool, TaskSplit task) {
  // Data set, trait, covariates, one relationship matrix, X and the names of
  // the components, as in ZUR (no --lxpo, no probe standardisation). The
  // per-probe fit models one relationship matrix and the residual, so a
  // --multi-orm list of more than one matrix is refused.
  eInfo info;
  MixedModel model;
  MixedModelArgs args = zur_steps::zur_model_args(befile, probes, indi, pheno, orm_bin, orm_alg,
                                                  covar, orm, subtract_orm, multi_orm);
  args.max_orms = 1;
  zur_steps::load_zur_model(&info, args, reml, model);

  // The relationship matrix is decomposed once for every fit; the matrices
  // themselves are not needed after that.
  MatrixXd U;
  VectorXd e;
  eigen_decompose_relationship(std::move(model.A[0]), U, e);
  std::vector<MatrixXd>().swap(model.A);

  // This task's slice of the probes (the ORM was built from all of them).
  if (task.task_num > 1) extract_probe(&info, task.task_num, task.task_id);

  const ZurExactResults r = zur_exact_scan(info, model.y, model.X, U, e, reml);

  // The fits that failed have said why (not converged, say); the run says
  // what became of their probes, and a table in which no probe is tested
  // is no result.
  long failed = 0, tested = 0;
  for (ProbeOutcome o : r.outcome) {
    failed += o == ProbeOutcome::fit_failed;
    tested += o == ProbeOutcome::tested;
  }
  const std::string table = task_file_prefix(out, task) + ".zur";
  if (failed > 0 && tested == 0)
    fatal("Error: the REML fit failed for every one of the %ld probes that could be tested (see "
          "the messages above); no probe is tested and %s is not written.\n",
          failed, table.c_str());

  // <out>.zur, or <out>_<N>_<k>.zur for task k of N.
  zur_steps::write_zur_table(table, info, r.b, r.se, r.p);
  if (failed > 0)
    logprintf("Warning: the REML fit failed for %ld of the %ld probes (see the messages above); "
              "their b, se and p are NA in %s.\n",
              failed, static_cast<long>(r.outcome.size()), table.c_str());
}

}  // namespace EFILE
