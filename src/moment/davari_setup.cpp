#include "moment/davari_setup.h"

#include <cmath>
#include <vector>

#include "base/log.h"
#include "omics/analyses/zur_scan.h"
#include "reml/reml_outcome.h"

namespace EFILE {

int davari_half_window(int moment_wind, int file_type) {
  int half = moment_wind >> 1;
  if (file_type == 0 && half == 50) half = 100;
  return half;
}

bool davari_binary_trait(Eigen::VectorXd& y, bool stepwise_logistic) {
  std::vector<double> seen;
  double sum = 0;
  for (Eigen::Index i = 0; i < y.size() && seen.size() < 3; ++i) {
    bool known = false;
    for (double v : seen) known = known || v == y[i];
    if (known) continue;
    seen.push_back(y[i]);
    sum += std::trunc(y[i]);
  }
  if (seen.size() == 1) fatal("Error: invalid phenotype. Please check the phenotype file.\n");
  if (seen.size() > 2 || !stepwise_logistic) return false;
  for (Eigen::Index i = 0; i < y.size(); ++i) {
    if (sum == 2 && y[i] == 2) y[i] = 1;
    if (sum == 3) y[i] -= 1;
  }
  for (Eigen::Index i = 0; i < y.size(); ++i)
    if (y[i] != 0 && y[i] != 1)
      fatal("Error: a two-valued trait analysed with --stepwise-logistic must be coded 0/1, 1/2 or "
            "0/2.\n");
  return true;
}

void no_usable_fit(int status) {
  if (!reml_accepted(status)) zur_steps::require_accepted_fit(status);
  fatal("ERROR: no variance-component fit is left to test the remaining probes.\n");
}

}  // namespace EFILE
