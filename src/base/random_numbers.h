// The clock-based default seed and the seeded uniform and normal generators
// of the simulations.
//
// The generators keep one process-wide state (the shuffle table and the
// spare normal deviate) and are used from the main thread only: never call
// them from inside a parallel loop.
#pragma once

#include <ctime>

// A non-negative seed from the clock: the 7 lowest-order decimal digits of
// the time in seconds, read last digit first. Changes every second.
int rand_seed();
// The same digits taken from the given time (rand_seed uses the current one).
int seed_from_time(std::time_t t);

// Uniform deviate in (0, 1): minimal standard generator (16807 mod 2^31-1)
// with a 32-entry shuffle table. A negative seed, or the first call of the
// run, starts a new sequence (a positive or zero seed on the first call
// counts as 1). The seed advances in place.
double ran1(int& seed);

// Standard normal deviate by the polar method: each pair of uniforms gives
// two deviates, the second held for the next call. A negative seed discards
// a held deviate and restarts the uniform sequence.
double gasdev(int& seed);
