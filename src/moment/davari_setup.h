// Settings that every DAVARI run derives the same way: the exclusion
// window, the type of the trait, and the end of a run left without a usable
// fit.
#pragma once

#include <cstdint>
#include <string>

#include <Eigen/Dense>

namespace EFILE {

// Half of --moment-wind (an arithmetic right shift: 100 and 101 give 50),
// in Kb; on gene-expression data (file type 0) a half-window of 50 becomes
// 100.
int davari_half_window(int moment_wind, int file_type);

// Whether the trait is analysed as binary: at most two distinct values and
// --stepwise-logistic. A binary trait is recoded in place to 0/1 (1/2 and
// 0/2 codes: the 2s become 1 or every value drops by 1, as their sum of
// integer parts says); a two-valued trait with other codes ends the run
// with "Error: a two-valued trait analysed with --stepwise-logistic must be
// coded 0/1, 1/2 or 0/2.\n". A trait with one value for everyone ends the
// run with "Error: invalid phenotype. Please check the phenotype file.\n".
bool davari_binary_trait(Eigen::VectorXd& y, bool stepwise_logistic);

// Ends the run after a fallback found no usable fit: the message of a
// failed REML outcome, or, for a fit that converged but was rejected,
// "ERROR: no variance-component fit is left to test the remaining
// probes.\n".
[[noreturn]] void no_usable_fit(int status);

}  // namespace EFILE
