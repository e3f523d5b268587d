// The gene-level p-values of the sQTL permutation. References: R 4
// (Rscript), the commands in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qtl/permutation_pvalues.h"

using PERMU::permutation_pvalues;

namespace {

TEST(PermutationPvalues, MomentEstimatesWhenTheFitLeavesItsRegion) {
  // The moment shape1 of these minima is far above 10, where the maximum
  // likelihood fit gives up: the moment estimates stand.
  // m <- c(.45, .5, .55, .48, .52, .47, .53, .5, .46, .54); mu <- mean(m);
  // v <- var(m); a <- ((1 - mu) * mu / v - 1) * mu; b <- (1 / mu - 1) * a;
  // pbeta(0.47, a, b)  -> a = b = 103.66666666666659, 0.19388136108050674
  // The nominal 0.47 is one of the permuted minima: it counts, p_emp = 4/11.
  const std::vector<double> minima = {0.47, 0.45, 0.5, 0.55, 0.48, 0.52,
                                      0.47, 0.53, 0.5,  0.46, 0.54};
  const PERMU::PermutationPvalues p = permutation_pvalues(minima);
  EXPECT_NEAR(p.shape1, 103.66666666666659, 1e-9);
  EXPECT_NEAR(p.shape2, 103.66666666666659, 1e-9);
  EXPECT_NEAR(p.p_bml, 0.19388136108050674, 1e-10);
  EXPECT_DOUBLE_EQ(p.p_emp, 4.0 / 11.0);
}

TEST(PermutationPvalues, MaximumLikelihoodRefinesTheMoments) {
  // u <- ((1:200) - 0.5) / 200; m <- 0.1 * u^2: not a beta sample, so the
  // moments (1.169, 33.90) and the likelihood optimum differ:
  // optim(c(a0, b0), function(s) -sum(dbeta(m, s[1], s[2], log = TRUE)),
  //   method = "Nelder-Mead", control = list(reltol = 1e-15))
  //   -> 0.66721238390792803 19.568918163148822;
  // pbeta(0.001, 0.667212384, 19.568918163) -> 0.07921832069985274.
  // The fit stops at a simplex of size 0.01, hence the tolerances.
  std::vector<double> minima = {0.001};
  for (int i = 1; i <= 200; ++i) minima.push_back(0.1 * std::pow((i - 0.5) / 200, 2));
  const PERMU::PermutationPvalues p = permutation_pvalues(minima);
  EXPECT_NEAR(p.shape1, 0.66721238390792803, 0.01);
  EXPECT_NEAR(p.shape2, 19.568918163148822, 0.2);
  EXPECT_NEAR(p.p_bml, 0.07921832069985274, 0.02 * 0.07921832069985274);
  // sum(m <= 0.001) -> 20 permuted minima at or below the nominal one.
  EXPECT_DOUBLE_EQ(p.p_emp, 21.0 / 201.0);
}

TEST(PermutationPvalues, DegenerateMinima) {
  // A gene whose every test failed or gave p = 1: minima of mean 1, shapes
  // 0, p_emp = 1 and what pbeta gives for two zero shapes (R: pbeta(1, 0, 0)
  // -> 0.5, half the mass at each end).
  const PERMU::PermutationPvalues p = permutation_pvalues(std::vector<double>(101, 1.0));
  EXPECT_EQ(p.shape1, 0.0);
  EXPECT_EQ(p.shape2, 0.0);
  EXPECT_EQ(p.p_emp, 1.0);
  EXPECT_EQ(p.p_bml, 0.5);
}

TEST(PermutationPvalues, MinimaSplitBetweenZeroAndOneFitNoBetaDistribution) {
  // Three permutations without a testable SNP (minimum 1) and two strong
  // ones: the minima vary more than a beta variable can, and the moment
  // shapes are negative; pbeta of them would be NaN.
  // R: m <- c(1, 1, 1, 1e-6, 1e-6); mu <- mean(m); v <- var(m);
  //   a <- ((1 - mu) * mu / v - 1) * mu  -> -0.11999928 (b -0.07999939);
  //   pbeta(0.5, a, b) -> NaN; pbeta(0.5, 0, 0) -> 0.5.
  const PERMU::PermutationPvalues p = permutation_pvalues({0.5, 1, 1, 1, 1e-6, 1e-6});
  EXPECT_EQ(p.shape1, 0.0);
  EXPECT_EQ(p.shape2, 0.0);
  EXPECT_EQ(p.p_bml, 0.5);
  EXPECT_DOUBLE_EQ(p.p_emp, 3.0 / 6.0);
}

}  // namespace
