/*
 * Rewrites the present cells of a loaded value matrix in place, either by ranking each probe or by
 * adding an effect or noise. The ranking and noise paths copy a probe's present cells together
 * with their positions, compute from the copy and write the results back through those positions,
 * so missing and excluded cells keep their values. Ranking runs probes in parallel because each
 * one touches only its own row. The noise path is serial: one deviate sequence carries its state
 * from probe to probe, so its results depend on the probe order.
 */
#include "omics/analyses/probe_transforms.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/classic_distributions.h"
#include "base/list_files.h"
#include "base/log.h"
#include "base/progress.h"
#include "base/vector_utils.h"
#include "omics/analyses/simulation_seed.h"
#include "omics/data/phenotypes.h"
#include "stats/ranks_qvalues.h"

namespace EFILE {

namespace {

void show_progress(int64_t k, int64_t total) {
  progress_printf("%3.0f%%\r", 100.0 * static_cast<double>(k) / static_cast<double>(total));
}

// Rows are indi_count cells apart, excluded individuals included. The cast widens the index before
// the multiplication, so the offset of a late probe does not overflow 32 bits.
double* probe_row(eInfo* info, int32_t p) {
  return info->values.data() + static_cast<uint64_t>(p) * info->indi_count;
}

// The present values of a probe over the included individuals, with the
// table rows they came from.
void collect_present(const double* row, const std::vector<int32_t>& keep, std::vector<double>& values,
                     std::vector<int32_t>& rows) {
  values.clear();
  rows.clear();
  for (int32_t i : keep)
    if (is_present(row[i])) {
      values.push_back(row[i]);
      rows.push_back(i);
    }
}

// Adds each included individual's effect (trait 0 of indi_pheno) to the
// present cells of the probe rows listed.
void add_individual_effects(eInfo* info, const std::vector<int32_t>& probe_rows) {
  for (int32_t p : probe_rows) {
    double* row = probe_row(info, p);
    for (int32_t i : info->indi_keep)
      if (is_present(row[i])) row[i] += info->indi_pheno[i];
  }
}

}  // namespace

void rintprobe(eInfo* info) {
  logprintf("\nRank-Based Inverse Normal Transformation for each probe...\n");
  const int64_t total = static_cast<int64_t>(info->probe_keep.size());
  // Probes are transformed in parallel in batches; the progress line is
  // shown before each batch (before each probe on one thread).
  const int threads = omp_get_max_threads();
  const int64_t batch = threads <= 1 ? 1 : 64 * static_cast<int64_t>(threads);
  for (int64_t start = 0; start < total; start += batch) {
    show_progress(start, total);
    const int64_t end = std::min(total, start + batch);
#pragma omp parallel for schedule(static)
    for (int64_t k = start; k < end; ++k) {
      double* row = probe_row(info, info->probe_keep[k]);
      std::vector<double> values, ranks;
      std::vector<int32_t> rows;
      collect_present(row, info->indi_keep, values, rows);
      if (values.empty()) continue;
      getRank2R(values, ranks);
      const double n = static_cast<double>(values.size());
      // Subtracting 0.5 keeps the probability strictly between 0 and 1, where the quantile is
      // finite. Values 5, 9, 9 have ranks 1, 2.5, 2.5 and become the quantiles of 0.167, 0.667 and
      // 0.667.
      for (std::size_t t = 0; t < values.size(); ++t) row[rows[t]] = qnorm((ranks[t] - 0.5) / n, true);
    }
  }
  logprintf("%ld probes have been normalised.\n", static_cast<long>(total));
}

void addEnvEff(eInfo* info, const char* eff_probe, const char* eff_file, int seed) {
  if (eff_file) {
    // Must run before the effects are added: it fills indi_pheno and narrows indi_keep, which the
    // adding loop walks.
    read_phen(info, eff_file, nullptr, false);
    std::vector<int32_t> rows;
    if (eff_probe) {
      logprintf("\nAdjusting the specified probes from file %s by adding environmental effect from "
                "file %s ...\n",
                eff_probe, eff_file);
      std::vector<std::string> ids;
      read_msglist(eff_probe, ids, "probes");
      for (const std::string& id : ids) {
        auto it = info->probe_index.find(id);
        // A listed ID that the index lacks is skipped and does not enter the logged count.
        if (it != info->probe_index.end()) rows.push_back(it->second);
      }
      std::sort(rows.begin(), rows.end());
      logprintf("%ld probes are included.\n", static_cast<long>(rows.size()));
    } else {
      logprintf("\nAdjusting all the probes by adding environmental effect from file %s ...\n",
                eff_file);
      rows = info->probe_keep;
    }
    add_individual_effects(info, rows);
    logprintf("%ld probes have been adjusted.\n", static_cast<long>(rows.size()));
    return;
  }

  logprintf("\nAdjusting probes by adding normal distributed environmental effect with the mean as 0 "
            "and the sd as the one of the corresponding probe...\n");
  const int64_t total = static_cast<int64_t>(info->probe_keep.size());
  std::vector<double> values;
  std::vector<int32_t> rows;
  // One sequence for the whole run: a generator started afresh per probe
  // from the clock gave every probe handled in the same second the same
  // deviates.
  NoiseDeviates deviates(positive_seed(seed));
  for (int64_t k = 0; k < total; ++k) {
    show_progress(k, total);
    double* row = probe_row(info, info->probe_keep[k]);
    collect_present(row, info->indi_keep, values, rows);
    const double sd = std::sqrt(var(values));
    // Each present cell uses up one deviate, so a change in one probe's missing cells shifts the
    // noise of all later probes.
    for (std::size_t t = 0; t < values.size(); ++t) row[rows[t]] = values[t] + deviates.next() * sd;
  }
  logprintf("%ld probes have been adjusted.\n", static_cast<long>(total));
}

// ---- noise deviates ----

namespace {
constexpr uint64_t kModulus = 2147483647;
constexpr uint64_t kMultiplier = 16807;
}  // namespace

NoiseDeviates::NoiseDeviates(int seed) {
  // A positive seed wraps modulo 2^64 before the reduction, and 2^64 leaves remainder 4: seed 5
  // starts at 4 - 5 = -1, that is 2147483646.
  state_ = static_cast<uint64_t>(-static_cast<int64_t>(seed)) % kModulus;
  // Zero would reproduce itself at every step; seed 4 is one that lands here.
  if (state_ == 0) state_ = 1;
}

uint64_t NoiseDeviates::step() {
  state_ = (state_ * kMultiplier) % kModulus;
  return state_;
}

double NoiseDeviates::uniform() {
  const double x1 = static_cast<double>(step());
  const double x2 = static_cast<double>(step());
  constexpr double kSpan = 2147483646.0;
  const double u = ((x1 - 1) + (x2 - 1) * kSpan) / (kSpan * kSpan);
  // The largest quotient lies closer to 1 than a double can resolve and rounds to 1, so it is
  // pulled back to keep the result below 1.
  return u >= 1 ? std::nextafter(1.0, 0.0) : u;
}

double NoiseDeviates::next() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  double a, b, r;
  do {
    a = 2 * uniform() - 1;
    b = 2 * uniform() - 1;
    r = a * a + b * b;
  } while (r > 1 || r == 0);
  // The loop has excluded r = 0, where the logarithm is infinite. For a = 0.3, b = 0.4, r is 0.25
  // and m about 3.33: 1.33 is returned now and 1.00 on the next call.
  const double m = std::sqrt(-2 * std::log(r) / r);
  spare_ = a * m;
  has_spare_ = true;
  return b * m;
}

}  // namespace EFILE
