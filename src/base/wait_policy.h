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
// loaded, before main: so the spin count is set by restarting the program
// with it in the environment. The restart is done as early as it can be,
// before the shared libraries' initialisers (OpenBLAS's among them) have
// run, so that the first process loads the libraries but starts none of
// them; the program's own call at the start of main only finishes it.
#pragma once

#include <string>

// Called before any initialiser of the program or its libraries (from the
// executable's preinit array, with the process's arguments and environment
// as the loader passes them): when the environment names neither
// OMP_WAIT_POLICY nor GOMP_SPINCOUNT, replaces the process by the program
// itself with GOMP_SPINCOUNT=3000 and the restart's mark added, and does not
// return. Returns at once otherwise, or when the restart fails.
void restart_before_initialisers(int argc, char** argv, char** envp);

// The first call of main: takes the restart's mark out of the environment
// of a restarted run. Where no restart was made and neither OMP_WAIT_POLICY
// nor GOMP_SPINCOUNT is set (a program without the early call, or the early
// restart failed) replaces the process by the program itself (same process,
// same arguments) with GOMP_SPINCOUNT=3000 in its environment, and does not
// return; not tried again after a failed early restart. Returns at once
// otherwise, or when the restart fails (the run then goes on with the
// runtime's default).
void restart_with_short_waiting(char* argv[]);

// For the log: how the run's waiting threads behave and who chose it.
std::string wait_policy_description();
