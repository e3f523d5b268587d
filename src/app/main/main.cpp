#include "app/program_entry.h"
#include "base/wait_policy.h"

// The wait policy's restart, before the libraries' initialisers run.
__attribute__((section(".preinit_array"), used)) static void (*const restart_early)(int, char**, char**) =
    restart_before_initialisers;

int main(int argc, char* argv[]) { return varn_main(argc, argv); }
