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
constexpr char kSpinEntry[] = "GOMP_SPINCOUNT=3000";
constexpr const char* kChosenSpins = kSpinEntry + sizeof("GOMP_SPINCOUNT");
constexpr char kMarkEntry[] = "VARN_WAIT_POLICY_CHOSEN=1";

enum class Origin { kEnvironment, kChosen, kRestartFailed };
Origin origin = Origin::kEnvironment;
// Whether the early restart was tried and failed (a constant-initialised
// flag: it is set before any initialiser of the program has run).
bool early_restart_failed = false;

// Whether the entry "NAME=value" names `name`. Plain code: the early
// restart runs before the C library has set up its environment functions.
bool names(const char* entry, const char* name) {
  while (*name && *entry == *name) {
    ++entry;
    ++name;
  }
  return *name == '\0' && *entry == '=';
}

}  // namespace

void restart_before_initialisers(int /*argc*/, char** argv, char** envp) {
  if (!argv || !envp) return;
  std::size_t count = 0;
  for (; envp[count]; ++count)
    if (names(envp[count], kChosenMark) || names(envp[count], kPolicy) || names(envp[count], kSpinCount))
      return;
  // The environment plus the spin count and the mark, on the stack: nothing
  // of the process is initialised yet, and execve replaces it.
  char** env = static_cast<char**>(__builtin_alloca((count + 3) * sizeof(char*)));
  for (std::size_t k = 0; k < count; ++k) env[k] = envp[k];
  env[count] = const_cast<char*>(kSpinEntry);
  env[count + 1] = const_cast<char*>(kMarkEntry);
  env[count + 2] = nullptr;
  execve("/proc/self/exe", argv, env);
  early_restart_failed = true;
}

void restart_with_short_waiting(char* argv[]) {
  if (std::getenv(kChosenMark)) {
    unsetenv(kChosenMark);
    origin = Origin::kChosen;
    return;
  }
  if (std::getenv(kPolicy) || std::getenv(kSpinCount)) return;
  // The early restart failed already: trying again here would fail alike.
  if (!early_restart_failed) {
    setenv(kSpinCount, kChosenSpins, 1);
    setenv(kChosenMark, "1", 1);
    execv("/proc/self/exe", argv);
    // Not restarted: the runtime keeps the policy it read at load time.
    unsetenv(kSpinCount);
    unsetenv(kChosenMark);
  }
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
