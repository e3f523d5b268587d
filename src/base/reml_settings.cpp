#include "base/reml_settings.h"

#include <algorithm>
#include <string>

#include "base/log.h"
#include "base/text_utils.h"

namespace EFILE {

namespace {

const char* const kSharesMessage =
    "Error:  --reml-priors. Prior values of variance explained should be between 0 and 1.\n";
const char* const kVariancesMessage =
    "Error:  --reml-priors-var. Prior values of variance components should be over 0.\n";

// A comma-separated list of numbers, each checked by `in_range`.
template <class InRange>
std::vector<double> read_list(const char* text, InRange in_range, const char* message) {
  std::vector<double> values;
  if (!text) return values;
  std::vector<std::string> pieces;
  split_string(text, pieces, ",");
  for (const std::string& piece : pieces) {
    double v = 0;
    if (!parse_finite_number(piece, v) || !in_range(v)) fatal("%s", message);
    values.push_back(v);
  }
  return values;
}

}  // namespace

void read_reml_priors(const RemlSettings& reml, std::vector<double>& shares,
                      std::vector<double>& variances) {
  shares = read_list(reml.priors, [](double v) { return v >= 0 && v <= 1; }, kSharesMessage);
  variances = read_list(reml.priors_var, [](double v) { return v >= 0; }, kVariancesMessage);
  // Starting values that are all 0 make V = 0: the fit would stop at once
  // with "V matrix is not positive-definite" and no word of the option.
  if (!variances.empty() &&
      std::all_of(variances.begin(), variances.end(), [](double v) { return v == 0; }))
    fatal("Error: V matrix is not positive-definite.\nError: --reml-priors-var %s starts every "
          "variance component at 0, so V = 0; give the residual variance (the last value) a "
          "starting value above 0.\n",
          reml.priors_var);
}

}  // namespace EFILE
