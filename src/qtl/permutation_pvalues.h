// The gene-level p-values of the sQTL permutation: from the nominal
// minimum p of a gene and the minima of N permutations of its individuals,
// the empirical p-value and the p-value of a beta distribution fitted to
// the permuted minima.
#pragma once

#include <vector>

namespace PERMU {

struct PermutationPvalues {
  double shape1 = 0, shape2 = 0;  // the fitted beta distribution (0 when degenerate)
  double p_emp = 1, p_bml = 1;
};

// minima[0]: the gene's nominal minimum p; minima[1..N] (N >= 2): those of
// the permutations. p_emp = (c + 1) / (N + 1), c the permutations whose
// minimum is at most the nominal one. The shapes: moment estimates from the
// mean m and variance v of the permuted minima, shape1 = ((1 - m) m / v - 1)
// m and shape2 = (1 / m - 1) shape1, refined by maximum likelihood
// (learnBetaParameters); a failed fit keeps the moment estimates and notes
// it on standard error. Minima of mean 1 or without spread, or with moment
// shapes that are not positive (no beta distribution fits them), leave both
// shapes 0 (with a note). p_bml = pbeta(nominal, shape1, shape2).
PermutationPvalues permutation_pvalues(const std::vector<double>& minima);

}  // namespace PERMU
