#include "omics/data/standardisation.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "omics/data/probe_stream.h"

namespace EFILE {

namespace {

constexpr double kTinySd = 1e-30;
constexpr double kCheckTolerance = 0.001;

// The direction of a pass over a column-major n x m matrix: along columns
// (probes) or along rows (individuals).
struct Pass {
  int64_t count;   // vectors walked
  int64_t length;  // entries per vector
  int64_t outer;   // step between vectors
  int64_t inner;   // step between entries of one vector
};

Pass column_pass(const Eigen::MatrixXd& X) { return {X.cols(), X.rows(), X.rows(), 1}; }
Pass row_pass(const Eigen::MatrixXd& X) { return {X.rows(), X.cols(), 1, X.rows()}; }

// Standardises every vector of the pass (centre, scale; a vector with fewer
// than two present values or no spread becomes 0). With `restore` the
// missing entries are set back to the missing mark. Warns once per call
// about a vector without any present value.
void standardise_pass(double* data, const Pass& pass, bool restore, const char* all_missing_warning) {
  std::atomic<bool> warned{false};
#pragma omp parallel for schedule(static)
  for (int64_t k = 0; k < pass.count; ++k) {
    double* v = data + k * pass.outer;
    std::vector<int64_t> missing;
    const uint64_t c = centre_entries(v, pass.length, pass.inner, &missing);
    if (c == 0 && !warned.exchange(true)) logprintf("%s", all_missing_warning);
    scale_entries(v, pass.length, pass.inner, c);
    if (restore)
      for (int64_t i : missing) v[i * pass.inner] = MISSING_VALUE;
  }
}

constexpr const char* kProbeAllMissing =
    "WARNING: Probe with all values missing found. We strongly suggest to do QC ahead of analysis.\n";
constexpr const char* kIndiAllMissing =
    "WARNING: Individual with all values missing found. We strongly suggest to do QC ahead of "
    "analysis.\n";

// Mean within tolerance of 0 and SD within tolerance of 1 for every vector.
bool check_pass(const double* data, const Pass& pass) {
  if (pass.count == 0 || pass.length == 0) return false;
  for (int64_t k = 0; k < pass.count; ++k) {
    const double* v = data + k * pass.outer;
    double sum = 0;
    uint64_t c = 0;
    for (int64_t i = 0; i < pass.length; ++i) {
      const double x = v[i * pass.inner];
      if (is_present(x)) {
        sum += x;
        ++c;
      }
    }
    const double mean = c > 0 ? sum / static_cast<double>(c) : 0;
    double ss = 0;
    for (int64_t i = 0; i < pass.length; ++i) {
      const double x = v[i * pass.inner];
      if (is_present(x)) ss += (x - mean) * (x - mean);
    }
    const double sd = c > 1 ? std::sqrt(ss / static_cast<double>(c - 1)) : ss;
    if (!(std::fabs(mean) < kCheckTolerance) || !(std::fabs(sd - 1) < kCheckTolerance)) return false;
  }
  return true;
}

// X (n x m) from the included cells of the data set; missing cells keep
// their stored value.
void fill_from_values(const eInfo* info, Eigen::MatrixXd& X) {
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());
  const int64_t m = static_cast<int64_t>(info->probe_keep.size());
  X.resize(n, m);
#pragma omp parallel for schedule(static)
  for (int64_t j = 0; j < m; ++j) gather_probe(info, info->probe_keep[j], X.data() + j * n);
}

// Presence bits of X as filled from the data set (before any centring).
void fill_presence(const Eigen::MatrixXd& X, PresenceBits& present) {
  const int64_t n = X.rows(), m = X.cols();
  present.assign(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(m)));
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < m; ++j) present[i][j] = is_present(X(i, j));
}

bool any_missing(const PresenceBits& present) {
  for (const std::vector<bool>& row : present)
    for (bool b : row)
      if (!b) return true;
  return false;
}

// A new individual-major copy of X for std_copy.
void keep_individual_major_copy(eInfo* info, const Eigen::MatrixXd& X) {
  const int64_t n = X.rows(), m = X.cols();
  double* copy = new double[static_cast<std::size_t>(n * m)];
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < m; ++j) copy[i * m + j] = X(i, j);
  info->std_copy = copy;
}

// The shared shape of std_probe and std_probe_ind: centre along the pass,
// optionally copy, optionally scale.
void standardise_built(eInfo* info, Eigen::MatrixXd& X, const Pass& pass, bool scale, bool keep_copy) {
  std::vector<uint64_t> counts(static_cast<std::size_t>(pass.count));
#pragma omp parallel for schedule(static)
  for (int64_t k = 0; k < pass.count; ++k)
    counts[k] = centre_entries(X.data() + k * pass.outer, pass.length, pass.inner);
  if (keep_copy) keep_individual_major_copy(info, X);
  if (!scale) return;
#pragma omp parallel for schedule(static)
  for (int64_t k = 0; k < pass.count; ++k)
    scale_entries(X.data() + k * pass.outer, pass.length, pass.inner, counts[k]);
}

}  // namespace

// ---- building blocks ----

uint64_t centre_entries(double* v, int64_t len, int64_t stride, std::vector<int64_t>* missing) {
  double sum = 0, first = 0;
  uint64_t c = 0;
  bool constant = true;
  for (int64_t i = 0; i < len; ++i) {
    const double x = v[i * stride];
    if (is_present(x)) {
      if (c == 0) first = x;
      constant = constant && x == first;
      sum += x;
      ++c;
    } else if (missing) {
      missing->push_back(i);
    }
  }
  // Equal values are centred to exactly 0: their rounded mean need not be
  // the value itself, and the difference, scaled, would be noise.
  const double mean = constant ? first : c > 0 ? sum / static_cast<double>(c) : 0;
  for (int64_t i = 0; i < len; ++i) {
    double& x = v[i * stride];
    x = is_present(x) ? x - mean : 0;
  }
  return c;
}

double scale_entries(double* v, int64_t len, int64_t stride, uint64_t count) {
  double s = 0;
  if (count > 1) {
    double ss = 0;
    for (int64_t i = 0; i < len; ++i) ss += v[i * stride] * v[i * stride];
    s = std::sqrt(ss / static_cast<double>(count - 1));
  }
  if (std::fabs(s) > kTinySd) {
    for (int64_t i = 0; i < len; ++i) v[i * stride] /= s;
    return s;
  }
  for (int64_t i = 0; i < len; ++i) v[i * stride] = 0;
  return 0;
}

namespace {

// v[i] / s for every entry. Each quotient is rounded on its own, so the
// vector width changes no bit: where the processor has AVX2 the loop runs
// four quotients at a time (the clone is chosen when the program starts),
// else two.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void divide_entries(double* v, int64_t len, double s) {
#pragma omp simd
  for (int64_t i = 0; i < len; ++i) v[i] = v[i] / s;
}

template <int K>
void standardise_k_columns(double* const* columns, int64_t len, uint64_t* present,
                           std::vector<int32_t>* const* missing) {
  // Adding 0 for a missing entry leaves a sum as it is (a sum that starts at
  // +0 never becomes -0), so the sums need no branch and stay in registers.
  double sum[K] = {}, ss[K] = {}, mean[K], first[K];
  uint64_t c[K] = {};
  bool differs[K] = {};
  // The first present value of each column (a missing one where none is).
  for (int k = 0; k < K; ++k) {
    first[k] = MISSING_VALUE;
    for (int64_t i = 0; i < len; ++i)
      if (is_present(columns[k][i])) {
        first[k] = columns[k][i];
        break;
      }
  }
  for (int64_t i = 0; i < len; ++i) {
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      const double x = columns[k][i];
      const bool p = is_present(x);
      sum[k] += p ? x : 0.0;
      c[k] += p;
      differs[k] |= p & (x != first[k]);
    }
  }
#pragma GCC unroll 4
  for (int k = 0; k < K; ++k) {
    // Equal values are centred to exactly 0 (see centre_entries).
    mean[k] = !differs[k] ? first[k] : c[k] > 0 ? sum[k] / static_cast<double>(c[k]) : 0;
    present[k] = c[k];
    if (c[k] == static_cast<uint64_t>(len)) continue;
    const double* v = columns[k];
    for (int64_t i = 0; i < len; ++i)
      if (!is_present(v[i])) missing[k]->push_back(static_cast<int32_t>(i));
  }
  for (int64_t i = 0; i < len; ++i) {
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      const double x = columns[k][i];
      const double centred = is_present(x) ? x - mean[k] : 0.0;
      columns[k][i] = centred;
      ss[k] += centred * centred;
    }
  }
  for (int k = 0; k < K; ++k) {
    const double s = c[k] > 1 ? std::sqrt(ss[k] / static_cast<double>(c[k] - 1)) : 0;
    double* v = columns[k];
    if (std::fabs(s) > kTinySd) {
      divide_entries(v, len, s);
    } else {
      for (int64_t i = 0; i < len; ++i) v[i] = 0;
    }
  }
}

}  // namespace

void standardise_columns(double* const* columns, int count, int64_t len, uint64_t* present,
                         std::vector<int32_t>* const* missing) {
  switch (count) {
    case 1: return standardise_k_columns<1>(columns, len, present, missing);
    case 2: return standardise_k_columns<2>(columns, len, present, missing);
    case 3: return standardise_k_columns<3>(columns, len, present, missing);
    case 4: return standardise_k_columns<4>(columns, len, present, missing);
    default: fatal("Error: standardise_columns takes 1 to 4 columns, not %d.\n", count);
  }
}

void gather_probe(const eInfo* info, int32_t probe_row, double* out) {
  if (info->stream) {
    info->stream->read(probe_row, out);
    return;
  }
  const double* row = info->values.data() + static_cast<uint64_t>(probe_row) * info->indi_count;
  const std::size_t n = info->indi_keep.size();
  for (std::size_t i = 0; i < n; ++i) out[i] = row[info->indi_keep[i]];
}

// ---- builders ----

void std_probe(eInfo* info, PresenceBits& present, bool scale, Eigen::MatrixXd& X, bool keep_copy) {
  fill_from_values(info, X);
  fill_presence(X, present);
  if (loud && any_missing(present)) logprintf("Note: missing values are replaced by the mean of a probe.\n");
  standardise_built(info, X, column_pass(X), scale, keep_copy);
}

void std_probe_ind(eInfo* info, PresenceBits& present, bool scale, Eigen::MatrixXd& X, bool keep_copy) {
  fill_from_values(info, X);
  fill_presence(X, present);
  standardise_built(info, X, row_pass(X), scale, keep_copy);
}

void std_iteration(eInfo* info, PresenceBits& present, Eigen::MatrixXd& X, bool keep_copy) {
  fill_from_values(info, X);
  logprintf("Standardising each probe....\n");
  fill_presence(X, present);
  const int64_t n = X.rows(), m = X.cols();

  // Per probe: count its present values and centre it; remember the
  // missing cells.
  std::vector<uint64_t> counts(static_cast<std::size_t>(m));
  std::vector<std::vector<int64_t>> missing(static_cast<std::size_t>(m));
#pragma omp parallel for schedule(static)
  for (int64_t j = 0; j < m; ++j) counts[j] = centre_entries(X.data() + j * n, n, 1, &missing[j]);
  for (int64_t j = 0; j < m; ++j)
    if (counts[j] == 0)
      fatal("ERROR: Probe with all values missing found. We strongly suggest to do QC ahead of "
            "analysis.\n");
  bool has_missing = false;
  for (const auto& cells : missing) has_missing = has_missing || !cells.empty();
  if (has_missing) logprintf("Note: missing values are replaced by the mean of a probe.\n");
  for (int64_t j = 0; j < m; ++j)
    if (counts[j] == 1)
      fatal("ERROR: Probe with only one non-missing value found. We strongly suggest to do QC "
            "ahead of analysis.\n");

#pragma omp parallel for schedule(static)
  for (int64_t j = 0; j < m; ++j) {
    scale_entries(X.data() + j * n, n, 1, counts[j]);
    for (int64_t i : missing[j]) X(i, j) = MISSING_VALUE;
  }

  logprintf("Standardising each individual....\n");
  standardise_pass(X.data(), row_pass(X), true, kIndiAllMissing);
  if (!ck_probe(X)) {
    int k = 1;
    for (; k <= 10; ++k) {
      logprintf("Iteration %d of standardisation.\n", k);
      logprintf("Standardising each probe....\n");
      standardise_pass(X.data(), column_pass(X), true, kProbeAllMissing);
      logprintf("Standardising each individual....\n");
      standardise_pass(X.data(), row_pass(X), true, kIndiAllMissing);
      if (ck_probe(X) && k < 10) break;
    }
    if (k > 10) {
      logprintf("Standardising each probe....\n");
      standardise_pass(X.data(), column_pass(X), true, kProbeAllMissing);
    }
  }
#pragma omp parallel for schedule(static)
  for (int64_t j = 0; j < m; ++j)
    for (int64_t i : missing[j]) X(i, j) = 0;
  if (keep_copy) keep_individual_major_copy(info, X);
}

// ---- in place ----

namespace {

// Centres one probe's present values on their mean and scales them to unit
// SD (when the SD is above kTinySd); `value(k)` is its k-th value of n.
template <typename Value>
void standardise_probe_values(Value value, int64_t n) {
  double sum = 0;
  uint64_t c = 0;
  for (int64_t k = 0; k < n; ++k)
    if (is_present(value(k))) {
      sum += value(k);
      ++c;
    }
  if (c == 0) return;
  // Equal values are centred to exactly 0 (see centre_entries).
  bool constant = true;
  double first = 0;
  for (int64_t k = 0; k < n; ++k)
    if (is_present(value(k))) {
      first = value(k);
      break;
    }
  for (int64_t k = 0; k < n; ++k) constant = constant && (!is_present(value(k)) || value(k) == first);
  const double mean = constant ? first : sum / static_cast<double>(c);
  double ss = 0;
  for (int64_t k = 0; k < n; ++k)
    if (is_present(value(k))) {
      value(k) -= mean;
      ss += value(k) * value(k);
    }
  if (c < 2) return;
  const double s = std::sqrt(ss / static_cast<double>(c - 1));
  if (s > kTinySd)
    for (int64_t k = 0; k < n; ++k)
      if (is_present(value(k))) value(k) /= s;
}

}  // namespace

void stdprobe(eInfo* info) {
  if (loud) logprintf("\nStandardizing probes...\n");
  const int64_t m = static_cast<int64_t>(info->probe_keep.size());
  if (info->stream) {
    // Values left in the file are standardised as they are read.
    info->stream->add_step([](int32_t, double* v, int64_t n) {
      standardise_probe_values([v](int64_t k) -> double& { return v[k]; }, n);
    });
  } else {
    const uint64_t stride = info->indi_count;
    const int64_t n = static_cast<int64_t>(info->indi_keep.size());
#pragma omp parallel for schedule(static)
    for (int64_t j = 0; j < m; ++j) {
      double* row = info->values.data() + static_cast<uint64_t>(info->probe_keep[j]) * stride;
      const int32_t* keep = info->indi_keep.data();
      standardise_probe_values([row, keep](int64_t k) -> double& { return row[keep[k]]; }, n);
    }
  }
  if (loud) logprintf("%ld probes have been standardized.\n", static_cast<long>(m));
}

void std_probe_in_place(bool scale, Eigen::MatrixXd& X) {
  const Pass pass = column_pass(X);
#pragma omp parallel for schedule(static)
  for (int64_t k = 0; k < pass.count; ++k) {
    double* v = X.data() + k * pass.outer;
    const uint64_t c = centre_entries(v, pass.length, pass.inner);
    if (scale) scale_entries(v, pass.length, pass.inner, c);
  }
}

void std_probe_inplace(Eigen::MatrixXd& X, bool restore) {
  logprintf("Standardising each probe....\n");
  standardise_pass(X.data(), column_pass(X), restore, kProbeAllMissing);
}

void std_indi_inplace(Eigen::MatrixXd& X, bool restore) {
  logprintf("Standardising each individual....\n");
  standardise_pass(X.data(), row_pass(X), restore, kIndiAllMissing);
}

bool ck_probe(const Eigen::MatrixXd& X) {
  logprintf("Checking mean and standard deviation of each probe...\n");
  return check_pass(X.data(), column_pass(X));
}

bool ck_indi(const Eigen::MatrixXd& X) {
  logprintf("Checking mean and standard deviation of each individual...\n");
  return check_pass(X.data(), row_pass(X));
}

}  // namespace EFILE
