#include "base/random_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

int seed_from_time(std::time_t t) {
  std::string digits = std::to_string(static_cast<long long>(t));
  std::string reversed(digits.rbegin(), digits.rend());
  reversed.resize(std::min<std::size_t>(reversed.size(), 7));
  // A negative time would put its sign last; only the digits count.
  long long value = 0;
  for (char c : reversed)
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  return static_cast<int>(std::llabs(value));
}

int rand_seed() { return seed_from_time(std::time(nullptr)); }

namespace {

constexpr int kMultiplier = 16807;
constexpr int kModulus = 2147483647;  // 2^31 - 1
constexpr int kSchrageQ = 127773;     // kModulus / kMultiplier
constexpr int kSchrageR = 2836;       // kModulus % kMultiplier
constexpr int kTableSize = 32;
constexpr int kTableDivisor = 1 + (kModulus - 1) / kTableSize;  // 67108864
constexpr int kWarmUp = 8;
constexpr double kScale = 1.0 / kModulus;
constexpr double kLargestUniform = 1.0 - 3.0e-16;

// One step seed <- 16807 seed mod (2^31 - 1), without overflow (Schrage).
inline void lcg_step(int& seed) {
  const int hi = seed / kSchrageQ;
  seed = kMultiplier * (seed - hi * kSchrageQ) - kSchrageR * hi;
  if (seed < 0) seed += kModulus;
}

struct GeneratorState {
  int table[kTableSize] = {};
  int last = 0;  // 0 until the generator has been started
  bool has_spare = false;
  double spare = 0.0;
};

GeneratorState& generator() {
  static GeneratorState state;  // thread-safe one-time initialisation
  return state;
}

}  // namespace

double ran1(int& seed) {
  GeneratorState& g = generator();
  if (seed <= 0 || g.last == 0) {
    // Start from -seed, reduced into 1 .. 2^31-2 (the two seeds whose negation
    // is 0 modulo 2^31-1 would otherwise lock the generator at 0).
    long long start = seed < 0 ? -static_cast<long long>(seed) % kModulus : 1;
    seed = start == 0 ? 1 : static_cast<int>(start);
    for (int j = kTableSize + kWarmUp - 1; j >= 0; --j) {
      lcg_step(seed);
      if (j < kTableSize) g.table[j] = seed;
    }
    g.last = g.table[0];
  }
  lcg_step(seed);
  const int j = g.last / kTableDivisor;
  g.last = g.table[j];
  g.table[j] = seed;
  const double u = kScale * g.last;
  return u < kLargestUniform ? u : kLargestUniform;
}

double gasdev(int& seed) {
  GeneratorState& g = generator();
  if (seed < 0) {
    g.has_spare = false;
  } else if (g.has_spare) {
    g.has_spare = false;
    return g.spare;
  }
  double u, v, r;
  do {
    u = 2.0 * ran1(seed) - 1.0;
    v = 2.0 * ran1(seed) - 1.0;
    r = u * u + v * v;
  } while (!(r > 0.0 && r < 1.0));
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  g.spare = u * f;
  g.has_spare = true;
  return v * f;
}
