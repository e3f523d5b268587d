/*
 * Writes the progress lines of the REML loop, judges convergence and sets the outcome code. In an
 * iteration the loop reports the updated components first, then tests them against those it
 * evaluated, and sets the outcome once the test passes.
 */
#include "reml/reml_loop.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace EFILE {

using Eigen::VectorXd;

namespace {

void append_format(std::string& text, const char* fmt, double value) {
  char piece[512];  // wide enough for any double in %f
  std::snprintf(piece, sizeof(piece), fmt, value);
  text += piece;
}

}  // namespace

const char* const kFixedVariancesWarning =
    "Warning: the model is evaluated at fixed variance components. The likelihood might not be "
    "maximised.\n";
const char* const kNotConvergedWarning =
    "Warning: Log-likelihood not converged. Results are not reliable.\n";

void report_reml_not_converged(int iterations) {
  logprintf(
      "Error: Log-likelihood not converged (stop after %d iteractions). \nYou can specify the "
      "option --reml-maxit to allow for more iterations.\n",
      iterations);
}

void report_reml_iteration(int i, double L, const VectorXd& varcmp, int constrained,
                           bool priors_given) {
  std::string line;
  if (i >= 1) {
    char head[64];
    std::snprintf(head, sizeof(head), "%d\t%.2f\t", i, L);
    line = head;
    for (Eigen::Index j = 0; j < varcmp.size(); ++j) append_format(line, "%.5f\t", varcmp[j]);
    if (constrained > 0)
      line += "(" + std::to_string(constrained) + " component(s) constrained)\n";
    else
      line += "\n";
  } else {
    if (!priors_given) {
      line = "Updated prior values: ";
      for (Eigen::Index j = 0; j < varcmp.size(); ++j) append_format(line, "%f\t", varcmp[j]);
      line += "\n";
    }
    // In iteration 0 with priors given, this is the whole line, as the updated values are left
    // out.
    append_format(line, "logL: %.3f\n", L);
  }
  logprint(line.c_str());
}

bool reml_converged(const VectorXd& varcmp, const VectorXd& cur, double dL) {
  const double change = (varcmp - cur).squaredNorm() / varcmp.squaredNorm();
  // Moving from (0.5, 0.5) to (0.50001, 0.49999) gives 2e-10 / 0.5 = 4e-10, which passes. A dL of
  // -0.005 then passes too, but +0.005 does not. If all components are zero the ratio is not
  // finite and the test fails.
  return change < 1e-8 && (std::fabs(dL) < 1e-4 || (std::fabs(dL) < 1e-2 && dL < 0));
}

void set_converged_outcome(const VectorXd& varcmp, int constrained) {
  const Eigen::Index k = varcmp.size();
  bool boundary = false;
  for (Eigen::Index j = 0; j < k; ++j)
    if (varcmp[j] < 1e-6) boundary = true;
  const double s = varcmp.sum();
  if (std::fabs(s) < 1e-6) {
    // The sum is tested first because the shares below divide by it.
    boundary = true;
  } else if (k > 1) {
    for (Eigen::Index j = 0; j < k - 1; ++j)
      if (varcmp[j] / s > 0.999999) boundary = true;
  }
  if (boundary) remlstatus = kRemlOnBoundary;
  // Set last, so it overrides the boundary code; with neither condition remlstatus stays as it
  // was.
  if (constrained > 0) remlstatus = kRemlConstrained;
}

}  // namespace EFILE
