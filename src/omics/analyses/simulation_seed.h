// The seed of a run that draws random numbers (the phenotype simulations,
// the independent probe sampling and the noise of --add-eff).
//
// The dispatch passes --simu-seed as a positive integer (the option refuses
// 100 and below); without the option it passes minus the clock-derived seed
// taken when the run started, which is 0 or negative. So the sign tells a
// given seed, with which a run repeats exactly, from the clock's.
#pragma once

namespace EFILE {

inline bool seed_given(int seed) { return seed > 0; }

// The start value for gasdev/ran1: always negative, so that the first draw
// starts a fresh sequence from its magnitude (the given seed, or the clock
// seed; 1 when the clock seed happens to be 0).
inline int normal_generator_seed(int seed) {
  if (seed > 0) return -seed;
  return seed < 0 ? seed : -1;
}

// The given seed, or the clock seed itself (0 or above).
inline int positive_seed(int seed) { return seed < 0 ? -seed : seed; }

}  // namespace EFILE
