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

// The sum of squared residuals about the fitted group values f_g, from each
// group's count, sum and sum of squares about a centre c_g:
// sum (v - f)^2 = S2 + 2 (c - f) S1 + n (c - f)^2 with S1, S2 about c.
double residual_ss(const GroupSums& centred, const double* sum2, const double* centre,
                   double slope, double intercept) {
  double rss = 0;
  for (int g = 0; g < 3; ++g) {
    const double shift = centre[g] - (intercept + slope * g);
    rss += sum2[g] + 2 * shift * centred.sum[g] + centred.count[g] * shift * shift;
  }
  return rss > 0 ? rss : 0;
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

void drm_prepare(const double* values, uint32_t count, drm_scratch* s) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (!std::isnan(values[i])) s->order[m++] = i;
  std::sort(s->order, s->order + m,
            [values](uint32_t a, uint32_t b) { return values[a] < values[b]; });
  for (uint32_t k = 0; k < m; ++k) s->sorted[k] = values[s->order[k]];
  s->present = m;
}

int drm_fit(const uint8_t* codes, const drm_scratch* s, double* beta, double* se, uint32_t* n) {
  const uint32_t m = s->present;
  const uint32_t* order = s->order;
  *beta = *se = kNaN;
  // Group sizes among the individuals with a value.
  uint32_t size[3] = {0, 0, 0};
  for (uint32_t k = 0; k < m; ++k) {
    const uint8_t g = codes[order[k]];
    if (g > 2) {
      if (g != 4) return -1;
      continue;
    }
    ++size[g];
  }
  *n = size[0] + size[1] + size[2];
  // The medians: walking the values upwards, the middle ranks of each group
  // (the two middle ones of an even group).
  uint32_t lo_rank[3], hi_rank[3], seen[3] = {0, 0, 0};
  double lo_value[3] = {0, 0, 0}, hi_value[3] = {0, 0, 0};
  int pending = 0;
  for (int g = 0; g < 3; ++g) {
    lo_rank[g] = size[g] ? (size[g] - 1) / 2 : UINT32_MAX;
    hi_rank[g] = size[g] ? size[g] / 2 : UINT32_MAX;
    pending += size[g] > 0;
  }
  for (uint32_t k = 0; k < m && pending > 0; ++k) {
    const uint8_t g = codes[order[k]];
    if (g > 2) continue;
    const uint32_t r = seen[g]++;
    if (r == lo_rank[g]) lo_value[g] = s->sorted[k];
    if (r == hi_rank[g]) {
      hi_value[g] = s->sorted[k];
      --pending;
    }
  }
  double median[3];
  for (int g = 0; g < 3; ++g) median[g] = (lo_value[g] + hi_value[g]) / 2;
  // The deviations' sums per group, then their sums of squares about the
  // group means.
  GroupSums sums;
  for (int g = 0; g < 3; ++g) sums.count[g] = size[g];
  for (uint32_t k = 0; k < m; ++k) {
    const uint8_t g = codes[order[k]];
    if (g <= 2) sums.sum[g] += std::fabs(s->sorted[k] - median[g]);
  }
  double slope, intercept, sxx;
  if (!group_slope(sums, &slope, &intercept, &sxx)) return 0;
  double mean[3];
  for (int g = 0; g < 3; ++g) mean[g] = size[g] ? sums.sum[g] / size[g] : 0;
  GroupSums centred;
  double sum2[3] = {0, 0, 0};
  for (int g = 0; g < 3; ++g) centred.count[g] = size[g];
  for (uint32_t k = 0; k < m; ++k) {
    const uint8_t g = codes[order[k]];
    if (g > 2) continue;
    const double u = std::fabs(s->sorted[k] - median[g]) - mean[g];
    centred.sum[g] += u;
    sum2[g] += u * u;
  }
  *beta = slope;
  *se = slope_se(residual_ss(centred, sum2, mean, slope, intercept), *n, sxx);
  return 0;
}

int svlm_fit(const uint8_t* codes, const double* values, uint32_t count, double* beta, double* se,
             uint32_t* n) {
  *beta = *se = kNaN;
  GroupSums first;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t g = codes[i];
    if (g > 2) {
      if (g != 4) return -1;
      continue;
    }
    const double v = values[i];
    if (std::isnan(v)) continue;
    first.count[g] += 1;
    first.sum[g] += v;
  }
  *n = static_cast<uint32_t>(first.count[0] + first.count[1] + first.count[2]);
  double c1, c0, sxx;
  if (!group_slope(first, &c1, &c0, &sxx)) return 0;
  // Moments of the values about their group means u = v - mean_g; the
  // squared residual of the first fit is (u + d_g)^2 with d_g = mean_g - fit_g.
  double mean[3], shift[3];
  double m1[3] = {0, 0, 0}, m2[3] = {0, 0, 0}, m3[3] = {0, 0, 0}, m4[3] = {0, 0, 0};
  for (int g = 0; g < 3; ++g) {
    mean[g] = first.count[g] > 0 ? first.sum[g] / first.count[g] : 0;
    shift[g] = mean[g] - (c0 + c1 * g);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t g = codes[i];
    const double v = values[i];
    if (g > 2 || std::isnan(v)) continue;
    const double u = v - mean[g], u2 = u * u;
    m1[g] += u;
    m2[g] += u2;
    m3[g] += u2 * u;
    m4[g] += u2 * u2;
  }
  // Sums of z = (u + d)^2 and of z^2 per group, then the fit of z on g.
  GroupSums second;
  double z2[3];
  for (int g = 0; g < 3; ++g) {
    const double d = shift[g], nd = first.count[g];
    second.count[g] = nd;
    second.sum[g] = m2[g] + 2 * d * m1[g] + nd * d * d;
    z2[g] = m4[g] + 4 * d * m3[g] + 6 * d * d * m2[g] + 4 * d * d * d * m1[g] + nd * d * d * d * d;
  }
  double d1, d0;
  group_slope(second, &d1, &d0, &sxx);
  const double origin[3] = {0, 0, 0};
  *beta = d1;
  *se = slope_se(residual_ss(second, z2, origin, d1, d0), *n, sxx);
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

qtl_result stored_result(double beta, double se, uint32_t n) {
  return {static_cast<float>(beta), static_cast<float>(se),
          static_cast<float>(vqtl_p_value(beta, se, n))};
}

}  // namespace

qtl_result drm_test_variant(const uint8_t* codes, const double* values, uint32_t count,
                            drm_scratch* s) {
  drm_prepare(values, count, s);
  double beta, se;
  uint32_t n;
  if (drm_fit(codes, s, &beta, &se, &n) != 0) return {NAN, NAN, NAN};
  return stored_result(beta, se, n);
}

qtl_result svlm_test_variant(const uint8_t* codes, const double* values, uint32_t count) {
  double beta, se;
  uint32_t n;
  if (svlm_fit(codes, values, count, &beta, &se, &n) != 0) return {NAN, NAN, NAN};
  return stored_result(beta, se, n);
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
