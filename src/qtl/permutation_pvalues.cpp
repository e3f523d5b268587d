#include "qtl/permutation_pvalues.h"

#include <cmath>
#include <cstdio>

#include "base/beta_fit.h"

#include <Rmath.h>

namespace PERMU {

PermutationPvalues permutation_pvalues(const std::vector<double>& minima) {
  PermutationPvalues out;
  const double nominal = minima[0];
  std::vector<double> permuted(minima.begin() + 1, minima.end());
  const double N = static_cast<double>(permuted.size());
  double mean = 0;
  for (double m : permuted) mean += m;
  mean /= N;
  double var = 0;
  for (double m : permuted) var += (m - mean) * (m - mean);
  var /= N - 1;
  if (mean == 1.0 || var == 0.0) {
    std::fprintf(stderr, "mean of permuted p value equal 1 or its varient equal 0\n");
  } else {
    const double a0 = ((1.0 - mean) * mean / var - 1.0) * mean;
    const double b0 = (1.0 / mean - 1.0) * a0;
    if (!(a0 > 0.0 && b0 > 0.0)) {
      // Minima split between values near 0 and 1 (permutations in which no
      // SNP could be tested keep 1) can vary more than mean (1 - mean): the
      // moment shapes are negative, pbeta of them is not a number, and no
      // beta distribution fits. They are treated as degenerate minima.
      std::fprintf(stderr, "The permuted p values fit no beta distribution (moment estimates "
                           "%g and %g); both shapes are set to 0.\n",
                   a0, b0);
    } else {
      out.shape1 = a0;
      out.shape2 = b0;
      double a = a0, b = b0;
      try {
        learnBetaParameters(permuted, a, b);
        out.shape1 = a;
        out.shape2 = b;
      } catch (const cis_learn_beta_exception&) {
        std::fprintf(stderr,
                     "Maximum Likelihood estimation failed, use Moment Matching instead!\n");
      }
    }
  }
  int count = 0;
  for (std::size_t i = 1; i < minima.size(); ++i)
    if (std::fabs(minima[i]) <= std::fabs(nominal)) ++count;
  out.p_emp = (count + 1.0) / (N + 1.0);
  out.p_bml = pbeta(nominal, out.shape1, out.shape2, 1, 0);
  return out;
}

}  // namespace PERMU
