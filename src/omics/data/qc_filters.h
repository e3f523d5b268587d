// Quality-control filters over the included probes and individuals (they
// narrow the keep lists and name maps, never compacting the tables), the
// beta / M-value conversions and the per-probe means and variances.
#pragma once

#include <cstdint>

#include "omics/data/einfo.h"

namespace EFILE {

// Keeps the probes whose sample standard deviation is at least `sd_min`.
void std_probe_filtering(eInfo* info, double sd_min);
// Keeps the probes whose mean lies strictly between the two beta thresholds
// (converted to M-values for M-value data).
void filtering_constitutive_probes(eInfo* info, double upper, double lower);
// Remove the probes whose share of missing (or zero) values among the
// included individuals exceeds `max_ratio`, listing them in "rm.probe.list".
void filtering_with_missingratio(eInfo* info, double max_ratio);
void filtering_with_zeroratio(eInfo* info, double max_ratio);
// Removes the individuals whose share of missing values among the included
// probes exceeds `max_ratio`, listing them in "rm.indi.list".
void filtering_indi_missingratio(eInfo* info, double max_ratio);
// Filters probes (method 0), or probes then individuals (method 1), by the
// detection p-values of `file` (tefile layout).
void filtering_with_detpval(eInfo* info, const char* file, double p_threshold, double ratio_probe,
                            double ratio_individual, int method, bool no_fid);

// Convert every present value between beta values and M-values.
void beta_2_m(eInfo* info);
void m_2_beta(eInfo* info);

// Present-value count, mean and sum of squared deviations from that mean of
// one probe row over the included individuals (mean and sum 0 when no value
// is present).
struct ProbeStats {
  uint64_t present = 0;
  double mean = 0;
  double ss = 0;
};
ProbeStats probe_stats(const eInfo* info, uint64_t row);

// Fills probe_mean and/or probe_var for every table row over the included
// individuals' present values; a row without a present value gets a missing
// mean (1e10), one with fewer than two a missing variance.
void cal_var_mean(eInfo* info, bool mean, bool variance);

// The M-value of a beta value (0 and 1 are clamped; outside [0, 1] gives a
// missing value), and the beta value of an M-value.
double beta_to_m_value(double beta);
double m_to_beta_value(double m);

}  // namespace EFILE
