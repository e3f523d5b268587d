// Tests of equal trait variance across the genotype classes of one SNP:
// Bartlett, Levene on deviations from class means, Levene on deviations from
// class medians (Brown-Forsythe), and Fligner-Killeen.
//
// Arguments: trait values y (work space, see below), genotype values x of the
// same length (read only; truncated toward zero to integer class codes), the
// result vector and the SNP's allele frequency f (0 < f < 1).
//
// On success (VarianceTestOutcome::tested) the result vector holds
//   effect, its SE, p, statistic, numerator df k − 1 [, denominator df N − k]
// (the last entry for the Levene tests only). The effect is z/D and its SE
// 1/D with z² the 1-df chi-square whose upper tail is p and
// D = sqrt(2f(1 − f)(N + z²)); it is negative when the class variances fall
// with the genotype code. Where p underflows (the strongest effects of a
// large sample), z² comes from the log tail of the statistic, so effect
// and SE stay finite and (effect/SE)² is the statistic's 1-df equivalent.
// Values without spread give what R's tests give: a class of two or more
// equal values has variance 0 exactly (Bartlett's statistic is then
// infinite, or not a number when every class is so) and lies on its
// centre (the Levene F is 0/0 when every class is so), and equal
// deviations leave the Fligner-Killeen statistic not a number; the effect
// and SE are then not finite.
//
// The other outcomes leave the result vector untouched.
//
// After success the Levene tests leave in y the absolute deviations from the
// class centres, the Fligner-Killeen test the normal scores; Bartlett leaves
// y unchanged. Lengths of y and x that differ throw VarnError.
#pragma once

#include <vector>

enum class VarianceTestOutcome {
  tested,           // the result vector holds the test's entries
  single_class,     // a single genotype class
  singleton_class,  // a class with exactly one individual (Bartlett only)
  no_individuals,   // no individuals (N = k in Bartlett's terms)
};

VarianceTestOutcome bartlett(std::vector<double>& y, const std::vector<double>& x,
                             std::vector<double>& rst, double freq);
VarianceTestOutcome leveneTest_mean(std::vector<double>& y, const std::vector<double>& x,
                                    std::vector<double>& rst, double freq);
// The class median is the value at position floor(n/2) of the sorted class
// values: for an even class size the upper of the two middle values.
VarianceTestOutcome leveneTest_median(std::vector<double>& y, const std::vector<double>& x,
                                      std::vector<double>& rst, double freq);
// Class medians as in leveneTest_median.
VarianceTestOutcome flignerTest(std::vector<double>& y, const std::vector<double>& x,
                                std::vector<double>& rst, double freq);
