#include "stats/variance_tests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "base/classic_distributions.h"
#include "base/log.h"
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
    throw VarnError("Error: variance test given " + std::to_string(y.size()) +
                    " trait values and " + std::to_string(x.size()) + " genotype values.");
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
    cl.variance[j] = kernel_stats::var(values);
    cl.code_value[j] = cl.codes[j];
  }
}

// Fills the result vector: the p-value as a signed effect with its standard
// error, then the test's own entries. The sign follows the least-squares
// slope of the class variances on the class codes; a slope that is not a
// number (a class of one has no variance) leaves the effect positive.
void write_result(double p, double stat, double freq, const GenotypeClasses& cl, std::size_t N,
                  bool denominator_df, std::vector<double>& rst) {
  const double z = std::sqrt(qchisq(p, 1.0));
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

double class_centre(const std::vector<double>& y, const std::vector<std::size_t>& members,
                    Centre centre) {
  std::vector<double> values;
  values.reserve(members.size());
  for (std::size_t i : members) values.push_back(y[i]);
  return centre == Centre::Mean ? kernel_stats::mean(values) : median(values);
}

int levene(std::vector<double>& y, const std::vector<double>& x, std::vector<double>& rst,
           double freq, Centre centre) {
  GenotypeClasses cl;
  classify(y, x, cl);
  const std::size_t k = cl.k(), N = y.size();
  if (k == 1) return -1;
  if (N == 0) return -3;
  std::vector<double> class_mean(k);
  double W = 0.0, total = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    const double c = class_centre(y, cl.members[j], centre);
    double s = 0.0;
    for (std::size_t i : cl.members[j]) {
      y[i] = std::fabs(y[i] - c);
      s += y[i];
    }
    total += s;
    class_mean[j] = s / static_cast<double>(cl.members[j].size());
    for (std::size_t i : cl.members[j]) W += (y[i] - class_mean[j]) * (y[i] - class_mean[j]);
  }
  const double grand = total / static_cast<double>(N);
  double B = 0.0;
  for (std::size_t j = 0; j < k; ++j)
    B += static_cast<double>(cl.members[j].size()) * (class_mean[j] - grand) *
         (class_mean[j] - grand);
  const double df1 = static_cast<double>(k) - 1.0;
  const double df2 = static_cast<double>(N) - static_cast<double>(k);
  const double F = B * df2 / df1 / W;
  write_result(F_prob(df1, df2, F), F, freq, cl, N, true, rst);
  return 1;
}

}  // namespace

int bartlett(std::vector<double>& y, const std::vector<double>& x, std::vector<double>& rst,
             double freq) {
  GenotypeClasses cl;
  classify(y, x, cl);
  const std::size_t k = cl.k(), N = y.size();
  if (k == 1) return -1;
  for (const auto& m : cl.members)
    if (m.size() == 1) return -2;
  if (N == k) return -3;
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
  write_result(pchisq(T, static_cast<double>(k) - 1.0), T, freq, cl, N, false, rst);
  return 1;
}

int leveneTest_mean(std::vector<double>& y, const std::vector<double>& x,
                    std::vector<double>& rst, double freq) {
  return levene(y, x, rst, freq, Centre::Mean);
}

int leveneTest_median(std::vector<double>& y, const std::vector<double>& x,
                      std::vector<double>& rst, double freq) {
  return levene(y, x, rst, freq, Centre::Median);
}

int flignerTest(std::vector<double>& y, const std::vector<double>& x, std::vector<double>& rst,
                double freq) {
  GenotypeClasses cl;
  classify(y, x, cl);
  const std::size_t k = cl.k(), N = y.size();
  if (k == 1) return -1;
  if (N == 0) return -3;
  std::vector<double> centre(k);
  for (std::size_t j = 0; j < k; ++j) centre[j] = class_centre(y, cl.members[j], Centre::Median);
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(N);
#pragma omp parallel for schedule(static) if (n >= kParallelMin)
  for (std::ptrdiff_t i = 0; i < n; ++i) y[i] = std::fabs(y[i] - centre[cl.of[i]]);

  std::vector<double> rank;
  getRank2R(y, rank);
  const double denom = static_cast<double>(N) + 1.0;
#pragma omp parallel for schedule(static) if (n >= kParallelMin)
  for (std::ptrdiff_t i = 0; i < n; ++i) y[i] = qnorm((1.0 + rank[i] / denom) / 2.0, true);

  const double grand = kernel_stats::mean(y);
  double between = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    double s = 0.0;
    for (std::size_t i : cl.members[j]) s += y[i];
    const double nj = static_cast<double>(cl.members[j].size());
    between += nj * (s / nj - grand) * (s / nj - grand);
  }
  const double S = between / kernel_stats::var(y);
  write_result(pchisq(S, static_cast<double>(k) - 1.0), S, freq, cl, N, false, rst);
  return 1;
}
