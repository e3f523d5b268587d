#include "app/option_warnings.h"

#include <set>
#include <string>

#include "app/dispatch.h"
#include "app/option_rows.h"
#include "base/cis_window.h"
#include "base/log.h"

namespace {

// Whether any of `settings` lies within one of `places`.
bool within_any(const std::vector<SettingRef>& settings, const std::vector<SettingRef>& places) {
  for (const SettingRef& s : settings)
    for (const SettingRef& p : places)
      if (p.covers(s)) return true;
  return false;
}

// Whether the option asks for an analysis of the priority order.
bool asks_for_an_analysis(const std::vector<SettingRef>& written) {
  for (const DispatchStep& step : dispatch_steps())
    if (within_any(written, step.asks)) return true;
  return false;
}

// The options `given` that the chosen step does not read, one line each.
void warn_about_unread_options(const DispatchStep& chosen, const SettingReads& reads,
                               const std::vector<GivenOption>& given) {
  // The analysis is named by the first option that asks for it.
  const char* runs = "the analysis that runs";
  for (const GivenOption& g : given)
    if (g.row && within_any(written_settings(*g.row), chosen.asks)) {
      runs = g.name;
      break;
    }
  std::set<std::string> warned;
  for (const GivenOption& g : given) {
    if (g.row && g.row->every_run) continue;
    const std::vector<SettingRef> written =
        g.row ? written_settings(*g.row) : std::vector<SettingRef>{};
    if (within_any(written, reads.refs) || !warned.insert(g.name).second) continue;
    if (asks_for_an_analysis(written))
      logprintf("Warning: %s asks for a second analysis, which does not run: a run makes one "
                "analysis, here %s.\n",
                g.name, runs);
    else
      logprintf("Warning: %s is not read by %s; it has no effect on this run.\n", g.name, runs);
  }
}

}  // namespace

void warn_about_options(const Settings& s, const std::vector<GivenOption>& given) {
  const DispatchStep* chosen = chosen_step(s);
  if (!chosen || !chosen->reads) return;
  const SettingReads reads = step_reads(*chosen);
  if (reads.covers(setting_ref(&Settings::cis_wind))) {
    const std::string wide = wide_cis_window_warning(s.cis_wind, "Kb", 1000);
    if (!wide.empty()) logprintf("%s", wide.c_str());
  }
  warn_about_unread_options(*chosen, reads, given);
}
