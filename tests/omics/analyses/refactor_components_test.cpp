// ReFACTor building blocks: the rank-K approximation through the smaller
// Gram matrix, against a singular value decomposition of X itself (Eigen's
// two-sided Jacobi SVD, an independent algorithm); distances of probes
// without variation; the selection of the closest sites.
#include "omics/analyses/refactor_components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Eigen/SVD>

namespace {

using Eigen::Index;
using Eigen::MatrixXd;

// A deterministic n x m matrix of rank-3 signal plus noise, columns centred.
MatrixXd test_matrix(Index n, Index m) {
  MatrixXd X(n, m);
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < m; ++j)
      X(i, j) = 3 * std::sin(0.7 * i + 0.3 * j) + 2 * std::cos(1.3 * i - 0.5 * j) +
                std::sin(0.11 * i * j + 1) + 0.2 * std::cos(5.1 * i + 2.3 * j * j);
  return X.rowwise() - X.colwise().mean();
}

MatrixXd rank_k_by_svd(const MatrixXd& X, int K) {
  Eigen::JacobiSVD<MatrixXd> svd(X, Eigen::ComputeThinU | Eigen::ComputeThinV);
  return svd.matrixU().leftCols(K) * svd.singularValues().head(K).asDiagonal() *
         svd.matrixV().leftCols(K).transpose();
}

TEST(RefactorComponents, low_rank_factors_reproduce_the_svd_approximation) {
  // More probes than individuals (X X'), and fewer (X'X).
  for (auto [n, m] : {std::pair<Index, Index>{12, 30}, std::pair<Index, Index>{30, 12}}) {
    SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(m));
    const MatrixXd X = test_matrix(n, m);
    for (int K : {1, 3, static_cast<int>(std::min(n, m))}) {
      const EFILE::LowRankFactors f = EFILE::low_rank_approximation(X, K);
      ASSERT_EQ(f.W.rows(), n);
      ASSERT_EQ(f.Z.cols(), m);
      const MatrixXd L = f.W * f.Z;
      EXPECT_LT((L - rank_k_by_svd(X, K)).cwiseAbs().maxCoeff(), 1e-9 * X.cwiseAbs().maxCoeff())
          << "K = " << K;
    }
  }
}

TEST(RefactorComponents, distances_are_those_of_the_standardised_approximation) {
  MatrixXd X = test_matrix(15, 20);
  X.col(4).setZero();  // a probe without variation
  const EFILE::LowRankFactors f = EFILE::low_rank_approximation(X, 2);
  const std::vector<double> d = EFILE::site_distances(X, f);
  const MatrixXd L = rank_k_by_svd(X, 2);
  ASSERT_EQ(d.size(), 20u);
  for (Index j = 0; j < 20; ++j) {
    if (j == 4) {
      EXPECT_EQ(d[j], std::numeric_limits<double>::infinity());
      continue;
    }
    const Eigen::VectorXd l = L.col(j).array() - L.col(j).mean();
    const Eigen::VectorXd ls = l / std::sqrt(l.squaredNorm() / 14);
    EXPECT_NEAR(d[j], (X.col(j) - ls).squaredNorm(), 1e-9 * X.col(j).squaredNorm()) << j;
  }
}

TEST(RefactorComponents, selection_keeps_the_closest_finite_sites_in_table_order) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> d;
    int t;
    std::vector<int> want;
  };
  const Case cases[] = {
      {{5, 1, 3, 2, 4}, 2, {1, 3}},
      // At equal distances the earlier probe is kept.
      {{1, 1, 0, 1}, 2, {0, 2}},
      {{2, 2, 2}, 1, {0}},
      // Undefined distances are never kept, even when t asks for them.
      {{inf, 0.5, inf, 0.1}, 3, {1, 3}},
      {{inf, inf}, 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(EFILE::select_sites(c.d, c.t), c.want);
}

}  // namespace
