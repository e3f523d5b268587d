// The outcome of a REML fit, left in the calling thread's remlstatus
// (base/log.h): a fit sets only the negative codes, its caller resets
// remlstatus to kRemlConverged before the fit. reml_accepted is the one test
// of whether the fit's estimates may be used.
#pragma once

enum RemlOutcome : int {
  kRemlConverged = 0,            // converged (or accepted under forced convergence)
  kRemlNotInvertible = -1,       // V (a family block of V, the bivariate V) or an
                                 // information matrix could not be inverted
  kRemlTooManyConstrained = -2,  // more than half of the components were constrained
  kRemlOnBoundary = -3,          // converged on a boundary of the parameter space
  kRemlNotConverged = -4,        // the iterations ended without meeting the rule
  kRemlConstrained = -5,         // converged with components constrained in the last update
};

// Converged, on a boundary, or with constrained components: estimates to use.
constexpr bool reml_accepted(int status) {
  return status == kRemlConverged || status == kRemlOnBoundary || status == kRemlConstrained;
}
