/*
 * Narrows the included probes and individuals of a data set by the quality of their values, and
 * converts methylation values between the beta and m scales. The filters leave the value matrix as
 * it is: they shrink probe_keep or indi_keep together with the matching index, so table rows stay
 * valid. Filters built on probes_passing compute flags in parallel first and apply them afterwards
 * through keep_passing_probes. Ratios are taken over the current inclusion lists, so the order of
 * the filters can change the outcome. probe_stats reads from the loaded matrix or the stream,
 * while the ratio filters and conversions work on the loaded matrix directly.
 */
#include "omics/data/qc_filters.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/list_files.h"
#include "base/log.h"
#include "base/memory_budget.h"
#include "base/parallel_errors.h"
#include "base/progress.h"
#include "base/text_utils.h"
#include "omics/data/probe_stream.h"
#include "omics/data/text_layouts.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

constexpr const char* kRmProbeList = "rm.probe.list";
constexpr const char* kRmIndiList = "rm.indi.list";

// A filter that leaves no probe (or no individual) ends the run naming its
// option and value, as the selections do: nothing is left to analyse. One
// task of a split run whose slice of probes is filtered away writes its
// (empty) share of the whole instead.
std::string option_value(const char* option, double value) {
  char text[64];
  // With %g the value reads much as it was typed: 0.05 gives "0.05", not "0.050000".
  std::snprintf(text, sizeof text, "%s %g", option, value);
  return text;
}
void require_left(const eInfo* info, std::size_t left, const char* what,
                  const std::string& filter) {
  if (left == 0 && !info->task_slice) fatal("Error: no %s is left after %s.\n", what, filter.c_str());
}

// Per included probe (probe_keep order): whether it passes `test`. A test
// that throws (a value the data set's stream refuses) ends the run after the
// loop with the error of the earliest probe.
template <typename Test>
std::vector<char> probes_passing(const eInfo* info, Test test) {
  const int64_t count = static_cast<int64_t>(info->probe_keep.size());
  // One char per probe lets threads write neighbouring flags independently; the packed bits of a
  // vector<bool> would race.
  std::vector<char> pass(static_cast<std::size_t>(count), 0);
  ParallelErrors errors;
#pragma omp parallel for schedule(static)
  for (int64_t j = 0; j < count; ++j) {
    // Only probes after a recorded failure are skipped. Earlier ones still run, so the error
    // reported does not depend on thread timing.
    if (errors.failed_before(j)) continue;
    try {
      pass[j] = test(static_cast<uint64_t>(info->probe_keep[j])) ? 1 : 0;
    } catch (const std::exception& e) {
      errors.record_at(j, e.what());
    }
  }
  errors.terminate_if_failed();
  return pass;
}

// Makes probe_keep the passing probes, in order, and rebuilds probe_index
// from them; returns the number kept.
long keep_passing_probes(eInfo* info, const std::vector<char>& pass) {
  // The flags are matched to probe_keep by position, so they must come from the current
  // probe_keep, and they are spent once this function has replaced it.
  std::vector<int32_t> kept;
  info->probe_index.clear();
  for (std::size_t j = 0; j < pass.size(); ++j) {
    if (!pass[j]) continue;
    const int32_t p = info->probe_keep[j];
    kept.push_back(p);
    info->probe_index.emplace(info->probe_id[p], p);
  }
  info->probe_keep.swap(kept);
  return static_cast<long>(info->probe_keep.size());
}

// Must run before keep_passing_probes, because it looks the failing probes up by their position in
// the old probe_keep.
std::vector<std::string> failing_probe_ids(const eInfo* info, const std::vector<char>& pass) {
  std::vector<std::string> ids;
  for (std::size_t j = 0; j < pass.size(); ++j)
    if (!pass[j]) ids.push_back(info->probe_id[info->probe_keep[j]]);
  return ids;
}

// The frame of the two ratio filters of probes: count the matching values of
// each probe, list and remove the probes whose ratio exceeds the maximum.
template <typename Match>
void filter_probes_by_ratio(eInfo* info, double max_ratio, Match match, const char* done_message,
                            const char* option) {
  // The denominator is the number of included individuals, whether or not they have a value for
  // the probe. With nobody included the ratio is 0/0, which fails the comparison, so the probes
  // are removed.
  const double n = static_cast<double>(info->indi_keep.size());
  const long before = static_cast<long>(info->probe_keep.size());
  std::vector<char> pass = probes_passing(info, [info, n, max_ratio, &match](uint64_t p) {
    // Rows of the matrix span all indi_count individuals of the table, so the included ones are
    // picked out through indi_keep.
    const double* row = info->values.data() + p * info->indi_count;
    uint64_t count = 0;
    for (int32_t i : info->indi_keep)
      if (match(row[i])) ++count;
    // A ratio equal to the maximum passes: with 100 individuals and a maximum of 0.05, 5 matches
    // keep the probe and 6 remove it.
    return static_cast<double>(count) / n <= max_ratio;
  });
  std::vector<std::string> removed = failing_probe_ids(info, pass);
  if (!removed.empty()) {
    write_msglist(kRmProbeList, removed);
    logprintf("%ld probes to remove have been saved in file %s.\n", static_cast<long>(removed.size()),
              kRmProbeList);
  }
  const long left = keep_passing_probes(info, pass);
  // done_message serves as the format string, so a caller's text must take %ld, %ld, %f and %ld in
  // this order: removed, before, maximum, left.
  logprintf(done_message, before - left, before, max_ratio, left);
  require_left(info, static_cast<std::size_t>(left), "probe", option_value(option, max_ratio));
}

// Maps a beta threshold to the m scale: 0.8 gives log2(4) = 2 and 0.2 gives -2. A threshold of 1
// becomes plus infinity and 0 minus infinity, which then exclude no finite mean.
double m_threshold(double t) { return std::log2(t / (1 - t)); }


}  // namespace

double beta_to_m_value(double beta) {
  if (beta == 0) return std::log2(1e-300);
  if (beta == 1) return std::log2(9999999171.59636);
  // Written as a negation so that NaN, which fails both comparisons, also becomes missing along
  // with values outside the range.
  if (!(beta > 0 && beta < 1)) return MISSING_VALUE;
  return std::log2(beta / (1 - beta));
}

// The inverse of the logit: m = 2 gives 4 / 5 = 0.8. A very negative m lets 2^m underflow to 0,
// which gives a beta of 0 without special care.
double m_to_beta_value(double m) {
  const double e = std::exp2(m);
  // Above about 1024, 2^m overflows and the quotient would be inf / inf.
  if (std::isinf(e)) return 1.0;
  return e / (1 + e);
}

// Uses the sample standard deviation, with present - 1 as divisor: the values 1, 2, 3 have squared
// deviations summing to 2 and so a deviation of 1. A deviation equal to sd_min is kept.
void std_probe_filtering(eInfo* info, double sd_min) {
  logprintf("Excluding sites with low variance (std < %f)...\n", sd_min);
  const long before = static_cast<long>(info->probe_keep.size());
  const bool nobody = info->indi_keep.empty();
  std::vector<char> pass = probes_passing(info, [info, sd_min, nobody](uint64_t p) {
    // Gives the same answer as the formula below for a probe without values, where 0 / -1 has the
    // root -0.0: it passes only if sd_min is zero or negative.
    if (nobody) return -0.0 >= sd_min;
    ProbeStats s = probe_stats(info, p);
    const double sd = std::sqrt(s.ss / (static_cast<double>(s.present) - 1));
    // A single present value gives 0 / 0, and the comparison with NaN is false, so such a probe is
    // removed whatever sd_min is.
    return sd >= sd_min;
  });
  const long left = keep_passing_probes(info, pass);
  logprintf("%ld of %ld sites are Excluded with low variance (std < %f) and %ld sites left.\n",
            before - left, before, sd_min, left);
  require_left(info, static_cast<std::size_t>(left), "probe", option_value("--sd-min", sd_min));
}

void filtering_constitutive_probes(eInfo* info, double upper, double lower) {
  // Built before the thresholds may be converted, so that the error about an empty result quotes
  // the option values as the user gave them.
  const std::string thresholds =
      option_value("--upper-beta", upper) + " " + option_value("--lower-beta", lower);
  if (info->value_type == 0) {
    logprintf("Excluding constitutively methylated/unmethylated sites with upper beta threshold %f "
              "and lower beta threshold %f ...\n",
              upper, lower);
  } else if (info->value_type == 1) {
    logprintf("The data input are of methylation m-values.\n Transfering beta thresholds to m "
              "thresholds...\n");
    // The logit is increasing, so the converted pair keeps its order. It is compared with the mean
    // of the m-values, which is not the logit of the mean beta.
    upper = m_threshold(upper);
    lower = m_threshold(lower);
    logprintf("Excluding constitutively methylated/unmethylated sites with upper m threshold %f and "
              "lower m threshold %f ...\n",
              upper, lower);
  } else {
    fatal("ERROR: No methylation data found.\n");
  }
  const long before = static_cast<long>(info->probe_keep.size());
  std::vector<char> pass = probes_passing(info, [info, upper, lower](uint64_t p) {
    ProbeStats s = probe_stats(info, p);
    // Without present values there is no mean to judge, so the probe stays.
    if (s.present == 0) return true;
    // Both bounds are strict: with 0.2 and 0.8 on beta-values, a probe whose mean is exactly 0.8
    // is excluded.
    return lower < s.mean && s.mean < upper;
  });
  const long left = keep_passing_probes(info, pass);
  logprintf("%ld of %ld sites are Excluded with upper beta threshold %f and lower beta threshold %f "
            "and %ld sites left.\n",
            before - left, before, upper, lower, left);
  require_left(info, static_cast<std::size_t>(left), "probe", thresholds);
}

void filtering_with_missingratio(eInfo* info, double max_ratio) {
  logprintf("Excluding probes with missing rate over %f ...\n", max_ratio);
  filter_probes_by_ratio(info, max_ratio, [](double v) { return !is_present(v); },
                         "%ld of %ld probes are excluded with a missing value threshold (%f) and "
                         "%ld sites left.\n",
                         "--missing-ratio-probe");
}

void filtering_with_zeroratio(eInfo* info, double max_ratio) {
  logprintf("Excluding probes with zero count rate over %f ...\n", max_ratio);
  // Missing values still count in the denominator: 4 zeros and 5 missing values among 10
  // individuals give a ratio of 0.4, not 0.8.
  filter_probes_by_ratio(info, max_ratio, [](double v) { return v == 0; },
                         "%ld of %ld probes are excluded with a zero count ratio threshold (%f) and "
                         "%ld probes left.\n",
                         "--zero-ratio-probe");
}

// The rate is taken over the probes still included, so a probe filter that ran earlier changes
// both the counts and the denominator.
void filtering_indi_missingratio(eInfo* info, double max_ratio) {
  logprintf("Excluding individuals with missing rate over %f ...\n", max_ratio);
  const std::size_t nk = info->indi_keep.size();
  const double N = static_cast<double>(info->probe_keep.size());
  std::vector<uint64_t> missing(nk, 0);
  // The matrix is stored probe by probe, so the outer loop goes over probes to read memory in
  // order; missing[k] belongs to position k of indi_keep, not to a table column.
  for (int32_t p : info->probe_keep) {
    const double* row = info->values.data() + static_cast<uint64_t>(p) * info->indi_count;
    for (std::size_t k = 0; k < nk; ++k)
      if (!is_present(row[info->indi_keep[k]])) ++missing[k];
  }
  std::vector<std::string> removed;
  std::vector<int32_t> kept;
  for (std::size_t k = 0; k < nk; ++k) {
    const int32_t i = info->indi_keep[k];
    // A rate equal to the maximum is kept. With no probe included the ratio is 0/0, the test fails
    // and the individual is removed.
    if (static_cast<double>(missing[k]) / N <= max_ratio)
      kept.push_back(i);
    else
      removed.push_back(info->indi_fid[i] + "\t" + info->indi_iid[i]);
  }
  if (!removed.empty()) {
    write_msglist(kRmIndiList, removed);
    logprintf("%ld individuals to remove have been saved in file %s.\n",
              static_cast<long>(removed.size()), kRmIndiList);
  }
  // The index is rebuilt from the kept individuals before the swap, because afterwards `kept`
  // holds the old list.
  info->indi_index.clear();
  for (int32_t i : kept) info->indi_index.emplace(indi_key(info->indi_fid[i], info->indi_iid[i]), i);
  info->indi_keep.swap(kept);
  logprintf("%ld of %ld individuals are excluded with a missing value threshold (%f) and %ld sites "
            "left.\n",
            static_cast<long>(removed.size()), static_cast<long>(nk), max_ratio,
            static_cast<long>(info->indi_keep.size()));
  require_left(info, info->indi_keep.size(), "individual", option_value("--missing-ratio-indi", max_ratio));
}

// Method 0 removes a probe as soon as one matched individual exceeds the threshold. Method 1
// tolerates a number of failures derived from the two ratios and filters probes first, then
// individuals. With another method the file is still read and checked, but nothing is removed.
void filtering_with_detpval(eInfo* info, const char* file, double p_threshold, double ratio_probe,
                            double ratio_individual, int method, bool no_fid) {
  if (info->file_type != 1) fatal("ERROR: No methylation data found.\n");
  constexpr std::size_t kBufferBytes = 1073741824;
  char* buffer = nullptr;
  // The buffer is charged to the memory budget and holds a line of the file at a time, which has
  // one p-value per individual and can be very long.
  if (!allocReserved(&buffer, kBufferBytes, "Reading Buffer")) TERMINATE();
  FILE* f = open_or_terminate(file, "r");
  logprintf("Reading detection p-values from %s ...\n", file);
  LineReader lines(f, buffer, kBufferBytes, file);

  // Header: family IDs and individual IDs after one leading label each.
  std::vector<std::string> fids, iids;
  read_transposed_header(lines, no_fid, file, fids, iids);
  const std::size_t file_n = iids.size();
  std::vector<std::string> file_keys;
  std::map<std::string, int> file_index;
  for (std::size_t c = 0; c < file_n; ++c) {
    file_keys.push_back(indi_key(fids[c], iids[c]));
    // A repeated individual would leave it open which column applies, so it ends the run.
    if (!file_index.emplace(file_keys.back(), static_cast<int>(c)).second)
      fatal("ERROR: Duplicate individual with FID: %s and IID %s.\n", fids[c].c_str(), iids[c].c_str());
  }

  // File column of each included individual found in the file.
  std::vector<int> columns;
  // Included individuals that the file lacks get no entry, so positions in `columns` do not match
  // positions in indi_keep. They collect no failures and cannot be dropped by method 1.
  for (int32_t i : info->indi_keep) {
    auto it = file_index.find(indi_key(info->indi_fid[i], info->indi_iid[i]));
    if (it != file_index.end()) columns.push_back(it->second);
  }
  const std::size_t n = info->indi_keep.size();
  if (columns.empty())
    fatal("ERROR: No individuals in common between detection p-value file and bod file.\n");
  // Warns only if the overlap is below 20% on both sides: 50 matches between 300 and 400
  // individuals warn, but 50 between 300 and 200 do not, as 50 is at least 40.
  if (columns.size() < 0.2 * n && columns.size() < 0.2 * file_n)
    logprintf("WARNING: Low overlap of individuals between detection p-value file and bod file.\n");
  logprintf("Total %ld individuals are matched between methylation data (%ld individuals) and "
            "detection p-value file (%ld individuals).\n",
            static_cast<long>(columns.size()), static_cast<long>(n), static_cast<long>(file_n));
  if (columns.size() < n) logprintf("Only detection p-values of common individuals are taken into account.\n");

  // Indexed like `columns`, by matched individual, whereas probe_fail below is indexed by table
  // row and so covers probes outside probe_keep as well.
  std::vector<uint64_t> indi_fail(columns.size(), 0);
  std::vector<uint64_t> probe_fail(info->probe_count, 0);
  std::vector<std::string> failed_probes;
  std::vector<std::string_view> tokens;
  unsigned L = 0;
  int matched_probes = 0;
  while (lines.next()) {
    ++L;
    progress_printf("\t%d\r", static_cast<int>(L - 1));
    split_views(lines.line(), lines.length(), tokens);
    // One probe ID plus one value per individual of the file, including those that matched nobody.
    if (tokens.size() != file_n + 1) {
      std::string id = tokens.empty() ? std::string() : std::string(tokens[0]);
      fatal("ERROR: Inconsistent element number found in line %u with probe ID %s .\n", L, id.c_str());
    }
    auto it = info->probe_index.find(std::string(tokens[0]));
    // Lines of probes that are not included are passed over after the field count check, so their
    // values are not parsed.
    if (it == info->probe_index.end()) continue;
    ++matched_probes;
    const int32_t r = it->second;
    bool listed = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Token 0 is the probe ID, so file column 0 is token 1.
      std::string_view token = tokens[columns[c] + 1];
      if (text_layout::is_missing_token(token))
        fatal("ERROR: Detection p-value is missing in line %u with probe ID %s .\n", L,
              info->probe_id[r].c_str());
      double pval;
      if (!text_layout::parse_number(token, pval)) {
        std::string text(token);
        fatal("ERROR: Invalid value \"%s\" found in line %llu of %s.\n", text.c_str(),
              static_cast<unsigned long long>(lines.lines_read()), file);
      }
      if (pval < 0 || pval > 1)
        fatal("ERROR: Detection p-value value should be between 0 and 1 in line %u.\n", L);
      // A p-value equal to the threshold does not count as a failure.
      if (pval > p_threshold) {
        ++probe_fail[r];
        ++indi_fail[c];
        // The flag lists the probe once per line however many individuals fail, while the two
        // counters take in each failure.
        if (!listed) {
          failed_probes.push_back(info->probe_id[r]);
          listed = true;
        }
      }
    }
  }
  logprintf("Total %u probes have been read from file %s and %d probes were matched with .opi file.\n",
            L, file, matched_probes);
  std::fclose(f);
  // The size must be the one reserved above, so that the budget gets back what was taken.
  deallocReserved(&buffer, kBufferBytes);

  if (method == 0) {
    update_map_rm(failed_probes, info->probe_index, info->probe_keep);
    logprintf("%ld probes have been excluded and %ld probes remained.\n",
              static_cast<long>(failed_probes.size()), static_cast<long>(info->probe_keep.size()));
    require_left(info, info->probe_keep.size(), "probe", std::string("--detection-pval-file ") + file);
  } else if (method == 1) {
    // The limit is rounded up and only a count above it removes the probe: 95 individuals at a
    // ratio of 0.01 give 0.95, so a limit of 1, and the probe goes at 2 failures. n includes
    // individuals absent from the p-value file.
    const double probe_limit = std::ceil(static_cast<double>(n) * ratio_probe);
    std::vector<std::string> drop;
    for (int32_t p : info->probe_keep)
      if (static_cast<double>(probe_fail[p]) > probe_limit) drop.push_back(info->probe_id[p]);
    const long probes_before = static_cast<long>(info->probe_keep.size());
    update_map_rm(drop, info->probe_index, info->probe_keep);
    const long probes_left = static_cast<long>(info->probe_keep.size());

    // Based on the probes that remain, so the probes have to be dropped first: 950 left at a ratio
    // of 0.01 give 9.5, so a limit of 10, and an individual goes at 11 failures.
    const double indi_limit = std::ceil(static_cast<double>(probes_left) * ratio_individual);
    std::vector<std::string> drop_indi;
    // c counts matched individuals; columns[c] leads back to the file column, whose key has the
    // form used by indi_index.
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (static_cast<double>(indi_fail[c]) > indi_limit) drop_indi.push_back(file_keys[columns[c]]);
    const long indi_before = static_cast<long>(info->indi_keep.size());
    update_map_rm(drop_indi, info->indi_index, info->indi_keep);
    const long indi_left = static_cast<long>(info->indi_keep.size());
    logprintf("%ld probes have been excluded and %ld probes remained. \n", probes_before - probes_left,
              probes_left);
    logprintf("%ld individuals have been excluded and %ld individuals remained. \n",
              indi_before - indi_left, indi_left);
    require_left(info, info->probe_keep.size(), "probe", std::string("--detection-pval-file ") + file);
    require_left(info, info->indi_keep.size(), "individual", std::string("--detection-pval-file ") + file);
  }
}

// Converts the whole matrix, excluded probes and individuals included, because value_type
// describes all of it. Changing value_type afterwards makes a second call stop at the warning
// instead of applying the logit twice.
void beta_2_m(eInfo* info) {
  if (info->value_type != 0) {
    logprintf("WARNING: This data are not beta-values. Transformation would not be performed.\n");
    return;
  }
  logprintf("Transform beta-values to m-values...\n");
  long outside = 0;
  ValueMatrix& values = info->values;
#pragma omp parallel for schedule(static) reduction(+ : outside)
  for (std::size_t e = 0; e < values.size(); ++e) {
    const double v = values[e];
    if (!is_present(v)) continue;
    // Counted before the conversion, which overwrites the value with the missing code and would
    // hide why it is missing.
    if (v < 0 || v > 1) ++outside;
    values[e] = beta_to_m_value(v);
  }
  info->value_type = 1;
  if (outside > 0)
    logprintf("WARNING: %ld beta-values outside the range from 0 to 1 have been set to missing.\n",
              outside);
  logprintf("Transformation of %ld beta-values to m-values has finished.\n",
            static_cast<long>(values.size()));
}

// The counterpart of beta_2_m, with the same guard on value_type. A beta of 0 that went to the m
// scale returns as about 1e-300, not as exactly 0.
void m_2_beta(eInfo* info) {
  if (info->value_type != 1) {
    logprintf("WARNING: This data are not m-values. Transformation would not be performed.\n");
    return;
  }
  logprintf("Transform m-values to beta-values...\n");
  ValueMatrix& values = info->values;
#pragma omp parallel for schedule(static)
  for (std::size_t e = 0; e < values.size(); ++e)
    if (is_present(values[e])) values[e] = m_to_beta_value(values[e]);
  info->value_type = 0;
  logprintf("Transformation of %ld m-values to beta-values has finished.\n",
            static_cast<long>(values.size()));
}

namespace {

// The count, mean and sum of squared deviations of the present values among
// value(0) .. value(n - 1).
template <typename Value>
ProbeStats present_value_stats(Value value, std::size_t n) {
  ProbeStats s;
  double sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double v = value(k);
    if (is_present(v)) {
      sum += v;
      ++s.present;
    }
  }
  // Returns before the division by zero; callers have to look at `present` before they use the
  // mean.
  if (s.present == 0) return s;
  s.mean = sum / static_cast<double>(s.present);
  for (std::size_t k = 0; k < n; ++k) {
    const double v = value(k);
    if (is_present(v)) s.ss += (v - s.mean) * (v - s.mean);
  }
  return s;
}

}  // namespace

// `row` is a table row, as stored in probe_keep, not a position within probe_keep. Only included
// individuals enter the result.
ProbeStats probe_stats(const eInfo* info, uint64_t row) {
  const std::size_t n = info->indi_keep.size();
  if (info->stream) {
    // Values left in the file: the probe is read (on any thread) first.
    thread_local std::vector<double> column;
    // One column per thread is reused between calls, which avoids an allocation for each probe.
    column.resize(n);
    info->stream->read(static_cast<int32_t>(row), column.data());
    // The stream delivers the kept individuals already packed, so k indexes directly. A
    // thread_local variable needs no capture in the lambda.
    return present_value_stats([](std::size_t k) { return column[k]; }, n);
  }
  const double* values = info->values.data() + row * info->indi_count;
  const int32_t* keep = info->indi_keep.data();
  return present_value_stats([values, keep](std::size_t k) { return values[keep[k]]; }, n);
}

// Covers the whole probe table, not just probe_keep, so results are found by table row. They
// reflect the individuals included at the time of the call and are not updated when indi_keep
// changes later.
void cal_var_mean(eInfo* info, bool mean, bool variance) {
  const uint64_t rows = info->probe_count;
  if (mean) info->probe_mean.assign(rows, MISSING_VALUE);
  if (variance) info->probe_var.assign(rows, MISSING_VALUE);
#pragma omp parallel for schedule(static)
  for (uint64_t p = 0; p < rows; ++p) {
    ProbeStats s = probe_stats(info, p);
    // A mean needs one present value and a variance two; with fewer, the entry keeps the
    // MISSING_VALUE assigned above.
    if (mean && s.present > 0) info->probe_mean[p] = s.mean;
    if (variance && s.present > 1) info->probe_var[p] = s.ss / static_cast<double>(s.present - 1);
  }
}

}  // namespace EFILE
