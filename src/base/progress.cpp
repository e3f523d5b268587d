#include "base/progress.h"

#include <cstdio>

void progress(int& i, double& next, int n) {
  // A loop over a single item is complete at its only item.
  const double f = n > 1 ? static_cast<double>(i) / (static_cast<double>(n) - 1.0) : 1.0;
  if (f < next) return;
  std::printf("%3.0f%%\r", f * 100.0);
  std::fflush(stdout);
  if (next == 0.0)
    next = 0.05;
  else if (next == 0.05)
    next = 0.25;
  else if (next == 0.25)
    next = 0.75;
  else
    next += 0.25;
}
