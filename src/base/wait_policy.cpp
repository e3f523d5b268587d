#include "base/wait_policy.h"

#include <unistd.h>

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
constexpr const char* kChosenSpins = "3000";

enum class Origin { kEnvironment, kChosen, kRestartFailed };
Origin origin = Origin::kEnvironment;

}  // namespace

void restart_with_short_waiting(char* argv[]) {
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
