#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/program_entry.h"
#include "base/wait_policy.h"

// The wait policy's choice, before the libraries' initialisers run.
__attribute__((section(".preinit_array"), used)) static void (*const choose_early)(int, char**, char**) =
    choose_before_initialisers;

// The process's getenv, for the program and its libraries alike (the
// executable's definition comes before the C library's): the C library's
// lookup, and on a miss the wait policy's chosen value, which is how the
// OpenMP runtime takes the spin count while it is loaded.
extern "C" char* getenv(const char* name) noexcept {
  if (!environ || name[0] == '\0') return nullptr;
  const std::size_t length = std::strlen(name);
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  return const_cast<char*>(chosen_environment_value(name));
}

int main(int argc, char* argv[]) { return varn_main(argc, argv); }
