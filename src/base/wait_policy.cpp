#include "base/wait_policy.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

// Set in the environment of the restarted program, which removes it again:
// tells the restarted run that the policy was the program's choice.
constexpr const char* kChosenMark = "VARN_WAIT_POLICY_CHOSEN";
constexpr const char* kPolicy = "OMP_WAIT_POLICY";
constexpr const char* kSpinCount = "GOMP_SPINCOUNT";
// About 30 microseconds of spinning (the runtime counts some 100,000 spins
// a millisecond): long enough to catch the next step of a run on an idle
// machine, short enough to leave a busy machine's cores to the others.
constexpr char kSpinEntry[] = "GOMP_SPINCOUNT=3000";
constexpr const char* kChosenSpins = kSpinEntry + sizeof("GOMP_SPINCOUNT");

enum class Origin { kEnvironment, kChosen, kRestartFailed };
Origin origin = Origin::kEnvironment;
// Set before any initialiser of the program has run (constant-initialised
// flags): whether the spin count is answered for, and whether the runtime
// asked for it.
std::atomic<bool> answering{false};
std::atomic<bool> answered{false};

// Whether the entry "NAME=value" names `name`. Plain code: the early
// choice runs before the C library has set up its environment functions.
bool names(const char* entry, const char* name) {
  while (*name && *entry == *name) {
    ++entry;
    ++name;
  }
  return *name == '\0' && *entry == '=';
}

}  // namespace

void choose_before_initialisers(int /*argc*/, char** /*argv*/, char** envp) {
  if (!envp) return;
  for (char** entry = envp; *entry; ++entry)
    if (names(*entry, kChosenMark) || names(*entry, kPolicy) || names(*entry, kSpinCount)) return;
  answering.store(true, std::memory_order_relaxed);
}

const char* chosen_environment_value(const char* name) {
  if (!answering.load(std::memory_order_relaxed) || !names(kSpinEntry, name)) return nullptr;
  answered.store(true, std::memory_order_relaxed);
  return kChosenSpins;
}

void restart_with_short_waiting(char* argv[]) {
  const bool chosen_early = answering.exchange(false, std::memory_order_relaxed);
  if (chosen_early && answered.load(std::memory_order_relaxed)) {
    // The runtime took the spin count: the environment now says so too, as
    // it would after a restart.
    setenv(kSpinCount, kChosenSpins, 1);
    origin = Origin::kChosen;
    return;
  }
  if (std::getenv(kChosenMark)) {
    unsetenv(kChosenMark);
    origin = Origin::kChosen;
    return;
  }
  if (std::getenv(kPolicy) || std::getenv(kSpinCount)) return;
  setenv(kSpinCount, kChosenSpins, 1);
  setenv(kChosenMark, "1", 1);
  execv("/proc/self/exe", argv);
  // Not restarted: the runtime keeps the policy it read at load time.
  unsetenv(kSpinCount);
  unsetenv(kChosenMark);
  origin = Origin::kRestartFailed;
}

std::string wait_policy_description() {
  if (origin == Origin::kRestartFailed)
    return std::string("waiting threads spin for a while before they sleep (the OpenMP default: the "
                       "program could not restart itself with ") +
           kSpinCount + "=" + kChosenSpins + ")";
  const char* policy = std::getenv(kPolicy);
  const char* spin = std::getenv(kSpinCount);
  if (origin == Origin::kChosen && spin && !policy)
    return std::string("waiting threads spin briefly, then sleep (") + kSpinCount + "=" + spin + ", set by varn)";
  if (!policy && !spin) return "waiting threads spin for a while before they sleep (the OpenMP default)";
  std::string settings;
  if (policy) settings = std::string(kPolicy) + "=" + policy;
  if (spin) settings += std::string(settings.empty() ? "" : " and ") + kSpinCount + "=" + spin;
  return "waiting threads follow " + settings + " as set in the environment";
}
