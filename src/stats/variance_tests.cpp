#include "stats/variance_tests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "base/classic_distributions.h"
#include "base/log_tails.h"
#include "base/kernel_fatal.h"
#include "base/pvalues.h"
#include "base/vector_utils.h"
#include "stats/basic_statistics.h"
#include "stats/ranks_qvalues.h"
#include "stats/simple_regression.h"

namespace {

// Element loops over individuals go to the OpenMP team only when the sample
// is large enough to repay starting it; the scans call these tests once per
// probe-SNP pair.
constexpr std::ptrdiff_t kParallelMin = 8192;

enum class Centre { Mean, Median };

// Whether the values are all equal (true for none).
bool all_equal(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [&](double a) { return a == v.front(); });
}

// Genotype classes of one call: distinct integer codes in ascending order,
// the class of every individual, the members of each class in input order,
// and each class's sample variance of the trait values as passed in.
struct GenotypeClasses {
  std::vector<int> codes;
  std::vector<std::size_t> of;
  std::vector<std::vector<std::size_t>> members;
  std::vector<double> variance;
  std::vector<double> code_value;
  std::size_t k() const { return codes.size(); }
};

void classify(const std::vector<double>& y, const std::vector<double>& x, GenotypeClasses& cl) {
  if (x.size() != y.size())
    kernel_fatalf("Error: variance test given %zu trait values and %zu genotype values.\n", y.size(),
                  x.size());
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(y.size());
  std::vector<int> code(y.size());
#pragma omp parallel for schedule(static) if (n >= kParallelMin)
  for (std::ptrdiff_t i = 0; i < n; ++i) code[i] = static_cast<int>(x[i]);  // toward zero
  cl.codes = code;
  getUnique(cl.codes);
  const std::size_t k = cl.k();
  cl.of.resize(y.size());
  cl.members.assign(k, {});
  for (std::size_t i = 0; i < y.size(); ++i) {
    cl.of[i] = static_cast<std::size_t>(
        std::lower_bound(cl.codes.begin(), cl.codes.end(), code[i]) - cl.codes.begin());
    cl.members[cl.of[i]].push_back(i);
  }
  cl.variance.resize(k);
  cl.code_value.resize(k);
  std::vector<double> values;
  for (std::size_t j = 0; j < k; ++j) {
    values.clear();
    for (std::size_t i : cl.members[j]) values.push_back(y[i]);
    // Equal values have no spread: 0, not the rounding of their mean.
    cl.variance[j] = values.size() > 1 && all_equal(values) ? 0.0 : kernel_stats::var(values);
    cl.code_value[j] = cl.codes[j];
  }
}

// The distribution of a test statistic: chi-square with df1 degrees of
// freedom, or F with (df1, df2).
struct Tail {
  bool F;
  double df1, df2;
};

// z² of the effect: the 1-df chi-square statistic with the test's upper
// tail p. Where p is too small for qchisq (it underflows to 0 for the
// strongest effects of a large sample), z² comes from the log tail of the
// test statistic instead.
double effect_chisq(double p, double stat, const Tail& tail) {
  if (p > 1e-300) {
    const double q = qchisq(p, 1.0);
    if (q >= 0.0) return q;
  }
  const double log_p = tail.F ? log_F_upper(tail.df1, tail.df2, stat) : log_chisq_upper(stat, tail.df1);
  return chisq1_from_log_upper(log_p);
}

// Fills the result vector: the p-value as a signed effect with its standard
// error, then the test's own entries. The sign follows the least-squares
// slope of the class variances on the class codes; a slope that is not a
// number (a class of one has no variance) leaves the effect positive.
void write_result(double p, double stat, const Tail& tail, double freq, const GenotypeClasses& cl,
                  std::size_t N, bool denominator_df, std::vector<double>& rst) {
  const double z = std::sqrt(effect_chisq(p, stat, tail));
  const double D = std::sqrt(2.0 * freq * (1.0 - freq) * (static_cast<double>(N) + z * z));
  double effect = z / D;
  std::vector<double> fit;
  reg(cl.variance, cl.code_value, fit, false);
  if (fit[0] < 0.0) effect = -effect;
  const double k = static_cast<double>(cl.k());
  rst.clear();
  rst.push_back(effect);
  rst.push_back(1.0 / D);
  rst.push_back(p);
  rst.push_back(stat);
  rst.push_back(k - 1.0);
  if (denominator_df) rst.push_back(static_cast<double>(N) - k);
}

// Genotype classes of a Levene or Fligner-Killeen call: `tested` when the
// test can go on.
VarianceTestOutcome classes_for_test(const std::vector<double>& y, const std::vector<double>& x,
                                     GenotypeClasses& cl) {
  classify(y, x, cl);
  if (cl.k() == 1) return VarianceTestOutcome::single_class;
  if (y.empty()) return VarianceTestOutcome::no_individuals;
  return VarianceTestOutcome::tested;
}

// Replaces every trait value by its absolute deviation from its class centre
// (the class mean, or the value at position floor(n/2) of the sorted class).
void deviations_from_class_centres(std::vector<double>& y, const GenotypeClasses& cl,
                                   Centre how) {
  std::vector<double> centre(cl.k()), values;
  for (std::size_t j = 0; j < cl.k(); ++j) {
    values.clear();
    for (std::size_t i : cl.members[j]) values.push_back(y[i]);
    // A class of equal values lies on its centre (its computed mean could
    // be off by a rounding).
    centre[j] = all_equal(values)      ? values.front()
                : how == Centre::Mean ? kernel_stats::mean(values)
                                      : median(values);
  }
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(y.size());
#pragma omp parallel for schedule(static) if (n >= kParallelMin)
  for (std::ptrdiff_t i = 0; i < n; ++i) y[i] = std::fabs(y[i] - centre[cl.of[i]]);
}

// Mean of the values of y in each class.
std::vector<double> class_means(const std::vector<double>& y, const GenotypeClasses& cl) {
  std::vector<double> m(cl.k());
  for (std::size_t j = 0; j < cl.k(); ++j) {
    double s = 0.0;
    for (std::size_t i : cl.members[j]) s += y[i];
    m[j] = s / static_cast<double>(cl.members[j].size());
  }
  return m;
}

// Σ n_j (m_j − grand)² over the classes.
double between_classes(const std::vector<double>& m, double grand, const GenotypeClasses& cl) {
  double b = 0.0;
  for (std::size_t j = 0; j < cl.k(); ++j)
    b += static_cast<double>(cl.members[j].size()) * (m[j] - grand) * (m[j] - grand);
  return b;
}

VarianceTestOutcome levene(std::vector<double>& y, const std::vector<double>& x,
                           std::vector<double>& rst, double freq, Centre centre) {
  GenotypeClasses cl;
  const VarianceTestOutcome outcome = classes_for_test(y, x, cl);
  if (outcome != VarianceTestOutcome::tested) return outcome;
  const std::size_t k = cl.k(), N = y.size();
  deviations_from_class_centres(y, cl, centre);
  const std::vector<double> m = class_means(y, cl);
  double W = 0.0;
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t i : cl.members[j]) W += (y[i] - m[j]) * (y[i] - m[j]);
  const double B = between_classes(m, kernel_stats::mean(y), cl);
  const double df1 = static_cast<double>(k) - 1.0;
  const double df2 = static_cast<double>(N) - static_cast<double>(k);
  const double F = B * df2 / df1 / W;
  write_result(F_prob(df1, df2, F), F, Tail{true, df1, df2}, freq, cl, N, true, rst);
  return VarianceTestOutcome::tested;
}

}  // namespace

VarianceTestOutcome bartlett(std::vector<double>& y, const std::vector<double>& x,
                             std::vector<double>& rst, double freq) {
  GenotypeClasses cl;
  classify(y, x, cl);
  const std::size_t k = cl.k(), N = y.size();
  if (k == 1) return VarianceTestOutcome::single_class;
  for (const auto& m : cl.members)
    if (m.size() == 1) return VarianceTestOutcome::singleton_class;
  if (N == k) return VarianceTestOutcome::no_individuals;
  const double Nk = static_cast<double>(N) - static_cast<double>(k);
  double pooled = 0.0, sum_log = 0.0, sum_inv = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    const double dfj = static_cast<double>(cl.members[j].size()) - 1.0;
    pooled += dfj * cl.variance[j];
    sum_log += dfj * std::log(cl.variance[j]);
    sum_inv += 1.0 / dfj;
  }
  pooled /= Nk;
  const double correction = 1.0 + (sum_inv - 1.0 / Nk) / (3.0 * (static_cast<double>(k) - 1.0));
  const double T = (Nk * std::log(pooled) - sum_log) / correction;
  const double df = static_cast<double>(k) - 1.0;
  write_result(pchisq(T, df), T, Tail{false, df, 0.0}, freq, cl, N, false, rst);
  return VarianceTestOutcome::tested;
}

VarianceTestOutcome leveneTest_mean(std::vector<double>& y, const std::vector<double>& x,
                                    std::vector<double>& rst, double freq) {
  return levene(y, x, rst, freq, Centre::Mean);
}

VarianceTestOutcome leveneTest_median(std::vector<double>& y, const std::vector<double>& x,
                                      std::vector<double>& rst, double freq) {
  return levene(y, x, rst, freq, Centre::Median);
}

VarianceTestOutcome flignerTest(std::vector<double>& y, const std::vector<double>& x,
                                std::vector<double>& rst, double freq) {
  GenotypeClasses cl;
  const VarianceTestOutcome outcome = classes_for_test(y, x, cl);
  if (outcome != VarianceTestOutcome::tested) return outcome;
  const std::size_t N = y.size();
  deviations_from_class_centres(y, cl, Centre::Median);

  // Equal deviations (every class without spread, say) leave the scores without
  // variance: the statistic is not defined.
  const bool no_spread = all_equal(y);
  std::vector<double> rank;
  getRank2R(y, rank);
  const double denom = static_cast<double>(N) + 1.0;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(N);
#pragma omp parallel for schedule(static) if (n >= kParallelMin)
  for (std::ptrdiff_t i = 0; i < n; ++i) y[i] = qnorm((1.0 + rank[i] / denom) / 2.0, true);

  const double S = no_spread ? std::numeric_limits<double>::quiet_NaN()
                            : between_classes(class_means(y, cl), kernel_stats::mean(y), cl) /
                                  kernel_stats::var(y);
  const double df = static_cast<double>(cl.k()) - 1.0;
  write_result(pchisq(S, df), S, Tail{false, df, 0.0}, freq, cl, N, false, rst);
  return VarianceTestOutcome::tested;
}
