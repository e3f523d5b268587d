#include "genotype/allele_frequencies.h"

#include <cstdint>

#include "genotype/dosage.h"

namespace BFILE {

namespace {

// With every individual included in table order and one weight for all, the
// sums are popcounts: copies of allele 1 are bit2 + (bit1 AND bit2) over the
// genotyped, a genotype is missing where bit1 AND NOT bit2. The result equals
// the weighted sum exactly (the sums are small integers).
void uniform_weight_mu(bInfo* info, std::size_t s) {
  const BitVector& v1 = info->geno_bit1[s];
  const BitVector& v2 = info->geno_bit2[s];
  const uint64_t* w1 = v1.words();
  const uint64_t* w2 = v2.words();
  uint64_t copies = 0, missing = 0;
  for (std::size_t w = 0; w < v1.word_count(); ++w) {
    copies += static_cast<uint64_t>(__builtin_popcountll(w2[w])) +
              static_cast<uint64_t>(__builtin_popcountll(w1[w] & w2[w]));
    missing += static_cast<uint64_t>(__builtin_popcountll(w1[w] & ~w2[w]));
  }
  const uint64_t n = info->indi_count;
  const uint64_t called = n - missing;
  // Frequencies test allele 2 against the counted allele.
  const bool allele1 = info->snp_a2[s] != info->snp_ref_allele[s];
  const double sum = allele1 ? static_cast<double>(copies)
                                              : static_cast<double>(2 * called - copies);
  info->snp_mu[s] = called > 0 ? sum / static_cast<double>(called) : 0.0;
  info->snp_call_rate[s] = n > 0 ? static_cast<double>(called) / static_cast<double>(n) : 0.0;
}

}  // namespace

void mu_func(bInfo* info, int j, std::vector<double>& weights) {
  const std::size_t s = static_cast<std::size_t>(info->snp_keep[j]);
  const uint64_t* w1 = info->geno_bit1[s].words();
  const uint64_t* w2 = info->geno_bit2[s].words();
  // Dosage of the counted allele by genotype code (bit1 * 2 + bit2).
  const bool allele1 = info->snp_a2[s] != info->snp_ref_allele[s];
  const double dosage[4] = {allele1 ? 0.0 : 2.0, 1.0, 0.0, allele1 ? 2.0 : 0.0};
  const std::size_t n = info->indi_keep.size();
  double sum = 0, weight_sum = 0;
  uint64_t called = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned code = genotype_code(w1, w2, static_cast<uint64_t>(info->indi_keep[k]));
    if (code == 2) continue;
    sum += weights[k] * dosage[code];
    weight_sum += weights[k];
    ++called;
  }
  info->snp_mu[s] = weight_sum > 0 ? sum / weight_sum : 0.0;
  info->snp_call_rate[s] = n > 0 ? static_cast<double>(called) / static_cast<double>(n) : 0.0;
}

void calcu_mu(bInfo* info, bool) {
  const std::size_t n = info->indi_keep.size();
  std::vector<double> autosome(n, 1.0), x_chr(n, 0.0), other(n, 0.5);
  for (std::size_t k = 0; k < n; ++k) {
    const int32_t sex = info->indi_sex[info->indi_keep[k]];
    x_chr[k] = sex == 1 ? 0.5 : (sex == 2 ? 1.0 : 0.0);
  }
  info->snp_mu.assign(info->snp_count, 0.0);
  info->snp_call_rate.assign(info->snp_count, 0.0);

  const bool in_order = all_individuals_in_order(*info);
  const int32_t autosomes = info->autosome_num;
  const long long m = static_cast<long long>(info->snp_keep.size());
#pragma omp parallel for schedule(static)
  for (long long j = 0; j < m; ++j) {
    const std::size_t s = static_cast<std::size_t>(info->snp_keep[j]);
    const int32_t chr = info->snp_chr[s];
    if (chr == autosomes + 1) {
      mu_func(info, static_cast<int>(j), x_chr);
    } else if (in_order) {
      uniform_weight_mu(info, s);
    } else {
      mu_func(info, static_cast<int>(j), chr <= autosomes ? autosome : other);
    }
  }
}

}  // namespace BFILE
