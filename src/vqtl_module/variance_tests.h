// The two variance-QTL tests of one probe against one variant, and the
// decision which results are kept. No I/O.
//
// Both take the probe's values and the variant's genotype codes of the same
// individuals (codes 0, 1, 2 copies of allele 1, 4 missing). An individual
// takes part when its code is not 4 and its value is present: values of
// exactly -9, of 1e9 or more, and values that are not finite numbers are
// missing (the callers turn every missing value into NaN first; see
// vqtl_missing_value).
//
//   DRM:  d = |y - median of y in the individual's genotype group|, then the
//         least-squares slope of d on the genotype (0, 1, 2).
//   SVLM: the squared residuals of the least-squares fit of y on the genotype,
//         then their least-squares slope on the genotype.
//
// The slope's standard error is sqrt(RSS / (n - 2) / Sxx) and its p-value the
// two-sided t probability with n - 2 degrees of freedom. With fewer than
// three individuals, or all of them in one genotype group, there is no test
// (beta, se and p are NaN).
#pragma once

#include <cstdint>

struct qtl_result {
  float beta;
  float se;
  float p;
};

// True for the values that count as missing.
bool vqtl_missing_value(double v);

// The probe's side of the DRM test, prepared once per probe and used for
// every variant: the positions of its present values in ascending order of
// value, and those values. Each array has room for every individual.
struct drm_scratch {
  uint32_t* order;
  double* sorted;
  uint32_t present;
};
void drm_prepare(const double* values, uint32_t count, drm_scratch* s);

// The second-stage slope and its standard error (NaN when there is no
// test) and the number of individuals that took part. Return 0, or -1 for a
// genotype code other than 0, 1, 2 and 4. The group medians of DRM are read
// off the prepared order; the sums of both tests are taken around the group
// means, so that values far from zero lose no precision.
int drm_fit(const uint8_t* codes, const drm_scratch* s, double* beta, double* se, uint32_t* n);
int svlm_fit(const uint8_t* codes, const double* values, uint32_t count, double* beta, double* se,
             uint32_t* n);

// The two-sided p-value of beta / se with n - 2 degrees of freedom: NaN when
// there is no test, 0 when se is 0 and beta is not.
double vqtl_p_value(double beta, double se, uint32_t n);

// One variant's outcome as stored: beta, se and p as floats (the DRM one
// prepares `s` for the values first).
qtl_result drm_test_variant(const uint8_t* codes, const double* values, uint32_t count,
                            drm_scratch* s);
qtl_result svlm_test_variant(const uint8_t* codes, const double* values, uint32_t count);

// Decides whether a result is kept: its p-value, as a float, is at most
// `pthresh` (a p-value that is not a number never is). Remembers, per
// degrees of freedom, the |t| below and above which the answer is known, so
// that p-values are computed only next to the threshold. The cache arrays
// (lo, hi) have room for `size` entries (degrees of freedom 0 .. size-1)
// and start filled with -1.
struct vqtl_threshold {
  float pthresh;
  uint32_t size;
  double* lo;  // |t| at or below which p > pthresh
  double* hi;  // |t| at or above which p <= pthresh
};
void vqtl_threshold_init(vqtl_threshold* t, float pthresh, double* lo, double* hi, uint32_t size);
bool vqtl_retained(vqtl_threshold* t, double beta, double se, uint32_t n);
