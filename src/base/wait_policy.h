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
// with it in the environment.
#pragma once

#include <string>

// The first call of main: when neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT
// is set, replaces the process by the program itself (same process, same
// arguments) with GOMP_SPINCOUNT=3000 in its environment, and does not
// return. Returns at once otherwise, or when the restart fails (the run then
// goes on with the runtime's default).
void restart_with_short_waiting(char* argv[]);

// For the log: how the run's waiting threads behave and who chose it.
std::string wait_policy_description();
