/*
 * Both workers run one shared loop: each wraps its test in a lambda, and the loop lists the slice
 * positions that apply to the probe, fits each one and appends the accepted results to the slot's
 * parallel arrays. The aligned values must be in the slot before the call, and DRM also prepares
 * its scratch from them before the first fit.
 */
#include "vqtl_module/probe_scan.h"

#include <cstdio>

namespace {

// Tests the probe against every variant of its window; fit(codes, &beta,
// &se, &n) runs one test.
template <typename Fit>
int scan_probe(vqtl_worker_common* common, Fit fit, const vqtl_slice* slice,
               vqtl_probe_slot* probe) {
  const uint32_t m = vqtl_tested_variants(slice->index, &slice->window, &probe->probe_locus,
                                          common->tested, common->mask);
  // Held in 64 bits so that j * block cannot wrap: variant 50000 with 100000 individuals starts at
  // byte 5000000000, beyond 32 bits.
  const uint64_t block = slice->aligned_count;
  probe->kept = 0;
  probe->status = 0;
  for (uint32_t t = 0; t < m; ++t) {
    const uint32_t j = common->tested[t];
    double beta, se;
    uint32_t n;
    // A failed fit ends the scan but leaves kept at the results stored so far, so status must be
    // checked before they are used.
    if (fit(slice->codes + j * block, &beta, &se, &n) != 0) {
      std::fputs("geno value can not be others.\n", stderr);
      probe->status = -1;
      return -1;
    }
    if (!vqtl_retained(&common->threshold, beta, se, n)) continue;
    probe->indices[probe->kept] = static_cast<int32_t>(slice->slice_start + j);
    probe->betas[probe->kept] = static_cast<float>(beta);
    probe->ses[probe->kept] = static_cast<float>(se);
    ++probe->kept;
  }
  return 0;
}

}  // namespace

int drm_thread_worker(drm_thread_args* rec, const vqtl_slice* slice, vqtl_probe_slot* probe) {
  drm_prepare(probe->values, slice->aligned_count, &rec->scratch);
  const drm_scratch* s = &rec->scratch;
  return scan_probe(
      &rec->common,
      [s](const uint8_t* codes, double* beta, double* se, uint32_t* n) {
        return drm_fit(codes, s, beta, se, n);
      },
      slice, probe);
}

int svlm_thread_worker(svlm_thread_args* rec, const vqtl_slice* slice, vqtl_probe_slot* probe) {
  const double* values = probe->values;
  const uint32_t count = slice->aligned_count;
  return scan_probe(
      &rec->common,
      [values, count](const uint8_t* codes, double* beta, double* se, uint32_t* n) {
        return svlm_fit(codes, values, count, beta, se, n);
      },
      slice, probe);
}
