#include "vqtl_module/variance_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/pvalues.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sums over the three genotype groups of a least-squares fit on x = 0, 1, 2.
struct GroupSums {
  double count[3] = {0, 0, 0};
  double sum[3] = {0, 0, 0};
};

// Slope and intercept of the values on the genotype from the group counts
// and sums; false when there is no slope (fewer than three values or a
// single group). Sxx comes back for the standard error.
bool group_slope(const GroupSums& g, double* slope, double* intercept, double* sxx) {
  const double n = g.count[0] + g.count[1] + g.count[2];
  int groups = (g.count[0] > 0) + (g.count[1] > 0) + (g.count[2] > 0);
  if (n < 3 || groups < 2) return false;
  const double xbar = (g.count[1] + 2 * g.count[2]) / n;
  const double ybar = (g.sum[0] + g.sum[1] + g.sum[2]) / n;
  double sx = 0, sxy = 0;
  for (int k = 0; k < 3; ++k) {
    const double dx = k - xbar;
    sx += g.count[k] * dx * dx;
    sxy += dx * (g.sum[k] - g.count[k] * ybar);
  }
  *slope = sxy / sx;
  *intercept = ybar - *slope * xbar;
  *sxx = sx;
  return true;
}

// Calls visit(g, y) for every usable individual in order: genotype called,
// value present. -1 at a genotype code outside 0, 1, 2 and 4.
template <typename Visit>
int for_each_usable(const uint8_t* codes, const double* values, uint32_t count, Visit visit) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t g = codes[i];
    if (g == 4) continue;
    if (g > 2) return -1;
    const double v = values[i];
    if (!std::isnan(v)) visit(g, v);
  }
  return 0;
}

double slope_se(double rss, double n, double sxx) { return std::sqrt(rss / (n - 2) / sxx); }

// The |t| that separates kept from dropped results for `df` degrees of
// freedom, bracketed as [lo, hi].
void bracket(float pthresh, double df, double* lo, double* hi) {
  auto kept = [&](double t) {
    double p = pT(t, df);
    return p >= 0 && static_cast<float>(p) <= pthresh;
  };
  double a = 0, b = 1;
  int doublings = 0;
  while (!kept(b)) {
    a = b;
    b *= 2;
    if (++doublings > 80) {
      *lo = a;
      *hi = std::numeric_limits<double>::infinity();
      return;
    }
  }
  for (int it = 0; it < 200 && b - a > 1e-13 * b; ++it) {
    const double mid = 0.5 * (a + b);
    (kept(mid) ? b : a) = mid;
  }
  *lo = a;
  *hi = b;
}

}  // namespace

bool vqtl_missing_value(double v) { return v == -9 || v >= 1e9 || !std::isfinite(v); }

double vqtl_group_median(double* v, uint32_t n) {
  const uint32_t k = n / 2;
  std::nth_element(v, v + k, v + n);
  const double upper = v[k];
  if (n % 2 == 1) return upper;
  // The lower middle value is the largest of the elements before rank k.
  const double lower = *std::max_element(v, v + k);
  return (lower + upper) / 2;
}

int drm_fit(const uint8_t* codes, const double* values, uint32_t count, drm_scratch* s,
            double* beta, double* se, uint32_t* n) {
  double* groups[3] = {s->group0, s->group1, s->group2};
  uint32_t size[3] = {0, 0, 0};
  if (for_each_usable(codes, values, count,
                      [&](uint8_t g, double v) { groups[g][size[g]++] = v; }) != 0)
    return -1;
  *n = size[0] + size[1] + size[2];
  *beta = *se = kNaN;
  GroupSums sums;
  for (int g = 0; g < 3; ++g) {
    sums.count[g] = size[g];
    if (size[g] == 0) continue;
    const double median = vqtl_group_median(groups[g], size[g]);
    double total = 0;
    for (uint32_t k = 0; k < size[g]; ++k) {
      groups[g][k] = std::fabs(groups[g][k] - median);
      total += groups[g][k];
    }
    sums.sum[g] = total;
  }
  double slope, intercept, sxx;
  if (!group_slope(sums, &slope, &intercept, &sxx)) return 0;
  double rss = 0;
  for (int g = 0; g < 3; ++g) {
    const double fit = intercept + slope * g;
    for (uint32_t k = 0; k < size[g]; ++k) {
      const double r = groups[g][k] - fit;
      rss += r * r;
    }
  }
  *beta = slope;
  *se = slope_se(rss, *n, sxx);
  return 0;
}

int svlm_fit(const uint8_t* codes, const double* values, uint32_t count, svlm_scratch* s,
             double* beta, double* se, uint32_t* n) {
  GroupSums first;
  uint32_t m = 0;
  if (for_each_usable(codes, values, count, [&](uint8_t g, double v) {
        s->x[m] = g;
        s->y[m] = v;
        first.count[g] += 1;
        first.sum[g] += v;
        ++m;
      }) != 0)
    return -1;
  *n = m;
  *beta = *se = kNaN;
  double c1, c0, sxx;
  if (!group_slope(first, &c1, &c0, &sxx)) return 0;
  const double fit[3] = {c0, c0 + c1, c0 + 2 * c1};
  GroupSums second;
  second.count[0] = first.count[0];
  second.count[1] = first.count[1];
  second.count[2] = first.count[2];
  for (uint32_t k = 0; k < m; ++k) {
    const double r = s->y[k] - fit[s->x[k]];
    s->y[k] = r * r;
    second.sum[s->x[k]] += s->y[k];
  }
  double d1, d0;
  group_slope(second, &d1, &d0, &sxx);
  const double fit2[3] = {d0, d0 + d1, d0 + 2 * d1};
  double rss = 0;
  for (uint32_t k = 0; k < m; ++k) {
    const double r = s->y[k] - fit2[s->x[k]];
    rss += r * r;
  }
  *beta = d1;
  *se = slope_se(rss, m, sxx);
  return 0;
}

double vqtl_p_value(double beta, double se, uint32_t n) {
  if (n < 3) return kNaN;
  const double t = beta / se;
  if (std::isnan(t)) return kNaN;
  if (std::isinf(t)) return 0;
  const double p = pT(t, n - 2.0);
  return p < 0 ? kNaN : p;
}

namespace {

// One variant's fit as stored: beta, se and p as floats (NaN for a bad code).
template <typename Scratch>
qtl_result test_variant(int (*fit)(const uint8_t*, const double*, uint32_t, Scratch*, double*,
                                   double*, uint32_t*),
                        const uint8_t* codes, const double* values, uint32_t count, Scratch* s) {
  double beta, se;
  uint32_t n;
  if (fit(codes, values, count, s, &beta, &se, &n) != 0) return {NAN, NAN, NAN};
  return {static_cast<float>(beta), static_cast<float>(se),
          static_cast<float>(vqtl_p_value(beta, se, n))};
}

}  // namespace

qtl_result drm_test_variant(const uint8_t* codes, const double* values, uint32_t count,
                            drm_scratch* s) {
  return test_variant(drm_fit, codes, values, count, s);
}

qtl_result svlm_test_variant(const uint8_t* codes, const double* values, uint32_t count,
                             svlm_scratch* s) {
  return test_variant(svlm_fit, codes, values, count, s);
}

void vqtl_threshold_init(vqtl_threshold* t, float pthresh, double* lo, double* hi, uint32_t size) {
  t->pthresh = pthresh;
  t->size = size;
  t->lo = lo;
  t->hi = hi;
  std::fill(lo, lo + size, -1.0);
  std::fill(hi, hi + size, -1.0);
}

bool vqtl_retained(vqtl_threshold* t, double beta, double se, uint32_t n) {
  if (n < 3) return false;
  const double stat = beta / se;
  if (std::isnan(stat) || !(t->pthresh >= 0)) return false;
  if (t->pthresh >= 1) return true;  // every p-value is at most 1
  if (std::isinf(stat)) return true;  // p = 0
  const uint32_t df = n - 2;
  const double at = std::fabs(stat);
  if (t->pthresh > 0 && df < t->size) {
    if (t->lo[df] < 0) bracket(t->pthresh, df, &t->lo[df], &t->hi[df]);
    if (at <= t->lo[df]) return false;
    if (at >= t->hi[df]) return true;
  }
  const double p = pT(at, df);
  return p >= 0 && static_cast<float>(p) <= t->pthresh;
}
