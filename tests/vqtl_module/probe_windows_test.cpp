// Which variants of a slice a probe is tested against: the sorted index
// against the window rule itself.
#include "vqtl_module/probe_windows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Index {
  explicit Index(std::vector<locus_rec> l)
      : loci(std::move(l)), order(loci.size()), order_bp(loci.size()), runs(loci.size()),
        tested(loci.size()), mask(loci.size(), 0) {
    index = {static_cast<uint32_t>(loci.size()), order.data(), order_bp.data(), runs.data(), 0};
    vqtl_index_slice(loci.data(), &index);
  }
  std::vector<uint32_t> variants(const vqtl_window& w, locus_rec probe) {
    uint32_t m = vqtl_tested_variants(&index, &w, &probe, tested.data(), mask.data());
    for (uint8_t b : mask) EXPECT_EQ(b, 0);
    return std::vector<uint32_t>(tested.begin(), tested.begin() + m);
  }
  std::vector<locus_rec> loci;
  std::vector<uint32_t> order;
  std::vector<int64_t> order_bp;
  std::vector<vqtl_chrom_run> runs;
  std::vector<uint32_t> tested;
  std::vector<uint8_t> mask;
  vqtl_slice_index index;
};

// The rule, variant by variant.
std::vector<uint32_t> by_rule(const std::vector<locus_rec>& loci, const vqtl_window& w,
                              locus_rec probe) {
  std::vector<uint32_t> out;
  for (uint32_t j = 0; j < loci.size(); ++j) {
    const bool same = loci[j].chr == probe.chr;
    const int64_t q = loci[j].bp, b = probe.bp;
    const bool in_cis = same && q >= b - w.cis_wind && q <= b + w.cis_wind;
    const bool out_trans = !same || q < b - w.trans_wind || q > b + w.trans_wind;
    const bool t = w.cis && !w.trans ? in_cis : w.trans && !w.cis ? out_trans : in_cis || out_trans;
    if (t) out.push_back(j);
  }
  return out;
}

TEST(ProbeWindows, HandPickedWindows) {
  // Positions out of order on chromosome 23; two variants share a position.
  Index ix({{1, 100}, {1, 5000}, {23, 9000}, {23, 1000}, {23, 4000}, {1, 3000}, {23, 4000}});
  const vqtl_window cis{1, 0, 1000, 5000};
  EXPECT_EQ(ix.variants(cis, {23, 4500}), (std::vector<uint32_t>{4, 6}));
  EXPECT_EQ(ix.variants(cis, {23, 3000}), (std::vector<uint32_t>{4, 6}));
  // A window that reaches below position 0 starts at the chromosome's start.
  EXPECT_EQ(ix.variants(cis, {1, 500}), (std::vector<uint32_t>{0}));
  EXPECT_EQ(ix.variants(cis, {2, 100}), (std::vector<uint32_t>{}));
  const vqtl_window trans{0, 1, 1000, 3000};
  EXPECT_EQ(ix.variants(trans, {1, 3000}), (std::vector<uint32_t>{2, 3, 4, 6}));
  EXPECT_EQ(ix.variants(trans, {2, 3000}), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  // Both: within 1000 of the probe or beyond 3000 of it, or elsewhere.
  const vqtl_window both{1, 1, 1000, 3000};
  EXPECT_EQ(ix.variants(both, {23, 5500}), (std::vector<uint32_t>{0, 1, 2, 3, 5}));
  // 3000 away is still inside the trans window.
  EXPECT_EQ(ix.variants(both, {23, 7000}), (std::vector<uint32_t>{0, 1, 3, 5}));
}

TEST(ProbeWindows, SortedIndexAgreesWithTheRule) {
  std::mt19937 rng(7);
  std::vector<locus_rec> loci;
  for (int j = 0; j < 600; ++j)
    loci.push_back({static_cast<int32_t>(rng() % 3 + 1), static_cast<int64_t>(rng() % 20000)});
  Index ix(loci);
  for (int k = 0; k < 300; ++k) {
    const vqtl_window w{static_cast<uint8_t>(k % 3 != 1), static_cast<uint8_t>(k % 3 != 0),
                        static_cast<int32_t>(rng() % 3000) - 200,
                        static_cast<int32_t>(rng() % 6000) - 200};
    const locus_rec probe{static_cast<int32_t>(rng() % 4 + 1), static_cast<int64_t>(rng() % 22000)};
    ASSERT_EQ(ix.variants(w, probe), by_rule(loci, w, probe)) << k;
  }
}

}  // namespace
