#include "app/option_warnings.h"

#include <string>

#include "app/option_walk.h"
#include "base/cis_window.h"
#include "base/log.h"

void warn_about_options(const Settings& s, int argc, char** argv) {
  if (!asks_for_module(argc, argv)) {
    const std::string wide = wide_cis_window_warning(s.cis_wind, "Kb", 1000);
    if (!wide.empty()) logprintf("%s", wide.c_str());
  }
}
