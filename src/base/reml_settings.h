// The REML options: how a fit iterates (the --reml-* switches that every fit
// of the program reads, whether it runs on a data set's REML block, on plain
// matrices or in the eigen basis of one relationship matrix), and the two
// prior lists as written. The data sets' REML block, the per-probe and
// per-SNP fits and the option record each hold one RemlFitSettings.
#pragma once

#include <vector>

struct RemlFitSettings {
  int alg = 0;                     // --reml-alg: 0 AI, 1 Fisher scoring, 2 EM
  int maxit = 100;                 // --reml-maxit
  bool no_constrain = false;       // --reml-no-constrain
  bool fixed_var = false;          // set by --reml-fixed-var
  bool bendV = false;              // --reml-bendV
  bool force_converge = false;     // --reml-force-converge
  bool allow_no_converge = false;  // --reml-allow-no-converge
};

// The REML options as given: how the fits iterate, and the prior lists as
// written (texts point into the command line).
struct RemlSettings : RemlFitSettings {
  const char* priors = nullptr;      // --reml-priors, as written
  const char* priors_var = nullptr;  // --reml-priors-var (or --reml-fixed-var) file
};

namespace EFILE {

// --reml-priors (shares of the phenotypic variance, each from 0 to 1) and
// --reml-priors-var (variances, each 0 or more), comma-separated, into
// `shares` and `variances` in the order written; an option not given leaves
// its list empty. A value out of range, or a piece that is not a number,
// ends the run with the option's message; variances that are all 0 (V = 0
// at the start) end it too.
void read_reml_priors(const RemlSettings& reml, std::vector<double>& shares,
                      std::vector<double>& variances);

}  // namespace EFILE
