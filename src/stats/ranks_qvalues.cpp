#include "stats/ranks_qvalues.h"

#include <limits>

#include "base/kernel_fatal.h"

void getQval(const std::vector<double>& p, std::vector<double>& q) {
  if (p.empty()) kernel_fatal("ERROR: no p-values found.\n");
  const std::size_t n = p.size();
  q = p;  // failed or skipped tests keep their marker

  std::vector<std::size_t> tested;
  std::vector<double> tested_p;
  tested.reserve(n);
  tested_p.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= 0.0 && p[i] <= 1.0) {
      tested.push_back(i);
      tested_p.push_back(p[i]);
    }
  }
  const std::size_t m = tested.size();
  if (m == 0) return;

  std::vector<double> rank;
  getRank2R(tested_p, rank);

  // Position floor(rank − 1) of each p-value holds p·m/rank; tied p-values
  // share one position, and the positions of distinct p-values rise strictly
  // with their ranks. Empty positions hold +inf and so never lower a minimum.
  const double dm = static_cast<double>(m);
  std::vector<double> value(m, std::numeric_limits<double>::infinity());
  std::vector<std::size_t> pos(m);
  for (std::size_t t = 0; t < m; ++t) {
    pos[t] = static_cast<std::size_t>(rank[t] - 1.0);
    value[pos[t]] = tested_p[t] * dm / rank[t];
  }
  // Step down: each position takes the smallest value at or above it.
  double running = std::numeric_limits<double>::infinity();
  for (std::size_t s = m; s-- > 0;) {
    running = std::min(running, value[s]);
    value[s] = running;
  }
  for (std::size_t t = 0; t < m; ++t) q[tested[t]] = std::min(1.0, value[pos[t]]);
}
