// In-place transformations of the included probes of a data set applied by
// --make-bod: the rank-based inverse-normal transform and added effects.
// Missing cells (1e9 or more) are left as they are.
#pragma once

#include <cstdint>

#include "omics/data/einfo.h"

namespace EFILE {

// Every probe's present values become the normal quantiles of
// (rank - 0.5) / n, ties sharing their average rank.
void rintprobe(eInfo* info);

// Adds an effect to the probes: each individual's value from `eff_file`
// (read as a phenotype file; individuals without one leave the included
// set), to the probes of the `eff_probe` list or, without a list, to every
// probe; without an effect file, normal noise whose variance is the probe's
// own. The noise of every probe comes from one NoiseDeviates sequence,
// started once from `seed` (a seed given by --simu-seed, or minus the clock
// seed; see simulation_seed.h) and continued from probe to probe.
void addEnvEff(eInfo* info, const char* eff_probe, const char* eff_file, int seed);

// The normal deviates of the noise mode: a minimal standard generator
// (16807 mod 2^31 - 1) started from the negated seed, two outputs per
// uniform, and the polar method.
class NoiseDeviates {
 public:
  explicit NoiseDeviates(int seed);
  double next();

 private:
  double uniform();
  uint64_t step();
  uint64_t state_;
  bool has_spare_ = false;
  double spare_ = 0;
};

}  // namespace EFILE
