/*
 * Draws a random set of probes whose pairwise squared correlation stays within a limit and writes
 * their ids, each with a simulated normal effect if asked. The driver loads the data, seeds the C
 * library's generator and hands over to the sampler, which proposes one included probe per attempt
 * and compares it with those already accepted. The generator's state is global, so seeding must
 * come before sampling for a seed to repeat a selection.
 */
#include "omics/analyses/independent_probes.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "base/random_numbers.h"
#include "base/text_utils.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/simulation_seed.h"
#include "omics/data/loading.h"
#include "stats/simple_regression.h"

namespace EFILE {

int32_t uniform_index(int32_t m) {
  const uint64_t range = static_cast<uint64_t>(RAND_MAX) + 1;
  const uint64_t size = static_cast<uint64_t>(m);
  // With RAND_MAX 32767 and m = 10, range is 32768 and limit 32760, so draws 32760 to 32767 are
  // repeated and each remainder keeps 3276 sources. The 64-bit type keeps RAND_MAX + 1 from
  // overflowing an int.
  const uint64_t limit = range - range % size;
  uint64_t r;
  do {
    r = static_cast<uint64_t>(std::rand());
  } while (r >= limit);
  return static_cast<int32_t>(r % size);
}

double probe_pair_rsq(const eInfo& info, int32_t candidate, int32_t chosen) {
  const double* a = info.values.data() + static_cast<uint64_t>(candidate) * info.indi_count;
  const double* b = info.values.data() + static_cast<uint64_t>(chosen) * info.indi_count;
  std::vector<double> y, x;
  for (int32_t i : info.indi_keep)
    if (is_present(a[i]) && is_present(b[i])) {
      y.push_back(a[i]);
      x.push_back(b[i]);
    }
  std::vector<double> rst;
  reg(y, x, rst, false);
  return rst[3];
}

std::vector<int32_t> sample_independent_probes(const eInfo& info, int n_probes, double max_rsq) {
  const int32_t m = static_cast<int32_t>(info.probe_keep.size());
  // The limit follows the individuals, not the probes: a few individuals
  // cannot carry many mutually uncorrelated probes.
  const long limit = static_cast<long>(std::ceil(1.5 * static_cast<double>(info.indi_keep.size())));
  std::vector<int32_t> chosen;
  std::set<std::string> chosen_ids;
  long attempts = 0;
  while (static_cast<int>(chosen.size()) < n_probes) {
    const int32_t pos = uniform_index(m);
    const int32_t row = info.probe_keep[pos];
    bool passes = true;
    // `chosen` holds positions in probe_keep, so each is mapped to its table row first. A varying
    // probe drawn again has r2 1 with itself and fails here; the id set below catches repeats when
    // this test is off.
    if (max_rsq < 1)
      for (int32_t c : chosen)
        if (probe_pair_rsq(info, row, info.probe_keep[c]) > max_rsq) passes = false;
    if (passes) {
      if (chosen_ids.insert(info.probe_id[row]).second)
        chosen.push_back(pos);
      else
        logprintf("OOPS: The same probe was picked up. Resample again. \n");
    }
    ++attempts;
    // Tested before the limit, so a draw that completes the set on the last attempt still counts.
    // With 10 individuals the limit is 15, and a 16th attempt ends the run unless it completes the
    // set.
    if (static_cast<int>(chosen.size()) == n_probes) break;
    if (attempts > limit) {
      logprintf("ERROR: total probe number is too small or independent probes to extract are too "
                "many. \n");
      fatal("Please loosen the input correlation R-squer to have another try. \n");
    }
  }
  return chosen;
}

void extract_inden_probes(const char* out, const char* befile, int n_probes, double ld_rsq,
                          int seed, ProbeSelection probes, IndividualLists indi, bool add_effects) {
  eInfo info;
  init_einfo(&info);
  if (!befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --befile.\n");
  OmicsInput input;
  input.befile = befile;
  load_omics_data(&info, input, probes, indi, DataTypeSwitches{});
  // An empty list would make uniform_index divide by zero.
  if (info.probe_keep.empty()) fatal("Error: no probe is included to draw from.\n");
  if (info.indi_keep.empty()) fatal("Error: no individual is included.\n");

  // The clock seed is negative; taken unsigned, as srand takes it.
  std::srand(static_cast<unsigned>(seed));
  const std::vector<int32_t> chosen = sample_independent_probes(info, n_probes, ld_rsq);

  std::vector<double> effects;
  if (add_effects) {
    int draws = normal_generator_seed(seed);
    // Effects are drawn after the selection is complete, so asking for them does not change which
    // probes are chosen.
    for (std::size_t k = 0; k < chosen.size(); ++k) effects.push_back(gasdev(draws));
  }
  TableWriter list(out, "", {"Open error %s\n", "ERROR: in writing file %s .\n"});
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const std::string& id = info.probe_id[info.probe_keep[chosen[k]]];
    list.write_line(add_effects ? id + "\t" + atos(effects[k]) + "\n" : id + "\n");
  }
  list.commit();
  logprintf("%ld probes have been saved in file %s.\n", static_cast<long>(chosen.size()), out);
}

}  // namespace EFILE
