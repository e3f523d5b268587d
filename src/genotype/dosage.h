// Reading dosages of the counted allele straight from the packed genotype
// bits of a data set, for the frequency and matrix builders.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "genotype/binfo.h"

namespace BFILE {

// Whether the dosage of SNP row s counts allele 1 (otherwise it is 2 minus
// the copies of allele 1).
inline bool counts_allele1(const bInfo& info, std::size_t s) {
  return info.snp_a1[s] == info.snp_ref_allele[s];
}

// The genotype of individual row r as an index bit1 * 2 + bit2: 3 two copies
// of allele 1, 1 one copy, 0 none, 2 missing.
inline unsigned genotype_code(const uint64_t* w1, const uint64_t* w2, uint64_t r) {
  const unsigned shift = static_cast<unsigned>(r & 63);
  return static_cast<unsigned>(((w1[r >> 6] >> shift) & 1u) << 1 | ((w2[r >> 6] >> shift) & 1u));
}

// Dosages of SNP row s for the included individuals k0 .. k1 - 1 (positions
// in indi_keep) into out[0 .. k1 - k0 - 1], `missing` where the genotype is
// missing. Returns whether any genotype was missing.
inline bool decode_dosages(const bInfo& info, std::size_t s, bool keep_in_order, std::size_t k0,
                           std::size_t k1, double missing, double* out) {
  const uint64_t* w1 = info.geno_bit1[s].words();
  const uint64_t* w2 = info.geno_bit2[s].words();
  double value[4];
  if (counts_allele1(info, s)) {
    value[0] = 0; value[1] = 1; value[2] = missing; value[3] = 2;
  } else {
    value[0] = 2; value[1] = 1; value[2] = missing; value[3] = 0;
  }
  unsigned seen_missing = 0;
  if (keep_in_order) {
    std::size_t k = k0;
    while (k < k1) {
      // One word of each vector serves up to 64 individuals.
      const uint64_t a = w1[k >> 6], b = w2[k >> 6];
      const std::size_t stop = std::min<std::size_t>(k1, (k | 63) + 1);
      for (; k < stop; ++k) {
        const unsigned shift = static_cast<unsigned>(k & 63);
        const unsigned code = static_cast<unsigned>(((a >> shift) & 1u) << 1 | ((b >> shift) & 1u));
        seen_missing |= code == 2;
        out[k - k0] = value[code];
      }
    }
  } else {
    const int32_t* keep = info.indi_keep.data();
    for (std::size_t k = k0; k < k1; ++k) {
      const unsigned code = genotype_code(w1, w2, static_cast<uint64_t>(keep[k]));
      seen_missing |= code == 2;
      out[k - k0] = value[code];
    }
  }
  return seen_missing != 0;
}

// Scale factor of a SNP with mean dosage mu: 1 / sqrt(2p(1 - p)), 0 when
// 2p(1 - p) is below 1e-50 in absolute value.
inline double snp_variance(double mu) { return mu * (1.0 - mu / 2.0); }
inline double snp_scale_factor(double mu) {
  const double v = snp_variance(mu);
  return (v < 1e-50 && v > -1e-50) ? 0.0 : std::sqrt(1.0 / v);
}

}  // namespace BFILE
