// Comparing two BOD sets (--diff): the same individuals in the same order,
// the same probes in any order, the same header and, cell by cell, values
// that agree within 1e-6. The comparison stops at the first difference.
#pragma once

namespace EFILE {

// Largest absolute difference of two values that still counts as equal.
constexpr double kDiffTolerance = 1e-6;

// Whether two cells differ: by more than kDiffTolerance, or one of them is
// not a number and the other is (two that are not numbers agree).
bool values_differ(double a, double b);

}  // namespace EFILE
