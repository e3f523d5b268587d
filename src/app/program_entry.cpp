#include "app/program_entry.h"

#include <cstdio>

#include "app/option.h"
#include "base/log.h"

int varn_main(int argc, char* argv[]) {
  try {
    option(argc, argv);
  } catch (const std::exception& e) {
    terminate_with_message(e.what());
  }
  return 0;
}
