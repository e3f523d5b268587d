// ReFACTor components: the sites (probes) that a rank-K approximation of the
// standardised data reproduces best, and the principal components of the
// individuals over those sites only.
//
// X is the n x m matrix of included individuals by included probes, every
// column centred and scaled to unit sample SD over its present values, with
// missing entries 0 (std_probe with scaling). With X = U S V', the rank-K
// approximation is L = U_K S_K V_K' = U_K U_K' X: it is formed from the
// leading eigenvectors of the smaller Gram matrix, X X' (n <= m) or X'X
// (then L = X V_K V_K'), never from a full decomposition of X.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

namespace EFILE {

// L = W Z, W n x K and Z K x m.
struct LowRankFactors {
  Eigen::MatrixXd W, Z;
};

// The factors of the rank-K approximation of X; 1 <= K <= min(n, m).
LowRankFactors low_rank_approximation(const Eigen::MatrixXd& X, int K);

// Distance of every probe j from its approximation: the sum over
// individuals of (X_ij - L~_ij)^2, L~ the column of L centred and divided by
// its sample SD (divisor n - 1). A probe without variation (an all-zero
// column of X: constant or with fewer than two present values), or whose
// approximation has none, has no defined distance: it gets +infinity and is
// never selected. Columns run on the OpenMP team in fixed blocks, so the
// distances do not depend on the thread count.
std::vector<double> site_distances(const Eigen::MatrixXd& X, const LowRankFactors& L);

// The positions of the t smallest finite distances (all finite ones when
// fewer), ascending; at equal distances the earlier probe is kept.
std::vector<int> select_sites(const std::vector<double>& distance, int t);

}  // namespace EFILE
