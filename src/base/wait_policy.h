// What the OpenMP threads do while they wait for work. The runtime's
// default spins for a while before a thread sleeps, and the OpenMP build of
// OpenBLAS waits the same way between its calls: on a machine whose cores
// other processes also use, the spinning threads take the turns of the
// threads that have work, and a run on many threads becomes slower than on
// one. Sleeping at once (the passive policy) costs a wake-up at every
// hand-over instead, which slows a run of many short parallel steps on an
// idle machine. The program therefore has waiting threads spin briefly
// (GOMP_SPINCOUNT=3000, some tens of microseconds) and then sleep, unless
// the user chose a policy (OMP_WAIT_POLICY) or a spin count
// (GOMP_SPINCOUNT). The runtime reads both once, while the program is
// loaded, before main, through getenv: the program's own getenv (which the
// libraries' calls reach, as the executable's symbols come first) answers
// the runtime's question for the spin count with the chosen value, and main
// then puts the same entry in the environment. Where the runtime did not ask
// through it, the program restarts itself with the entry in its
// environment instead.
#pragma once

#include <string>

// Called before any initialiser of the program or its libraries (from the
// executable's preinit array, with the process's arguments and environment
// as the loader passes them): when the environment names neither
// OMP_WAIT_POLICY nor GOMP_SPINCOUNT (nor the restart's mark), has
// `chosen_environment_value` answer for GOMP_SPINCOUNT until main.
void choose_before_initialisers(int argc, char** argv, char** envp);

// For the program's getenv, on a name the environment does not hold: the
// chosen spin count ("3000") for GOMP_SPINCOUNT while the choice made
// before the initialisers stands, noting that the runtime took it; null
// otherwise.
const char* chosen_environment_value(const char* name);

// The first call of main. After a choice that the runtime took, puts
// GOMP_SPINCOUNT=3000 in the environment. Takes the restart's mark out of
// the environment of a restarted run. Where the runtime did not take the
// choice, or no choice was made and neither OMP_WAIT_POLICY nor
// GOMP_SPINCOUNT is set (a program without the early call), replaces the
// process by the program itself (same process, same arguments) with
// GOMP_SPINCOUNT=3000 and the restart's mark in its environment, and does
// not return. Returns at once otherwise, or when the restart fails (the run
// then goes on with the runtime's default).
void restart_with_short_waiting(char* argv[]);

// For the log: how the run's waiting threads behave and who chose it.
std::string wait_policy_description();
