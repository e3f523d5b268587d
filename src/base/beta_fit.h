// Maximum-likelihood fit of the two shapes of a beta distribution to a
// sample of p-values (Nelder-Mead simplex on the negative log-likelihood).
// Reentrant: every fit owns its minimiser and statistics.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include <gsl/gsl_vector.h>

// The fit was abandoned: a trial point left the plausible region
// (shape1 in [0.1, 10], shape2 in [5, 1e6]) or the likelihood was not finite.
class cis_learn_beta_exception : public std::exception {
 public:
  explicit cis_learn_beta_exception(std::string message) : message_(std::move(message)) {}
  ~cis_learn_beta_exception() override = default;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Sufficient statistics of the beta likelihood of a sample p_1..p_n.
struct BetaSufficientStats {
  double S1 = 0.0;  // sum of ln p_i
  double S2 = 0.0;  // sum of ln(1 - p_i)
  double n = 0.0;   // number of values
};

// Negative log-likelihood at (shape1, shape2) = (v[0], v[1]); `params` points
// to a BetaSufficientStats. Throws cis_learn_beta_exception outside the
// region or when the value is not finite.
double cis_betaLogLikelihood(const gsl_vector* v, void* params);

// Fits the shapes to `pvalues`, starting from the given shapes. On return
// they hold the best point found; the result is true when the simplex
// shrank below size 0.01 within 1000 iterations. Values of exactly 1.0 are
// replaced in `pvalues` by 0.99999999. Throws cis_learn_beta_exception (the
// shapes then keep their start values).
bool learnBetaParameters(std::vector<double>& pvalues, double& beta_shape1, double& beta_shape2);
