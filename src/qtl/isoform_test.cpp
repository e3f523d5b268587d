#include "qtl/isoform_test.h"

#include <cmath>
#include <limits>

#include "base/chisq_sum.h"
#include "base/log_tails.h"
#include "base/pvalues.h"

namespace VQTL {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

IsoformStatistic settle_statistic(bool use_top, bool not_use_top) {
  return not_use_top && !use_top ? IsoformStatistic::PairwiseDifference
                                 : IsoformStatistic::MeanDeviation;
}

IsoformTest isoform_test(IsoformStatistic form, const VectorXd& b, const VectorXd& se,
                         const MatrixXd& r) {
  const Index K = b.size();
  const MatrixXd sigma = se.asDiagonal() * r * se.asDiagonal();
  // The contrasts: deviations from the mean, or differences of pairs.
  MatrixXd A;
  if (form == IsoformStatistic::MeanDeviation) {
    A = MatrixXd::Identity(K, K) - MatrixXd::Constant(K, K, 1.0 / static_cast<double>(K));
  } else {
    A = MatrixXd::Zero(K * (K - 1) / 2, K);
    Index row = 0;
    for (Index k = 0; k < K; ++k)
      for (Index l = k + 1; l < K; ++l, ++row) {
        A(row, k) = 1.0;
        A(row, l) = -1.0;
      }
  }
  const VectorXd e = A * b;
  const MatrixXd C = A * sigma * A.transpose();
  const VectorXd v = C.diagonal();
  IsoformTest t;
  // A contrast whose variance is rounding noise beside the variances it is
  // made of has none: isoforms whose effects move in lockstep.
  const VectorXd scale = A.array().square().matrix() * se.array().square().matrix();
  for (Index k = 0; k < v.size(); ++k)
    if (!(v[k] > 1e-10 * scale[k]) || !std::isfinite(v[k])) return t;
  t.S = (e.array().square() / v.array()).sum();
  const VectorXd inv_sd = v.array().rsqrt();
  const MatrixXd R = inv_sd.asDiagonal() * C * inv_sd.asDiagonal();
  if (!R.allFinite() || !std::isfinite(t.S)) return t;
  t.weights = Eigen::SelfAdjointEigenSolver<MatrixXd>(R, Eigen::EigenvaluesOnly).eigenvalues();
  // R of the mean deviations is singular (they sum to zero): its zero
  // eigenvalue comes out as rounding noise of either sign, and a negative
  // one would stretch the saddlepoint search down to about -1e15.
  const double largest = t.weights.cwiseAbs().maxCoeff();
  for (Index k = 0; k < t.weights.size(); ++k)
    if (std::fabs(t.weights[k]) < 1e-12 * largest) t.weights[k] = 0.0;
  t.p = pchisqsum(t.S, t.weights);
  if (std::isnan(t.p)) t.p = 2;
  return t;
}

GeneEffect gene_effect(const IsoformTest& test, double freq, double n) {
  double z2;
  if (test.p > 0.0) {
    z2 = qchisq(test.p, 1.0);
    if (!(z2 >= 0.0) || !std::isfinite(z2)) z2 = chisq1_from_log_upper(std::log(test.p));
  } else {
    // The saddlepoint tail underflowed: Satterthwaite's scaled chi-square
    // of the same statistic still has a finite log tail.
    const double s1 = test.weights.sum(), s2 = test.weights.squaredNorm();
    z2 = chisq1_from_log_upper(log_chisq_upper(test.S * s1 / s2, s1 * s1 / s2));
  }
  const double z = std::sqrt(z2);
  const double d = 2.0 * freq * (1.0 - freq) * (n + z2);
  return {z / std::sqrt(d), 1.0 / std::sqrt(d)};
}

}  // namespace VQTL
