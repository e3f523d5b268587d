// The isoform heterogeneity test of the sQTL analyses: do a SNP's effects
// on the K isoforms of a gene differ?
//
// Inputs: the effects b(k), their standard errors se(k) and the K x K
// correlation r of the effect estimates (unit diagonal); the covariance of
// two effects is c(k,l) = se(k) se(l) r(k,l), Sigma = [c(k,l)].
//
// Mean-deviation statistic: the deviations e = M b from the mean effect
// (M = I - 11'/K) have covariance C = M Sigma M; S = sum over k of
// e(k)^2 / C(k,k).
// Pairwise-difference statistic: the K(K-1)/2 differences e = A b of the
// pairs (1,2), (1,3), ..., (K-1,K) have covariance C = A Sigma A'; S = sum
// of e^2 / diag(C).
// In both forms the weights w are the eigenvalues of the correlation matrix
// R = D^-1/2 C D^-1/2 (D = diag C), and p = pchisqsum(S, w): the chance that
// a w-weighted sum of independent 1-df chi-squares exceeds S.
//
// No I/O, no shared state: safe on many threads at once.
#pragma once

#include <Eigen/Dense>

namespace VQTL {

enum class IsoformStatistic { MeanDeviation, PairwiseDifference };

// The form a run uses: the pairwise-difference statistic only with
// --not-use-top and without --use-top.
IsoformStatistic settle_statistic(bool use_top, bool not_use_top);

struct IsoformTest {
  double S = 0;
  Eigen::VectorXd weights;
  double p = 2;
  // p is a probability (a number in [0, 1]); otherwise the test has no
  // result (a contrast without variance, a failed tail approximation).
  bool valid() const { return p >= 0.0 && p <= 1.0; }
};

// The test of K >= 2 isoforms.
IsoformTest isoform_test(IsoformStatistic form, const Eigen::VectorXd& b,
                         const Eigen::VectorXd& se, const Eigen::MatrixXd& r);

// The gene-level effect of a valid test on a SNP of allele frequency f
// (0 < f < 1) in n individuals: z^2 = qchisq(p, 1), d = 2 f (1 - f)
// (n + z^2), beta = z / sqrt(d) (never negative), se = 1 / sqrt(d), so that
// (beta / se)^2 is the 1-df chi-square of p. Where p is too small for
// qchisq, z^2 comes from the log tail: of p itself when p > 0, and when p
// underflows to 0 from Satterthwaite's scaled chi-square of S and w.
struct GeneEffect {
  double beta, se;
};
GeneEffect gene_effect(const IsoformTest& test, double freq, double n);

}  // namespace VQTL
