/*
 * Checks which SNPs fall into the cis window around a probe, how those windows are cut into tiles,
 * and how ranks treat ties. make_sets builds both tables in memory, and cis_windows gives each
 * probe a half-open range, first to last, which positions() turns into ascending keep positions.
 * cis_tiles then splits the ranges into SNP blocks, each with a run of probes that is read through
 * a separate order vector.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "qtl/cis_windows.h"

using namespace VQTL;

namespace {

// A genotype set of SNPs at the given chromosomes and positions (all kept,
// in this order) and an omics set of probes.
struct Sets {
  BFILE::bInfo geno;
  EFILE::eInfo omics;
};

// The keep lists are the identity, so a keep position equals the index of the pair in the braces.
Sets make_sets(const std::vector<std::pair<int, int>>& snps,
               const std::vector<std::pair<int, int>>& probes) {
  Sets s;
  for (std::size_t j = 0; j < snps.size(); ++j) {
    s.geno.snp_chr.push_back(snps[j].first);
    s.geno.snp_bp.push_back(snps[j].second);
    s.geno.snp_keep.push_back(static_cast<int32_t>(j));
  }
  for (std::size_t i = 0; i < probes.size(); ++i) {
    s.omics.probe_chr.push_back(probes[i].first);
    s.omics.probe_bp.push_back(probes[i].second);
    s.omics.probe_keep.push_back(static_cast<int32_t>(i));
  }
  return s;
}

}  // namespace

TEST(CisWindows, InclusiveEndsAndTheTwoLowerBounds) {
  // Window of 1 Kb. SNPs 0-7 on chromosome 1, 8 on chromosome 2, 9 at a
  // negative (missing) position.
  const Sets s = make_sets({{1, 0}, {1, 1}, {1, 999}, {1, 1000}, {1, 1500}, {1, 2000}, {1, 2001},
                            {1, 3000}, {2, 1000}, {1, -9}},
                           {{1, 1000}, {1, 500}, {2, 1000}, {1, -9}, {-9, 1000}, {3, 1000}});
  const CisWindows a = cis_windows(s.omics, s.geno, 1, WindowRule::Compact);
  const CisWindows b = cis_windows(s.omics, s.geno, 1, WindowRule::Sparse);
  using V = std::vector<uint32_t>;
  // [0, 2000] and [1, 2000]: both ends belong to the window.
  EXPECT_EQ(a.positions(0), (V{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(b.positions(0), (V{1, 2, 3, 4, 5}));
  // 500 - 1000 is raised to 0 (or 1); the upper end is 1500.
  EXPECT_EQ(a.positions(1), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(a.lo[1], 0);
  EXPECT_EQ(a.hi[1], 1500);
  EXPECT_EQ(b.lo[1], 1);
  EXPECT_EQ(a.positions(2), (V{8}));
  // A probe without a position or chromosome, and one on a chromosome
  // without SNPs, have no window.
  EXPECT_TRUE(a.positions(3).empty());
  EXPECT_TRUE(a.positions(4).empty());
  EXPECT_TRUE(a.positions(5).empty());

  BFILE::bInfo geno = s.geno;
  EFILE::eInfo omics = s.omics;
  std::vector<int> counts;
  // The return value is the largest count of one probe, 6, and not the sum of 12.
  EXPECT_EQ(cis_eQTL_num(&omics, &geno, 1, counts), 6);
  EXPECT_EQ(counts, (std::vector<int>{6, 5, 1, 0, 0, 0}));
  EXPECT_LE(est_cis_eQTL_num(&omics, &geno, 1), 6);
}

TEST(CisWindows, UnsortedSnpTableGivesAscendingRows) {
  const Sets s = make_sets({{1, 5000}, {2, 100}, {1, 100}, {1, 2500}, {1, 90000}},
                           {{1, 3000}});
  // 5 Kb around 3000 gives 0 to 8000, which takes in 5000, 100 and 2500 but not 90000. By position
  // the hits would be 2, 3, 0; the row must come back as 0, 2, 3.
  const CisWindows w = cis_windows(s.omics, s.geno, 5, WindowRule::Compact);
  EXPECT_FALSE(w.order.identity);
  EXPECT_EQ(w.positions(0), (std::vector<uint32_t>{0, 2, 3}));
}

TEST(CisWindows, TilesMeetEveryWindowPairExactlyOnce) {
  std::mt19937 rng(7);
  std::vector<std::pair<int, int>> snps, probes;
  for (int j = 0; j < 400; ++j) snps.push_back({1 + j % 3, static_cast<int>(rng() % 200000)});
  // SNPs lie on chromosomes 1 to 3, so a probe drawn on 4 has an empty window and may appear in no
  // tile.
  for (int i = 0; i < 60; ++i) probes.push_back({1 + static_cast<int>(rng() % 4), static_cast<int>(rng() % 200000)});
  const Sets s = make_sets(snps, probes);
  const CisWindows w = cis_windows(s.omics, s.geno, 10, WindowRule::Compact);
  for (uint32_t width : {1u, 7u, 64u, 1000u}) {
    std::vector<uint32_t> order;
    const std::vector<CisTile> tiles = cis_tiles(w, width, order);
    std::map<std::pair<uint32_t, uint32_t>, int> met;
    for (const CisTile& t : tiles) {
      EXPECT_LE(t.snp_end - t.snp_begin, width);
      for (uint32_t k = t.probe_begin; k < t.probe_end; ++k) {
        const uint32_t i = order[k];
        // Every probe of the run meets the tile.
        EXPECT_LT(w.first[i], t.snp_end);
        EXPECT_GT(w.last[i], t.snp_begin);
        for (uint32_t x = std::max(w.first[i], t.snp_begin); x < std::min(w.last[i], t.snp_end); ++x)
          ++met[{i, x}];
      }
    }
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      // Looking up a pair that no tile met inserts it with 0, so it fails here and not through the
      // map's size. The size check below ties count(i) to last minus first.
      for (uint32_t x = w.first[i]; x < w.last[i]; ++x) EXPECT_EQ((met[{static_cast<uint32_t>(i), x}]), 1);
      pairs += w.count(i);
    }
    EXPECT_EQ(met.size(), pairs);
  }
}

TEST(CisWindows, RanksAverageTies) {
  Eigen::VectorXd v(6), r;
  v << 3.0, 1.0, 3.0, 2.0, 3.0, -1.0;
  // The three 3.0 share places 4, 5 and 6, and each gets their mean, 5.
  rankr(v, r);
  Eigen::VectorXd expected(6);
  expected << 5.0, 2.0, 5.0, 3.0, 5.0, 1.0;
  EXPECT_EQ(r, expected);
}
