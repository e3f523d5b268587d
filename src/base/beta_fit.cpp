/*
 * Fits the two shape parameters of a beta distribution to p-values by maximum likelihood. The
 * p-values are first reduced to their count and their sums of log(p) and log(1 - p), so an
 * evaluation costs the same however many there are. A GSL simplex search then minimises the
 * negative log-likelihood through a wrapper that catches exceptions. The first one is kept in a
 * shared context, stops the search and is thrown again once the GSL objects are freed.
 */
#include "base/beta_fit.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>
#include <gsl/gsl_sf_gamma.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace {

constexpr int kMaxIterations = 1000;
constexpr double kSizeTolerance = 0.01;
constexpr double kOneReplacement = 0.99999999;

// What the minimiser's callback carries: the statistics and the first
// failure of the objective, which must not unwind through GSL's C frames.
struct FitContext {
  BetaSufficientStats stats;
  bool failed = false;
  std::string message;
};

// After a failure, later calls return NaN without evaluating, so the message kept is the first
// one.
double objective_for_minimiser(const gsl_vector* v, void* params) noexcept {
  auto* ctx = static_cast<FitContext*>(params);
  if (!ctx->failed) {
    try {
      return cis_betaLogLikelihood(v, &ctx->stats);
    } catch (const std::exception& e) {
      ctx->failed = true;
      ctx->message = e.what();
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
struct MinimiserFree {
  void operator()(gsl_multimin_fminimizer* s) const { gsl_multimin_fminimizer_free(s); }
};

// A non-finite objective makes GSL report an error; the fit handles the
// status itself, so GSL must return it instead of aborting the process.
void gsl_errors_as_status() {
  // The GSL handler is process-wide: this also changes how errors in other GSL calls are treated.
  static std::once_flag once;
  std::call_once(once, [] { gsl_set_error_handler_off(); });
}

}  // namespace

double cis_betaLogLikelihood(const gsl_vector* v, void* params) {
  const auto* stats = static_cast<const BetaSufficientStats*>(params);
  const double shape1 = gsl_vector_get(v, 0);
  const double shape2 = gsl_vector_get(v, 1);
  // The bounds end the fit rather than steer it: a single trial point with shape1 = 0.05 makes the
  // whole fit throw.
  if (shape1 < 0.1) throw cis_learn_beta_exception("beta_shape1 too small");
  if (shape1 > 10) throw cis_learn_beta_exception("beta_shape1 too large");
  if (shape2 < 5) throw cis_learn_beta_exception("beta_shape2 too small");
  if (shape2 > 1e6) throw cis_learn_beta_exception("beta_shape2 too large");
  const double value = -((shape1 - 1.0) * stats->S1 + (shape2 - 1.0) * stats->S2 -
                         stats->n * gsl_sf_lnbeta(shape1, shape2));
  if (!std::isfinite(value)) throw cis_learn_beta_exception("beta log-likelihood is not finite");
  return value;
}

bool learnBetaParameters(std::vector<double>& pvalues, double& beta_shape1, double& beta_shape2) {
  gsl_errors_as_status();
  FitContext ctx;
  for (double& p : pvalues) {
    // At p = 1, log(1 - p) would be minus infinity. The replacement also changes the caller's
    // vector. A p of 0 is kept, and the infinite S1 ends the fit with an exception.
    if (p == 1.0) p = kOneReplacement;
    ctx.stats.S1 += std::log(p);
    ctx.stats.S2 += std::log(1.0 - p);
  }
  ctx.stats.n = static_cast<double>(pvalues.size());

  int status = GSL_FAILURE;
  double best1 = beta_shape1, best2 = beta_shape2;
  {
    std::unique_ptr<gsl_vector, VectorFree> start(gsl_vector_alloc(2));
    std::unique_ptr<gsl_vector, VectorFree> step(gsl_vector_alloc(2));
    std::unique_ptr<gsl_multimin_fminimizer, MinimiserFree> minimiser(
        gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, 2));
    if (!start || !step || !minimiser) throw std::bad_alloc();
    gsl_vector_set(start.get(), 0, beta_shape1);
    gsl_vector_set(start.get(), 1, beta_shape2);
    // Steps scale with the start values: a start of (1, 100) gives steps of 0.1 and 10.
    gsl_vector_set(step.get(), 0, beta_shape1 / 10.0);
    gsl_vector_set(step.get(), 1, beta_shape2 / 10.0);

    gsl_multimin_function objective;
    objective.f = &objective_for_minimiser;
    objective.n = 2;
    objective.params = &ctx;

    status = gsl_multimin_fminimizer_set(minimiser.get(), &objective, start.get(), step.get());
    if (!ctx.failed && status != GSL_SUCCESS)
      ctx.failed = true, ctx.message = "beta fit could not start the minimiser";
    if (!ctx.failed) {
      int iteration = 0;
      do {
        ++iteration;
        status = gsl_multimin_fminimizer_iterate(minimiser.get());
        if (ctx.failed || status != GSL_SUCCESS) break;
        status = gsl_multimin_test_size(gsl_multimin_fminimizer_size(minimiser.get()), kSizeTolerance);
      } while (status == GSL_CONTINUE && iteration < kMaxIterations);
      const gsl_vector* best = gsl_multimin_fminimizer_x(minimiser.get());
      best1 = gsl_vector_get(best, 0);
      best2 = gsl_vector_get(best, 1);
    }
  }  // minimiser and vectors are released here, on both ways out
  // Thrown before the assignments, so a failed fit leaves the caller's shapes at their start
  // values.
  if (ctx.failed) throw cis_learn_beta_exception(ctx.message);
  beta_shape1 = best1;
  beta_shape2 = best2;
  // False means no convergence within the iteration limit or a minimiser error; the shapes still
  // hold the best point found.
  return status == GSL_SUCCESS;
}
